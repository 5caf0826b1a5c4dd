// ZQRefreshAutoFooter sits right below the content with its height added to the scroll view's
// bottom inset, and starts loading by itself when the list is scrolled near its end (or a drag
// is let go there); the callback follows half a second later.
#pragma once

#include "ui/refresh/ZQRefreshFooter.h"

class ZQRefreshAutoFooter : public ZQRefreshFooter {
 public:
  using ZQRefreshFooter::ZQRefreshFooter;

  bool isAutomaticallyRefresh() const { return automaticallyRefresh_; }
  void setAutomaticallyRefresh(bool automatic) { automaticallyRefresh_ = automatic; }
  // Share of the footer's height that must be in view before loading starts (0: its top edge).
  double triggerAutomaticallyRefreshPercent() const { return triggerPercent_; }
  void setTriggerAutomaticallyRefreshPercent(double percent) { triggerPercent_ = percent; }
  // Older name.
  double appearencePercentTriggerAutoRefresh() const { return triggerPercent_; }
  void setAppearencePercentTriggerAutoRefresh(double percent) { triggerPercent_ = percent; }

  void willMoveToSuperview(const ui::ViewRef& newSuperview) override;
  void setState(ZQRefreshControlState state) override;
  void setHidden(bool hidden) override;

 protected:
  void prepare() override;
  void scrollViewContentSizeDidChange(const ns::Dictionary& change) override;
  void scrollViewContentOffsetDidChange(const ns::Dictionary& change) override;
  void scrollViewPanStateDidChange(const ns::Dictionary& change) override;

 private:
  bool automaticallyRefresh_ = true;
  double triggerPercent_ = 1.0;
};
