// Views that follow the status bar when it turns. On systems that turn their windows themselves
// (8.0 and later) such a view only keeps itself centred on the key window; on older ones it
// turns itself by the status bar's angle. Subclasses hear each turn through doAutoRotateChanged.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace objc {
class Object;
}

class APayAutoRotateView : public ui::View {
 public:
  APayAutoRotateView() : APayAutoRotateView(cg::Rect()) {}
  explicit APayAutoRotateView(const cg::Rect& frame);
  ~APayAutoRotateView() override;

  void layoutSubviews() override;
  bool enableAutoRotate() const { return enableAutoRotate_; }
  void setEnableAutoRotate(bool enable) { enableAutoRotate_ = enable; }
  void doAutoRotateView();
  void doOrientationChanged();
  // Called after each turn the view followed.
  virtual void doAutoRotateChanged() {}
  // The superview's frame shaped for the orientation: landscape gives the longer side as width.
  cg::Rect getMainViewRect(ui::InterfaceOrientation orientation) const;

  // The turn of a view for a status-bar orientation: upside down π, landscape right π/2,
  // landscape left 3π/2, anything else none.
  static double angleForOrientation(ui::InterfaceOrientation orientation);
  // The device's system version read as a number ("12.4" -> 12.4).
  static double systemVersion();

  std::string className() const override { return "APayAutoRotateView"; }

 private:
  bool enableAutoRotate_ = true;
  std::shared_ptr<objc::Object> observation_;
};

class APayAutoRotateImageView : public ui::ImageView {
 public:
  APayAutoRotateImageView() : APayAutoRotateImageView(cg::Rect()) {}
  explicit APayAutoRotateImageView(const cg::Rect& frame);
  ~APayAutoRotateImageView() override;

  void layoutSubviews() override;
  // Always turns by the status bar's angle, whatever the system.
  void doAutoRotateView();
  void doOrientationChanged();
  virtual void doAutoRotateChanged() {}

  std::string className() const override { return "APayAutoRotateImageView"; }

 private:
  std::shared_ptr<objc::Object> observation_;
};
