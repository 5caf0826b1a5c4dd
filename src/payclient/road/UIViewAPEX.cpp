/*
 * Shows and hides a loading box on the payment client's current window, always on the main queue.
 * The box and its clear overlay are kept on the window as associated objects, so each window
 * reuses its own pair.
 */
#include "payclient/road/UIViewAPEX.h"

#include "payclient/road/UIViewControllerAPEX.h"
#include "payclient/views/APayLoadView.h"
#include "platform/dispatch/Queue.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AssociatedObjects.h"
#include "platform/ui/Window.h"

namespace {

// Keys of the window's box and overlay.
char kBoxKey = 0;
char kOverlayKey = 0;

template <class T>
std::shared_ptr<T> kept(const ui::Window& window, const void* key) {
  return objc::getAssociatedObject(window, key).as<T>();
}

}  // namespace

void UIViewAPEX::showLoading() {
  dispatch::async(dispatch::main(), [] {
    auto window = UIViewControllerAPEX::apCurrentWindow();
    if (!window) return;
    auto box = kept<APayLoadView>(*window, &kBoxKey);
    // A box already on screen means a showing is in effect, so nothing is added again.
    if (box && box->superview()) return;
    if (!box) {
      box = std::make_shared<APayLoadView>();
      // The centre and the overlay's size are taken once, at creation, not on later showings.
      box->setCenter(window->center());
      objc::setAssociatedObject(*window, &kBoxKey, box, objc::AssociationPolicy::RetainNonatomic);
    }
    auto overlay = kept<ui::View>(*window, &kOverlayKey);
    if (!overlay) {
      overlay = std::make_shared<ui::View>(window->bounds());
      overlay->setBackgroundColor(ui::Color::clearColor());
      objc::setAssociatedObject(*window, &kOverlayKey, overlay, objc::AssociationPolicy::RetainNonatomic);
    }
    // The overlay goes in first, so the box added after it sits above it.
    window->addSubview(overlay);
    window->addSubview(box);
  });
}

void UIViewAPEX::dismissLoading() {
  dispatch::async(dispatch::main(), [] {
    auto window = UIViewControllerAPEX::apCurrentWindow();
    if (!window) return;
    // Each view is removed only if attached, so a dismiss with nothing shown does nothing.
    if (auto box = kept<ui::View>(*window, &kBoxKey); box && box->superview()) box->removeFromSuperview();
    if (auto overlay = kept<ui::View>(*window, &kOverlayKey); overlay && overlay->superview()) overlay->removeFromSuperview();
  });
}
