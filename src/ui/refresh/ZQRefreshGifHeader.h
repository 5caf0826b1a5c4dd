// ZQRefreshGifHeader plays an image sequence per state: the idle images follow the pull, the
// pulling and refreshing ones play.
#pragma once

#include "ui/refresh/ZQRefreshStateHeader.h"

class ZQRefreshGifHeader : public ZQRefreshStateHeader {
 public:
  using ZQRefreshStateHeader::ZQRefreshStateHeader;

  ui::ImageViewRef gifView() { return gif_.view(*this); }
  // Null images are dropped; a first image taller than the header makes the header that tall.
  void setImages(const std::vector<ui::ImageRef>& images, double duration, ZQRefreshControlState state);
  // Plays for 0.1 s per image.
  void setImages(const std::vector<ui::ImageRef>& images, ZQRefreshControlState state);

  void setPullingPercent(double percent) override;
  void setState(ZQRefreshControlState state) override;

 protected:
  void prepare() override;
  void placeSubviews() override;

 private:
  ZQRefreshGifImages gif_;
};
