// A horizontal progress bar for the indicator HUD: a rounded outline filled from the left, the
// fill keeping the rounded ends as it reaches them.
#pragma once

#include "platform/ui/View.h"

class sd_QVBarProgressView : public ui::View {
 public:
  OBJC_CLASS(sd_QVBarProgressView)
  // 120 x 20.
  sd_QVBarProgressView() : sd_QVBarProgressView(cg::Rect(0, 0, 120, 20)) {}
  explicit sd_QVBarProgressView(const cg::Rect& frame);

  float progress() const { return progress_; }
  void setProgress(float progress);
  const ui::ColorRef& lineColor() const { return lineColor_; }
  // Only stored: the next drawing follows it.
  void setLineColor(const ui::ColorRef& color) { lineColor_ = color; }
  const ui::ColorRef& progressColor() const { return progressColor_; }
  void setProgressColor(const ui::ColorRef& color);
  const ui::ColorRef& progressRemainingColor() const { return progressRemainingColor_; }
  void setProgressRemainingColor(const ui::ColorRef& color);

  cg::Size intrinsicContentSize() const override;
  void drawRect(const cg::Rect& rect) override;

 private:
  float progress_ = 0;
  ui::ColorRef lineColor_;
  ui::ColorRef progressColor_;
  ui::ColorRef progressRemainingColor_;
};
