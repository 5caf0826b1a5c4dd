// The speed panel: a small white card in the middle of a dimmed full-screen window, opened by a
// tap on the floating control. The player sets the speed factor with a slider or the minus and
// plus step buttons, reads it on a label, and switches the speed-up on and off with the
// start/pause button. Every change goes straight into the shared settings, which the scaled
// clock reads on its next call; the panel keeps no state of its own. Main thread only.
#pragma once

#include <memory>

#include "platform/core/Value.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
class Slider;
}  // namespace ui

namespace accelerator {

class AccController : public ui::ViewController {
 public:
  OBJC_CLASS(AccController)
  ~AccController() override;

  void viewDidLoad() override;
  // The card back in the middle after the device turned (the close button stays).
  void changeRotate();
  // Track, fill and step titles in the floating control's theme colour.
  void changeTheme();
  void topBtnClick();
  void setupUI();
  void closeClick();
  static ui::ImageRef closeImage();
  // Label, slider, fill and thumb from the current factor.
  void updateViewsShow();
  void sliderChanged(ui::Slider& slider);
  void addBtnClick();
  void downBtnClick();
  void goBtnClick(ui::Button& button);

  // The views, owned by the view tree.
  std::shared_ptr<ui::Label> numLab() const { return numLab_.lock(); }
  std::shared_ptr<ui::Button> addBtn() const { return addBtn_.lock(); }
  std::shared_ptr<ui::Button> downBtn() const { return downBtn_.lock(); }
  std::shared_ptr<ui::View> operationView() const { return operationView_.lock(); }
  std::shared_ptr<ui::View> sliderBackView() const { return sliderBackView_.lock(); }
  std::shared_ptr<ui::View> sliderMoveView() const { return sliderMoveView_.lock(); }
  std::shared_ptr<ui::Slider> slider() const { return slider_.lock(); }
  std::shared_ptr<ui::View> sliderIconView() const { return sliderIconView_.lock(); }
  const ns::Value& theme() const { return theme_; }
  void setTheme(ns::Value theme) { theme_ = std::move(theme); }

 private:
  // Fill and thumb for a slider value in 0...1.
  void placeSliderViews(float value);

  std::weak_ptr<ui::Label> numLab_;
  std::weak_ptr<ui::Button> addBtn_;
  std::weak_ptr<ui::Button> downBtn_;
  std::weak_ptr<ui::View> operationView_;
  std::weak_ptr<ui::View> sliderBackView_;
  std::weak_ptr<ui::View> sliderMoveView_;
  std::weak_ptr<ui::Slider> slider_;
  std::weak_ptr<ui::View> sliderIconView_;
  ns::Value theme_;
};

}  // namespace accelerator
