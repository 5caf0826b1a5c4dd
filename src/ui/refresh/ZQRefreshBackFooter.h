// ZQRefreshBackFooter lies hidden below the end of the content (or below the visible area when
// the content is short); like the header it starts loading only when pulled up past its height
// and let go, and while loading it enlarges the bottom inset to stay in view.
#pragma once

#include "ui/refresh/ZQRefreshFooter.h"

class ZQRefreshBackFooter : public ZQRefreshFooter {
 public:
  using ZQRefreshFooter::ZQRefreshFooter;

  void willMoveToSuperview(const ui::ViewRef& newSuperview) override;
  void setState(ZQRefreshControlState state) override;
  // Both take effect later on the main queue; they may be sent from any thread.
  void endRefreshing() override;
  void endRefreshingWithNoMoreData() override;

 protected:
  void scrollViewContentOffsetDidChange(const ns::Dictionary& change) override;
  void scrollViewContentSizeDidChange(const ns::Dictionary& change) override;
  // How far the content reaches below the visible area (negative when it is shorter).
  double heightForContentBreakView() const;
  // The offset at which the footer starts to come into view.
  double happenOffsetY() const;

 private:
  long lastRefreshCount_ = 0;
  double lastBottomDelta_ = 0;
};
