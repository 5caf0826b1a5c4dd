// ZQRefreshAutoGifFooter plays its refreshing images while loading.
#pragma once

#include "ui/refresh/ZQRefreshAutoStateFooter.h"

class ZQRefreshAutoGifFooter : public ZQRefreshAutoStateFooter {
 public:
  using ZQRefreshAutoStateFooter::ZQRefreshAutoStateFooter;

  // Made and added to this footer on the first call.
  ui::ImageViewRef gifView() { return gif_.view(*this); }
  void setImages(const std::vector<ui::ImageRef>& images, double duration, ZQRefreshControlState state);
  // Uses a duration of 0.1 s per image.
  void setImages(const std::vector<ui::ImageRef>& images, ZQRefreshControlState state);

  void setState(ZQRefreshControlState state) override;

 protected:
  void prepare() override;
  void placeSubviews() override;

 private:
  // Per-state image lists; only the refreshing list is played by this footer.
  ZQRefreshGifImages gif_;
};
