// ZQRefreshFooter is the base of the load-more footers: their factories, height, the no-more-data
// state, and optional hiding when the table or collection view reloads with nothing in it.
#pragma once

#include "ui/refresh/ZQRefreshComponent.h"

class ZQRefreshFooter : public ZQRefreshComponent {
 public:
  template <class T = ZQRefreshFooter>
  static std::shared_ptr<T> footerWithRefreshingBlock(Block block) {
    auto footer = make<T>();
    footer->setRefreshingBlock(std::move(block));
    return footer;
  }
  template <class T = ZQRefreshFooter>
  static std::shared_ptr<T> footerWithRefreshingTarget(const objc::ObjectRef& target, const std::string& action) {
    auto footer = make<T>();
    footer->setRefreshingTarget(target, action);
    return footer;
  }

  using ZQRefreshComponent::ZQRefreshComponent;

  virtual void endRefreshingWithNoMoreData();
  // Older name.
  void noticeNoMoreData() { endRefreshingWithNoMoreData(); }
  void resetNoMoreData() { setState(ZQRefreshStateIdle); }

  double ignoredScrollViewContentInsetBottom() const { return ignoredInsetBottom_; }
  void setIgnoredScrollViewContentInsetBottom(double inset) { ignoredInsetBottom_ = inset; }
  bool isAutomaticallyHidden() const { return automaticallyHidden_; }
  void setAutomaticallyHidden(bool hidden) { automaticallyHidden_ = hidden; }

  void willMoveToSuperview(const ui::ViewRef& newSuperview) override;

 protected:
  void prepare() override;

 private:
  double ignoredInsetBottom_ = 0;
  bool automaticallyHidden_ = false;
};
