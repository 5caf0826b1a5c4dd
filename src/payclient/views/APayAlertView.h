// The payment client's alert, on every system: an action-based alert controller presented from
// an invisible controller laid in the key window where the system has one, else the older
// indexed alert view. Either way its delegate hears the pressed button's index on the main
// queue, after the button's own handler has returned; resigning active dismisses it with the
// cancel index. The creator keeps it alive while it is up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/ui/AlertView.h"

namespace ui {
class AlertController;
class ViewController;
}  // namespace ui

class APayAlertView;

class APayAlertViewDelegate {
 public:
  virtual ~APayAlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(const std::shared_ptr<APayAlertView>& alertView, long buttonIndex) = 0;
};

class APayAlertView : public objc::Object, public ui::AlertViewDelegate {
 public:
  // Registers for resign-active at once; buttons get indexes in the order added.
  static std::shared_ptr<APayAlertView> make(const std::optional<std::string>& title,
                                             const std::optional<std::string>& message,
                                             const std::shared_ptr<APayAlertViewDelegate>& delegate,
                                             const std::optional<std::string>& cancelButtonTitle,
                                             const std::vector<std::string>& otherButtonTitles);
  ~APayAlertView() override;

  // style 0 default, 1 cancel; a nil title adds nothing.
  void actionWithTitle(const std::optional<std::string>& title, int style);
  void show();
  void dismissWithClickedButtonIndex(long index, bool animated);
  void alertViewClickedButtonAtIndex(long index);
  // The older alert view's click.
  void alertViewClickedButtonAtIndex(const ui::AlertViewRef& alertView, long buttonIndex) override;
  void applicationEnterBackground();
  // The cancel button's index on either road; -1 without one (or once the alert is gone).
  long cancelButtonIndex() const;
  long totalIndex() const { return totalIndex_; }
  std::shared_ptr<ui::AlertController> alertController() const { return alertContrller_; }
  const ui::AlertViewRef& alertView() const { return alertView_; }

  std::string className() const override { return "APayAlertView"; }

 private:
  void stopObserving();
  void notifyDelegate(long index);
  long totalIndex_ = 0;
  long cancelButtonIndex_ = -1;
  std::weak_ptr<APayAlertViewDelegate> delegate_;
  ui::AlertViewRef alertView_;  // the older road only
  std::shared_ptr<ui::AlertController> alertContrller_;
  std::shared_ptr<ui::ViewController> bottomContrller_;
};
