// ZQRefreshBackGifFooter plays an image sequence per state: the idle images follow the pull, the
// pulling and refreshing ones play.
#pragma once

#include "ui/refresh/ZQRefreshBackStateFooter.h"

class ZQRefreshBackGifFooter : public ZQRefreshBackStateFooter {
 public:
  using ZQRefreshBackStateFooter::ZQRefreshBackStateFooter;

  ui::ImageViewRef gifView() { return gif_.view(*this); }
  void setImages(const std::vector<ui::ImageRef>& images, double duration, ZQRefreshControlState state);
  void setImages(const std::vector<ui::ImageRef>& images, ZQRefreshControlState state);

  void setPullingPercent(double percent) override;
  void setState(ZQRefreshControlState state) override;

 protected:
  void prepare() override;
  void placeSubviews() override;

 private:
  ZQRefreshGifImages gif_;
};
