/*
 * Builds the cashier toolbar: a background image filling the bounds and two 22-point buttons,
 * close on the left and refresh on the right, with images taken from the given resource bundle.
 * setShutDown stores the two callbacks and wires the buttons to them. layoutSubviews keeps the
 * background and the refresh button tied to the current width.
 */
#include "payclient/cashier/APayH5WapViewToolbar.h"

#include "platform/graphics/Color.h"
#include "platform/ui/ImageNamed.h"

namespace {

ui::ImageRef imageNamed(const std::string& name, const std::string& bundleName) {
  return ui::imageNamed(bundleName + "/" + name);
}

}  // namespace

std::shared_ptr<APayH5WapViewToolbar> APayH5WapViewToolbar::make(const cg::Rect& frame, const std::string& bundleName) {
  auto bar = std::make_shared<APayH5WapViewToolbar>(frame);
  bar->setBackgroundColor(ui::Color::clearColor());
  bar->bgImageView_ = std::make_shared<ui::ImageView>(bar->bounds());
  bar->bgImageView_->setImage(imageNamed("bar", bundleName));
  bar->addSubview(bar->bgImageView_);
  auto button = [&](const char* normal, const char* highlighted, double x) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setFrame(cg::Rect(x, 11, 22, 22));
    b->setBackgroundImage(imageNamed(normal, bundleName), ui::ControlStateNormal);
    b->setBackgroundImage(imageNamed(highlighted, bundleName), ui::ControlStateHighlighted);
    b->setAccessibilityLabel(normal);
    bar->addSubview(b);
    return b;
  };
  bar->shutDownButton_ = button("shutdown", "shutdown_click", 20);
  // width - 42 is a 20-point right margin plus the 22-point button, matching the close button's
  // left margin: a 320-wide bar puts refresh at x = 278.
  bar->refreshButton_ = button("refresh", "refresh_click", bar->bounds().size.width - 42);
  return bar;
}

void APayH5WapViewToolbar::setShutDown(std::function<void()> shutDown, std::function<void()> refresh) {
  shutDownBlock_ = std::move(shutDown);
  refreshBlock_ = std::move(refresh);
  // The buttons belong to the toolbar, so their handlers hold it weakly to avoid a cycle.
  // sharedFromThis needs the toolbar to be owned by a shared_ptr, as make gives.
  std::weak_ptr<APayH5WapViewToolbar> weak = sharedFromThis<APayH5WapViewToolbar>();
  shutDownButton_->addHandler(
      [weak](const ui::ControlRef&, const ui::EventRef&) {
        if (auto self = weak.lock()) self->shutDown();
      },
      ui::ControlEventTouchUpInside);
  refreshButton_->addHandler(
      [weak](const ui::ControlRef&, const ui::EventRef&) {
        if (auto self = weak.lock()) self->refresh();
      },
      ui::ControlEventTouchUpInside);
}

void APayH5WapViewToolbar::layoutSubviews() {
  ui::View::layoutSubviews();
  bgImageView_->setFrame(bounds());
  refreshButton_->setFrame(cg::Rect(bounds().size.width - 42, 11, 22, 22));
}
