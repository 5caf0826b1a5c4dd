// ZQRefreshNormalHeader adds an arrow that turns when the header has been pulled far enough, and
// a spinner while refreshing, left of the texts.
#pragma once

#include "ui/refresh/ZQRefreshStateHeader.h"

class ZQRefreshNormalHeader : public ZQRefreshStateHeader {
 public:
  using ZQRefreshStateHeader::ZQRefreshStateHeader;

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

// The arrow's turn when pulled far enough: just short of half a circle, so it turns back the
// way it came.
cg::AffineTransform ZQRefreshArrowTurn();
