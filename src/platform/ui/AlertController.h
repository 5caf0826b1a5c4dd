// ui::AlertController is the action-based alert: a title, a message, actions (default, cancel,
// destructive) each with a handler, and text fields for alerts. It is presented like any
// controller; pressing an action dismisses it and then runs the action's handler.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

namespace ui {

class AlertAction;
class AlertController;
using AlertActionRef = std::shared_ptr<AlertAction>;
using AlertControllerRef = std::shared_ptr<AlertController>;

enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };
enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };

class AlertAction : public objc::Object {
 public:
  OBJC_CLASS(AlertAction)
  using Handler = std::function<void(const AlertActionRef& action)>;
  AlertAction() = default;
  static AlertActionRef actionWithTitle(const std::optional<std::string>& title, AlertActionStyle style, Handler handler);

  const std::optional<std::string>& title() const { return title_; }
  AlertActionStyle style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  const Handler& handler() const { return handler_; }
  // Looks set through key-value coding ("titleTextColor"), kept as given.
  const ns::Value& titleTextColor() const { return titleTextColor_; }
  void setTitleTextColor(const ns::Value& v) { titleTextColor_ = v; }

 private:
  std::optional<std::string> title_;
  AlertActionStyle style_ = AlertActionStyle::Default;
  bool enabled_ = true;
  Handler handler_;
  ns::Value titleTextColor_;
};

class AlertController : public ViewController, public AlertPresentation {
 public:
  OBJC_CLASS(AlertController)
  AlertController();
  static AlertControllerRef alertControllerWithTitle(const std::optional<std::string>& title,
                                                     const std::optional<std::string>& message,
                                                     AlertControllerStyle preferredStyle);

  const std::optional<std::string>& message() const { return message_; }
  void setMessage(const std::optional<std::string>& m) { message_ = m; }
  AlertControllerStyle preferredStyle() const { return style_; }

  void addAction(const AlertActionRef& action);
  const std::vector<AlertActionRef>& actions() const { return actions_; }
  AlertActionRef preferredAction() const { return preferred_; }
  void setPreferredAction(const AlertActionRef& a) { preferred_ = a; }
  void addTextFieldWithConfigurationHandler(std::function<void(const TextFieldRef&)> configure);
  const std::vector<TextFieldRef>& textFields() const { return fields_; }

  // Attributed title and message set through key-value coding, kept as given.
  const ns::Value& attributedTitle() const { return attributedTitle_; }
  void setAttributedTitle(const ns::Value& v) { attributedTitle_ = v; }
  const ns::Value& attributedMessage() const { return attributedMessage_; }
  void setAttributedMessage(const ns::Value& v) { attributedMessage_ = v; }

  // The action under a title, or nullptr.
  AlertActionRef actionWithTitle(const std::string& title) const;

  std::string alertTitle() const override { return title(); }
  std::string alertMessage() const override { return message_.value_or(""); }
  std::vector<std::string> buttonTitles() const override;
  std::vector<TextFieldRef> alertTextFields() const override { return fields_; }
  bool pressButtonAtIndex(std::size_t index) override;
  std::shared_ptr<View> buttonViewAtIndex(std::size_t index) const override;

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

 private:
  std::optional<std::string> message_;
  AlertControllerStyle style_ = AlertControllerStyle::Alert;
  std::vector<AlertActionRef> actions_;
  AlertActionRef preferred_;
  std::vector<TextFieldRef> fields_;
  ns::Value attributedTitle_, attributedMessage_;
  bool pressed_ = false;
  std::shared_ptr<detail::AlertBox> box_;
  std::vector<std::size_t> order_;  // action index of each button on screen
};

}  // namespace ui
