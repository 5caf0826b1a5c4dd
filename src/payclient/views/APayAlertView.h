// The payment client's alert: an action-based alert controller presented from an invisible
// controller laid in the key window. Its delegate hears the pressed button's index on the main
// queue, after the button's own handler has returned; resigning active dismisses it with the
// cancel index. The creator keeps it alive while it is up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"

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

class APayAlertView : public objc::Object {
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
  void applicationEnterBackground();
  long cancelButtonIndex() const { return cancelButtonIndex_; }
  long totalIndex() const { return totalIndex_; }
  std::shared_ptr<ui::AlertController> alertController() const { return alertContrller_; }

  std::string className() const override { return "APayAlertView"; }

 private:
  void stopObserving();
  void notifyDelegate(long index);
  long totalIndex_ = 0;
  long cancelButtonIndex_ = -1;
  std::weak_ptr<APayAlertViewDelegate> delegate_;
  std::shared_ptr<ui::AlertController> alertContrller_;
  std::shared_ptr<ui::ViewController> bottomContrller_;
};
