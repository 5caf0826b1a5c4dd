// ZQRefreshAutoNormalFooter adds a spinner left of the text while loading.
#pragma once

#include "ui/refresh/ZQRefreshAutoStateFooter.h"

class ZQRefreshAutoNormalFooter : public ZQRefreshAutoStateFooter {
 public:
  using ZQRefreshAutoStateFooter::ZQRefreshAutoStateFooter;

  // Made on first use and held weakly, so after a style change the next call makes a new spinner.
  std::shared_ptr<ui::ActivityIndicatorView> loadingView() { return indicators_.loadingView(*this); }
  ui::ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return indicators_.style(); }
  // Drops the current spinner and relays out; it does not restyle the existing one.
  void setActivityIndicatorViewStyle(ui::ActivityIndicatorViewStyle style);

  void setState(ZQRefreshControlState state) override;

 protected:
  void placeSubviews() override;

 private:
  // Arrow and spinner holder; only its spinner is used here.
  ZQRefreshIndicators indicators_;
};
