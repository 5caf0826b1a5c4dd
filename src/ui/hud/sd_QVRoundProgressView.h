// A round progress indicator for the indicator HUD: a pie that fills clockwise from the top
// inside a circle outline, or, when annular, a ring drawn over a faint full circle.
#pragma once

#include "platform/ui/View.h"

class sd_QVRoundProgressView : public ui::View {
 public:
  OBJC_CLASS(sd_QVRoundProgressView)
  // 37 x 37.
  sd_QVRoundProgressView() : sd_QVRoundProgressView(cg::Rect(0, 0, 37, 37)) {}
  explicit sd_QVRoundProgressView(const cg::Rect& frame);

  float progress() const { return progress_; }
  void setProgress(float progress);
  bool annular() const { return annular_; }
  // Only stored: the next drawing follows it.
  void setAnnular(bool annular) { annular_ = annular; }
  const ui::ColorRef& progressTintColor() const { return progressTintColor_; }
  void setProgressTintColor(const ui::ColorRef& color);
  const ui::ColorRef& backgroundTintColor() const { return backgroundTintColor_; }
  void setBackgroundTintColor(const ui::ColorRef& color);

  cg::Size intrinsicContentSize() const override { return {37, 37}; }
  void drawRect(const cg::Rect& rect) override;

 private:
  float progress_ = 0;
  bool annular_ = false;
  ui::ColorRef progressTintColor_;
  ui::ColorRef backgroundTintColor_;
};
