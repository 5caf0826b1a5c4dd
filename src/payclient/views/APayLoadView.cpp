/*
 * Keeps at most one loading box and one overlay in process-wide slots. showLoading builds them and
 * adds them to the key window, and dismissLoading removes and forgets them. Both work as blocks on
 * the main queue, so calls from other threads take effect in call order.
 */
#include "payclient/views/APayLoadView.h"

#include "payclient/views/MMPTools.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Color.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace {

// The box and overlay on screen, touched on the main queue only.
std::shared_ptr<APayLoadView>& box() {
  // The slots sit on the heap and are never destroyed, so they survive static teardown at exit.
  static auto* b = new std::shared_ptr<APayLoadView>();
  return *b;
}
ui::ViewRef& overlay() {
  static auto* o = new ui::ViewRef();
  return *o;
}

}  // namespace

APayLoadView::APayLoadView(const cg::Rect& frame) : APayAutoRotateView(frame) {
  // The bounds are fixed at 93 x 34 whatever size the frame asked for.
  setBounds(cg::Rect(0, 0, 93, 34));
  setBackgroundColor(ui::Color::blackColor()->colorWithAlphaComponent(0.8));
  setClipsToBounds(true);
  layer()->setCornerRadius(4);
}

void APayLoadView::layoutSubviews() {
  APayAutoRotateView::layoutSubviews();
  // Layout runs many times; the flag builds the spinner and label only on the first pass.
  if (laidOut_) return;
  laidOut_ = true;
  auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
  // At (20, 17) the spinner's centre sits half-way down the 34-point box.
  spinner->setCenter(cg::Point{20, 17});
  addSubview(spinner);
  spinner->startAnimating();
  auto label = std::make_shared<ui::Label>(cg::Rect(35, 5, 55, 25));
  label->setBackgroundColor(ui::Color::clearColor());
  label->setTextColor(ui::Color::whiteColor());
  label->setTextAlignment(ui::TextAlignment::Left);
  label->setFont(ui::Font::systemFontOfSize(16));
  // A non-empty "ap_paymenttype" default selects "loading"; a missing or empty one selects the
  // built-in text.
  auto area = ns::UserDefaults::standardUserDefaults()->stringForKey("ap_paymenttype");
  label->setText(area && !area->empty() ? "loading" : "\xE5\x8A\xA0\xE8\xBD\xBD\xE4\xB8\xAD");
  addSubview(label);
}

std::shared_ptr<APayLoadView> APayLoadView::currentBox() { return box(); }

ui::ViewRef APayLoadView::currentOverlay() { return overlay(); }

void APayLoadView::showLoading() {
  dispatch::async(dispatch::main(), [] {
    // A box already on screen makes a repeated show do nothing.
    if (box() && box()->superview()) return;
    auto window = MMPTools::keyWindow();
    if (!window) return;
    // The overlay is added before the box, so the box sits above it.
    if (!overlay()) {
      overlay() = std::make_shared<ui::View>(window->bounds());
      overlay()->setBackgroundColor(ui::Color::clearColor());
      window->addSubview(overlay());
    }
    if (!box()) {
      box() = std::make_shared<APayLoadView>();
      window->addSubview(box());
      box()->setCenter(window->center());
    }
  });
}

void APayLoadView::dismissLoading() {
  dispatch::async(dispatch::main(), [] {
    if (box() && box()->superview()) box()->removeFromSuperview();
    if (overlay() && overlay()->superview()) overlay()->removeFromSuperview();
    // Both slots are emptied, so the next show builds new views.
    box() = nullptr;
    overlay() = nullptr;
  });
}
