// Alerts as the application lists them, and the legacy indexed alert view: a title, a message,
// buttons by index (the cancel button, when given, is index 0, then the others in order), an
// optional text-input style, and a delegate told which button was clicked and when the alert
// goes. Shown alerts are listed by the application until they are dismissed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace ui {

// What tests (and the person) can do with any alert on screen.
class AlertPresentation {
 public:
  virtual ~AlertPresentation() = default;
  virtual std::string alertTitle() const = 0;
  virtual std::string alertMessage() const = 0;
  // Button titles in index order.
  virtual std::vector<std::string> buttonTitles() const = 0;
  virtual std::vector<TextFieldRef> alertTextFields() const = 0;
  // Presses a button as a tap would; false when there is no such button or it is disabled.
  virtual bool pressButtonAtIndex(std::size_t index) = 0;
  bool pressButtonWithTitle(const std::string& title);
  // The button on screen for an index (what a finger would tap), or nullptr.
  virtual std::shared_ptr<View> buttonViewAtIndex(std::size_t index) const { return nullptr; }
  // When the alert came on screen, for ordering.
  unsigned long shownOrder() const { return shownOrder_; }

 protected:
  void markShown();

 private:
  unsigned long shownOrder_ = 0;
};

class Button;
class Window;

namespace detail {
// The rounded box an alert shows: title, message, text fields and a row or column of buttons,
// centred in its superview. Tapping a button calls back with its index.
class AlertBox : public View {
 public:
  AlertBox() : View(cg::Rect()) {}
  void configure(const std::string& title, const std::string& message, const std::vector<TextFieldRef>& fields,
                 const std::vector<std::string>& buttons, std::vector<bool> emphasized,
                 std::function<void(std::size_t)> onPress);
  std::shared_ptr<Button> buttonAtIndex(std::size_t index) const;
  void layoutSubviews() override;
  std::string className() const override { return "_UIAlertControllerView"; }

 private:
  std::vector<std::shared_ptr<View>> labels_;
  std::vector<TextFieldRef> fields_;
  std::vector<std::shared_ptr<Button>> buttons_;
};
}  // namespace detail

class AlertView;

namespace detail {
// Legacy alert views being shown (the application holds them while they are).
std::vector<std::shared_ptr<AlertPresentation>> visibleAlertViews();
// Takes every shown alert away with its window, telling no delegate (the application's reset).
void resetVisibleAlertViews();
}  // namespace detail

using AlertViewRef = std::shared_ptr<AlertView>;

enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(const AlertViewRef& alertView, long buttonIndex) {}
  virtual void alertViewCancel(const AlertViewRef& alertView) {}
  virtual void willPresentAlertView(const AlertViewRef& alertView) {}
  virtual void didPresentAlertView(const AlertViewRef& alertView) {}
  virtual void alertViewWillDismissWithButtonIndex(const AlertViewRef& alertView, long buttonIndex) {}
  virtual void alertViewDidDismissWithButtonIndex(const AlertViewRef& alertView, long buttonIndex) {}
  virtual bool alertViewShouldEnableFirstOtherButton(const AlertViewRef& alertView) { return true; }
};

class AlertView : public View, public AlertPresentation {
 public:
  OBJC_CLASS(AlertView)
  AlertView() : AlertView(cg::Rect()) {}
  explicit AlertView(const cg::Rect& frame);
  // initWithTitle:message:delegate:cancelButtonTitle:otherButtonTitles:
  static AlertViewRef create(const std::string& title, const std::string& message,
                             const std::shared_ptr<AlertViewDelegate>& delegate,
                             const std::optional<std::string>& cancelButtonTitle,
                             const std::vector<std::string>& otherButtonTitles);

  const std::string& title() const { return title_; }
  void setTitle(const std::string& t) { title_ = t; }
  const std::string& message() const { return message_; }
  void setMessage(const std::string& m) { message_ = m; }
  std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<AlertViewDelegate>& d) { delegate_ = d; }

  long addButtonWithTitle(const std::string& title);
  std::string buttonTitleAtIndex(long index) const;
  long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
  long cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(long i) { cancelIndex_ = i; }
  // The first button that is not the cancel button, or -1.
  long firstOtherButtonIndex() const;

  AlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(AlertViewStyle style);
  // The style's fields (0: text or login, 1: password); nullptr out of range.
  TextFieldRef textFieldAtIndex(long index) const;

  bool isVisible() const { return visible_; }
  // Shows the alert over everything in a window of its own, which becomes key while it shows.
  void show();
  // Takes the alert away as if the button were clicked, without the click callback.
  void dismissWithClickedButtonIndex(long index, bool animated);

  std::string alertTitle() const override { return title_; }
  std::string alertMessage() const override { return message_; }
  std::vector<std::string> buttonTitles() const override { return buttons_; }
  std::vector<TextFieldRef> alertTextFields() const override { return fields_; }
  bool pressButtonAtIndex(std::size_t index) override;
  std::shared_ptr<View> buttonViewAtIndex(std::size_t index) const override;

 private:
  friend void detail::resetVisibleAlertViews();
  // Hides the alert's window and lets it go (the window holds the alert while it shows); false
  // when it had none.
  bool takeAway();

  std::string title_, message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  std::vector<std::string> buttons_;
  long cancelIndex_ = -1;
  AlertViewStyle style_ = AlertViewStyle::Default;
  std::vector<TextFieldRef> fields_;
  bool visible_ = false;
  std::shared_ptr<Window> window_;
  std::weak_ptr<Window> previousKey_;
  std::shared_ptr<detail::AlertBox> box_;
};

}  // namespace ui
