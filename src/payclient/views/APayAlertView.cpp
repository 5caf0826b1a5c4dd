/*
 * Puts two system alerts behind one interface. make picks the alert type once, by checking whether
 * the alert-controller class exists. Later calls act on whichever field it filled:
 * alertContrller_, presented from the invisible bottomContrller_, or alertView_. Button presses
 * from either kind, dismissals and resign-active all end in notifyDelegate, which queues the
 * delegate call on the main queue, and in stopObserving.
 */
#include "payclient/views/APayAlertView.h"

#include "payclient/views/MMPTools.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/SystemClasses.h"
#include "platform/ui/Window.h"

std::shared_ptr<APayAlertView> APayAlertView::make(const std::optional<std::string>& title,
                                                   const std::optional<std::string>& message,
                                                   const std::shared_ptr<APayAlertViewDelegate>& delegate,
                                                   const std::optional<std::string>& cancelButtonTitle,
                                                   const std::vector<std::string>& otherButtonTitles) {
  auto alert = std::make_shared<APayAlertView>();
  std::weak_ptr<APayAlertView> weak = alert;
  // The handler holds the alert weakly, so the registration does not keep it alive; the destructor
  // removes it.
  ns::NotificationCenter::defaultCenter().addObserver(alert, ui::UIApplicationWillResignActiveNotification, nullptr,
                                                      [weak](const ns::Notification&) {
                                                        if (auto self = weak.lock()) self->applicationEnterBackground();
                                                      });
  alert->delegate_ = delegate;
  if (ui::classNamed("UIAlertController")) {
    alert->alertContrller_ = ui::AlertController::alertControllerWithTitle(title, message, ui::AlertControllerStyle::Alert);
    // The cancel button is added before the others, so it takes index 0: cancel "Cancel" with
    // others "OK" and "More" gives 0, 1, 2.
    if (cancelButtonTitle) alert->actionWithTitle(cancelButtonTitle, 1);
  } else {
    // The older view takes the cancel title itself and numbers its buttons on its own.
    alert->alertView_ = ui::AlertView::create(title.value_or(""), message.value_or(""), alert, cancelButtonTitle, {});
  }
  for (const std::string& other : otherButtonTitles) alert->actionWithTitle(other, 0);
  return alert;
}

APayAlertView::~APayAlertView() {
  ns::NotificationCenter::defaultCenter().removeObserver(this);
  if (alertView_) {
    // The delegate is cleared first so the forced dismissal cannot call back into an object being
    // destroyed.
    alertView_->setDelegate(nullptr);
    alertView_->dismissWithClickedButtonIndex(alertView_->cancelButtonIndex(), false);
  }
  if (alertContrller_ && alertContrller_->presentingViewController())
    alertContrller_->dismissViewControllerAnimated(false);
  if (bottomContrller_ && bottomContrller_->isViewLoaded()) bottomContrller_->view()->removeFromSuperview();
  if (bottomContrller_) bottomContrller_->removeFromParentViewController();
}

void APayAlertView::stopObserving() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

long APayAlertView::cancelButtonIndex() const {
  // After dismissal both fields are null, so this answers -1 even when a cancel button existed.
  if (alertContrller_) return cancelButtonIndex_;
  if (alertView_) return alertView_->cancelButtonIndex();
  return -1;
}

void APayAlertView::actionWithTitle(const std::optional<std::string>& title, int style) {
  if (!title) return;
  if (alertView_) {
    alertView_->addButtonWithTitle(*title);
    return;
  }
  // Without the action class no button is added and totalIndex_ stays unchanged.
  if (!alertContrller_ || !ui::classNamed("UIAlertAction")) return;
  long index = totalIndex_;
  // The handler keeps only a weak reference, because the controller that holds the action is
  // itself held by this alert.
  std::weak_ptr<APayAlertView> weak = sharedFromThis<APayAlertView>();
  alertContrller_->addAction(ui::AlertAction::actionWithTitle(
      title, style == 1 ? ui::AlertActionStyle::Cancel : ui::AlertActionStyle::Default,
      [weak, index](const ui::AlertActionRef&) {
        if (auto self = weak.lock()) self->alertViewClickedButtonAtIndex(index);
      }));
  // A later cancel button replaces the recorded cancel index.
  if (style == 1) cancelButtonIndex_ = index;
  ++totalIndex_;
}

void APayAlertView::show() {
  if (alertView_) {
    alertView_->show();
    return;
  }
  if (!alertContrller_) return;
  if (!bottomContrller_) {
    bottomContrller_ = std::make_shared<ui::ViewController>();
    bottomContrller_->view()->setBackgroundColor(ui::Color::clearColor());
  }
  // The holder's view is added only when it is not already in a view, and only when a key window
  // is found.
  if (!bottomContrller_->view()->superview()) {
    if (auto window = MMPTools::keyWindow()) {
      window->addSubview(bottomContrller_->view());
      // Joined to the window's controllers, so the alert it presents is part of the window.
      if (auto root = window->rootViewController(); root && !bottomContrller_->parentViewController())
        root->addChildViewController(bottomContrller_);
    }
  }
  bottomContrller_->presentViewController(alertContrller_, true);
}

void APayAlertView::notifyDelegate(long index) {
  // Queued, so the delegate hears the button after its handler has returned.
  std::weak_ptr<APayAlertViewDelegate> weakDelegate = delegate_;
  // A strong copy travels in the block, so the alert outlives its own dismissal until the delegate
  // has been told.
  auto self = sharedFromThis<APayAlertView>();
  // With the delegate already gone, nothing is queued.
  if (weakDelegate.expired()) return;
  dispatch::async(dispatch::main(), [weakDelegate, self, index] {
    if (auto d = weakDelegate.lock()) d->alertViewClickedButtonAtIndex(self, index);
  });
}

void APayAlertView::alertViewClickedButtonAtIndex(const ui::AlertViewRef&, long buttonIndex) {
  alertViewClickedButtonAtIndex(buttonIndex);
}

void APayAlertView::alertViewClickedButtonAtIndex(long index) {
  notifyDelegate(index);
  // Observing stops so that a later resign-active does not also dismiss the alert and report the
  // cancel index.
  stopObserving();
}

void APayAlertView::dismissWithClickedButtonIndex(long index, bool animated) {
  notifyDelegate(index);
  stopObserving();
  // Both kinds are torn down and their fields cleared, so a later show call does nothing.
  if (alertContrller_ && alertContrller_->presentingViewController()) alertContrller_->dismissViewControllerAnimated(false);
  if (bottomContrller_ && bottomContrller_->isViewLoaded()) bottomContrller_->view()->removeFromSuperview();
  if (bottomContrller_) bottomContrller_->removeFromParentViewController();
  alertContrller_ = nullptr;
  bottomContrller_ = nullptr;
  if (alertView_) {
    // Cleared before dismissing, so the older view cannot call back into this alert after it has
    // reported the index.
    alertView_->setDelegate(nullptr);
    alertView_->dismissWithClickedButtonIndex(index, animated);
    alertView_ = nullptr;
  }
}

void APayAlertView::applicationEnterBackground() {
  std::weak_ptr<APayAlertView> weak = sharedFromThis<APayAlertView>();
  // The block holds the alert weakly, so an alert released before the block runs is not kept alive
  // just to be dismissed.
  dispatch::async(dispatch::main(), [weak] {
    if (auto self = weak.lock()) self->dismissWithClickedButtonIndex(self->cancelButtonIndex(), false);
  });
}
