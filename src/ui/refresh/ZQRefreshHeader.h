// ZQRefreshHeader is the pull-down header: it sits just above the content; dragged down past its
// height and let go, it refreshes, holding itself in view through a larger top inset while the
// refresh runs; when the refresh ends it gives the inset back and remembers the date in the user
// defaults. Its look comes from the subclasses.
#pragma once

#include <optional>

#include "ui/refresh/ZQRefreshComponent.h"

class ZQRefreshHeader : public ZQRefreshComponent {
 public:
  template <class T = ZQRefreshHeader>
  static std::shared_ptr<T> headerWithRefreshingBlock(Block block) {
    auto header = make<T>();
    header->setRefreshingBlock(std::move(block));
    return header;
  }
  template <class T = ZQRefreshHeader>
  static std::shared_ptr<T> headerWithRefreshingTarget(const objc::ObjectRef& target, const std::string& action) {
    auto header = make<T>();
    header->setRefreshingTarget(target, action);
    return header;
  }

  using ZQRefreshComponent::ZQRefreshComponent;

  const std::string& lastUpdatedTimeKey() const { return lastUpdatedTimeKey_; }
  virtual void setLastUpdatedTimeKey(const std::string& key) { lastUpdatedTimeKey_ = key; }
  // The date of the last completed refresh under the key (seconds since 1970), if one is stored.
  std::optional<double> lastUpdatedTime() const;
  double ignoredScrollViewContentInsetTop() const { return ignoredInsetTop_; }
  void setIgnoredScrollViewContentInsetTop(double inset) { ignoredInsetTop_ = inset; }

  void setState(ZQRefreshControlState state) override;
  // Takes effect later on the main queue; may be sent from any thread.
  void endRefreshing() override;

 protected:
  void prepare() override;
  void placeSubviews() override;
  void scrollViewContentOffsetDidChange(const ns::Dictionary& change) override;

 private:
  void offsetChangedWhileRefreshing();
  std::string lastUpdatedTimeKey_;
  double ignoredInsetTop_ = 0;
  double insetTDelta_ = 0;
};
