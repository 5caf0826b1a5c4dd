// ZQRefreshBackNormalFooter adds an arrow (turned at rest, upright when pulled far enough) and a
// spinner while loading, left of the text.
#pragma once

#include "ui/refresh/ZQRefreshBackStateFooter.h"

class ZQRefreshBackNormalFooter : public ZQRefreshBackStateFooter {
 public:
  using ZQRefreshBackStateFooter::ZQRefreshBackStateFooter;

  ui::ImageViewRef arrowView() { return indicators_.arrowView(*this); }
  std::shared_ptr<ui::ActivityIndicatorView> loadingView() { return indicators_.loadingView(*this); }
  ui::ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return indicators_.style(); }
  void setActivityIndicatorViewStyle(ui::ActivityIndicatorViewStyle style);

  void setState(ZQRefreshControlState state) override;

 protected:
  void placeSubviews() override;

 private:
  ZQRefreshIndicators indicators_;
};
