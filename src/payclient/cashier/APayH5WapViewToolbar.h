// The cashier page's bottom bar while its navigation bar is hidden: close and refresh buttons
// over a background image from the SDK's resource bundle.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class APayH5WapViewToolbar : public ui::View {
 public:
  // Views join their parent only once the toolbar is shared, so it is made here.
  static std::shared_ptr<APayH5WapViewToolbar> make(const cg::Rect& frame, const std::string& bundleName);
  explicit APayH5WapViewToolbar(const cg::Rect& frame) : ui::View(frame) {}

  void setShutDown(std::function<void()> shutDown, std::function<void()> refresh);
  void shutDown() {
    if (shutDownBlock_) shutDownBlock_();
  }
  void refresh() {
    if (refreshBlock_) refreshBlock_();
  }
  void layoutSubviews() override;

  const ui::ButtonRef& shutDownButton() const { return shutDownButton_; }
  const ui::ButtonRef& refreshButton() const { return refreshButton_; }

  std::string className() const override { return "APayH5WapViewToolbar"; }

 private:
  std::function<void()> shutDownBlock_, refreshBlock_;
  std::shared_ptr<ui::ImageView> bgImageView_;
  ui::ButtonRef shutDownButton_, refreshButton_;
};
