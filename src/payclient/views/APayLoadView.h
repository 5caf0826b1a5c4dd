// The small loading box shown while the gateway is asked: 93 x 34 points, a spinner and
// "加载中" (or "loading" for a payment of another area), over a clear overlay that takes the
// window's touches. It stays centred on the key window when the screen turns. The class
// operations run on the main queue, in call order, from any thread.
#pragma once

#include "payclient/views/APayAutoRotateView.h"

class APayLoadView : public APayAutoRotateView {
 public:
  APayLoadView() : APayLoadView(cg::Rect()) {}
  explicit APayLoadView(const cg::Rect& frame);

  void layoutSubviews() override;

  static void showLoading();
  static void dismissLoading();
  // The box and overlay on screen now (for tests), or null.
  static std::shared_ptr<APayLoadView> currentBox();
  static ui::ViewRef currentOverlay();

  std::string className() const override { return "APayLoadView"; }

 private:
  bool laidOut_ = false;
};
