// The floating speed control as the facade reaches it: each facade operation goes to the shared
// AccTouch (made on first need). The program installs it when it loads; installing makes no
// window.
#pragma once

#include "accelerator/FloatingControl.h"

namespace accelerator {

class AccTouchControl : public FloatingControl {
 public:
  void setFrame(const cg::Rect& frame, double corner) override;
  void setTheme(std::uint64_t theme) override;
  void showAssistiveTouch() override;
  void hideAssistiveTouch() override;
  void showCenterVc() override;
  void hideCenterVc() override;
};

// Installs AccTouchControl as the facade's floating control (done before main by a load hook).
void installAccTouchControl();

}  // namespace accelerator
