/*
 * Both view classes register for status-bar orientation changes in their constructors and remove
 * that registration in their destructors. Each change and each layout pass calls doAutoRotateView,
 * and a change also calls doAutoRotateChanged for subclasses. The plain view checks
 * enableAutoRotate_ and the system version. The image view always applies the status bar's
 * rotation.
 */
#include "payclient/views/APayAutoRotateView.h"

#include <numbers>

#include "payclient/views/MMPTools.h"
#include "platform/core/TextValues.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

// Turns are posted and views go away on the main thread, so the handler may hold the view
// plainly: the registration ends with the view.
template <class V>
std::shared_ptr<objc::Object> observeTurns(V* view) {
  return ns::NotificationCenter::defaultCenter().addObserverForName(
      ui::UIApplicationDidChangeStatusBarOrientationNotification, nullptr, nullptr,
      [view](const ns::Notification&) { view->doOrientationChanged(); });
}

cg::AffineTransform statusBarTurn() {
  auto orientation = ui::Application::sharedApplication()->statusBarOrientation();
  // The rotation is rebuilt from the current orientation each time, not added to the view's
  // earlier transform.
  return cg::AffineTransform::makeRotation(APayAutoRotateView::angleForOrientation(orientation));
}

}  // namespace

double APayAutoRotateView::angleForOrientation(ui::InterfaceOrientation orientation) {
  switch (orientation) {
    case ui::InterfaceOrientation::PortraitUpsideDown: return std::numbers::pi;
    case ui::InterfaceOrientation::LandscapeRight: return std::numbers::pi / 2;
    case ui::InterfaceOrientation::LandscapeLeft: return 3 * std::numbers::pi / 2;
    default: return 0;
  }
}

double APayAutoRotateView::systemVersion() { return ns::doubleValue(sys::Device::currentDevice()->systemVersion()); }

// Registering in the initializer list makes the observation exist from construction; the stored
// token is what the destructor hands back.
APayAutoRotateView::APayAutoRotateView(const cg::Rect& frame) : ui::View(frame), observation_(observeTurns(this)) {}

APayAutoRotateView::~APayAutoRotateView() { ns::NotificationCenter::defaultCenter().removeObserver(observation_.get()); }

void APayAutoRotateView::layoutSubviews() {
  ui::View::layoutSubviews();
  // It is also applied after each layout pass, so a view laid out between turns still matches the
  // current orientation.
  doAutoRotateView();
}

void APayAutoRotateView::doAutoRotateView() {
  if (!enableAutoRotate_) return;
  if (systemVersion() >= 8.0) {
    // With no key window the centre is left unchanged.
    if (auto window = MMPTools::keyWindow()) setCenter(window->center());
    return;
  }
  setTransform(statusBarTurn());
}

void APayAutoRotateView::doOrientationChanged() {
  // When disabled, neither does the view move nor do subclasses hear of the turn.
  if (!enableAutoRotate_) return;
  doAutoRotateView();
  doAutoRotateChanged();
}

cg::Rect APayAutoRotateView::getMainViewRect(ui::InterfaceOrientation orientation) const {
  auto parent = superview();
  if (!parent) return cg::Rect();
  cg::Rect rect = parent->frame();
  double longer = std::max(rect.size.width, rect.size.height), shorter = std::min(rect.size.width, rect.size.height);
  bool landscape = orientation == ui::InterfaceOrientation::LandscapeRight ||
                   orientation == ui::InterfaceOrientation::LandscapeLeft;
  rect.size.width = landscape ? longer : shorter;
  rect.size.height = landscape ? shorter : longer;
  // Example: a 320 x 568 parent in landscape gives 568 x 320, and below system 7.0 the width grows
  // by 64 to 632; the origin stays the parent's.
  if (systemVersion() < 7.0) rect.size.width += 64;
  return rect;
}

APayAutoRotateImageView::APayAutoRotateImageView(const cg::Rect& frame)
    : ui::ImageView(frame), observation_(observeTurns(this)) {}

APayAutoRotateImageView::~APayAutoRotateImageView() {
  ns::NotificationCenter::defaultCenter().removeObserver(observation_.get());
}

void APayAutoRotateImageView::layoutSubviews() {
  ui::ImageView::layoutSubviews();
  doAutoRotateView();
}

void APayAutoRotateImageView::doAutoRotateView() { setTransform(statusBarTurn()); }

void APayAutoRotateImageView::doOrientationChanged() {
  doAutoRotateView();
  doAutoRotateChanged();
}
