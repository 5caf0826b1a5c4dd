/*
 * Builds action alerts and drives them through presentation. Actions are stored in the order they
 * are added, and buttonTitles and pressButtonAtIndex use that action index. loadView builds the
 * dimmed backdrop and the box with the buttons reordered for display, and keeps order_ to map
 * screen positions back to action indices. A press dismisses the controller without animation and
 * runs the action's handler in the completion; pressed_ blocks further presses until the next
 * viewWillAppear.
 */
#include "platform/ui/AlertController.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/Screen.h"

namespace ui {

AlertActionRef AlertAction::actionWithTitle(const std::optional<std::string>& title, AlertActionStyle style, Handler handler) {
  auto a = std::make_shared<AlertAction>();
  a->title_ = title;
  a->style_ = style;
  a->handler_ = std::move(handler);
  return a;
}

AlertController::AlertController() { setModalPresentationStyle(ModalPresentationStyle::Custom); }

AlertControllerRef AlertController::alertControllerWithTitle(const std::optional<std::string>& title,
                                                             const std::optional<std::string>& message,
                                                             AlertControllerStyle preferredStyle) {
  auto a = std::make_shared<AlertController>();
  // The title goes through the view controller's own title, which alertTitle returns; a missing
  // title leaves it unset.
  if (title) a->setTitle(*title);
  a->message_ = message;
  a->style_ = preferredStyle;
  return a;
}

void AlertController::addAction(const AlertActionRef& action) {
  // A null action is ignored. A second Cancel action is logged and dropped, so at most one is
  // stored; adding the same action object twice is not checked.
  if (!action) return;
  if (action->style() == AlertActionStyle::Cancel &&
      std::any_of(actions_.begin(), actions_.end(), [](const AlertActionRef& a) { return a->style() == AlertActionStyle::Cancel; })) {
    ns::Log("UIAlertController can only have one action with a style of UIAlertActionStyleCancel");
    return;
  }
  actions_.push_back(action);
}

void AlertController::addTextFieldWithConfigurationHandler(std::function<void(const TextFieldRef&)> configure) {
  // Action sheets get no fields: the call logs and returns without calling configure.
  if (style_ != AlertControllerStyle::Alert) {
    ns::Log("Text fields can only be added to an alert controller of style UIAlertControllerStyleAlert");
    return;
  }
  // 238 points is the box's inner width, 270 less 16 of padding on each side. configure runs
  // before the field is stored, so it may override any of these defaults.
  auto f = std::make_shared<TextField>(cg::Rect(0, 0, 238, 24));
  f->setBorderStyle(TextBorderStyle::Line);
  f->setFont(Font::systemFontOfSize(13));
  if (configure) configure(f);
  fields_.push_back(f);
}

AlertActionRef AlertController::actionWithTitle(const std::string& title) const {
  // The first match wins; actions without a title never match.
  for (auto& a : actions_)
    if (a->title() && *a->title() == title) return a;
  return nullptr;
}

std::vector<std::string> AlertController::buttonTitles() const {
  std::vector<std::string> out;
  // Listed in action order, not screen order, with untitled actions as empty strings, so an index
  // here is the one pressButtonAtIndex takes.
  for (auto& a : actions_) out.push_back(a->title().value_or(""));
  return out;
}

bool AlertController::pressButtonAtIndex(std::size_t index) {
  UI_ASSERT_MAIN();
  // index is an action index. A press is refused when out of range, after a press already accepted
  // in this presentation, during dismissal, or for a disabled action; a refused press does not
  // dismiss.
  if (index >= actions_.size() || pressed_ || isBeingDismissed()) return false;
  AlertActionRef action = actions_[index];
  if (!action->isEnabled()) return false;
  pressed_ = true;
  // The alert goes first; the handler runs once it has gone, as on the phone.
  auto handler = action->handler();
  // The by-value captures keep the handler and the action alive for as long as the completion is
  // held.
  dismissViewControllerAnimated(false, [handler, action] {
    if (handler) handler(action);
  });
  return true;
}

void AlertController::loadView() {
  auto v = std::make_shared<View>(Screen::mainScreen()->bounds());
  v->setBackgroundColor(Color::colorWithWhite(0, 0.4));
  box_ = std::make_shared<detail::AlertBox>();
  // On screen the cancel action sits left of a single other one, and last in a column.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < actions_.size(); ++i) order.push_back(i);
  // Example: actions [Cancel, OK] give order [0, 1], with Cancel leftmost in the two-button row;
  // [OK, Cancel] gives [1, 0]; [Cancel, A, B] gives [1, 2, 0], with Cancel at the bottom of the
  // column. Without a cancel action, order is unchanged.
  auto cancel = std::find_if(order.begin(), order.end(), [&](std::size_t i) { return actions_[i]->style() == AlertActionStyle::Cancel; });
  if (cancel != order.end()) {
    std::size_t c = *cancel;
    order.erase(cancel);
    if (actions_.size() == 2) order.insert(order.begin(), c);
    else order.push_back(c);
  }
  std::vector<std::string> titles;
  std::vector<bool> emphasized;
  for (std::size_t i : order) {
    titles.push_back(actions_[i]->title().value_or(""));
    // Bold for the cancel action and for the preferred one, compared by pointer.
    emphasized.push_back(actions_[i]->style() == AlertActionStyle::Cancel || actions_[i] == preferred_);
  }
  order_ = order;
  // Weak, because the box holds this callback and the controller holds the box; a strong capture
  // would make a cycle. The copied order maps a tapped screen position back to an action index.
  std::weak_ptr<AlertController> weak = sharedFromThis<AlertController>();
  box_->configure(title(), message_.value_or(""), fields_, titles, emphasized, [weak, order](std::size_t visual) {
    if (auto a = weak.lock()) a->pressButtonAtIndex(order[visual]);
  });
  v->addSubview(box_);
  setView(v);
}

// The inverse of order_: returns the button at the screen position holding this action index, or
// nullptr before loadView or for an unknown index.
std::shared_ptr<View> AlertController::buttonViewAtIndex(std::size_t index) const {
  if (!box_) return nullptr;
  for (std::size_t visual = 0; visual < order_.size(); ++visual)
    if (order_[visual] == index) return box_->buttonAtIndex(visual);
  return nullptr;
}

void AlertController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Cleared so that a controller presented again accepts a press; markShown stamps a fresh display
  // order.
  pressed_ = false;
  markShown();
}

void AlertController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  // Only the first field takes focus.
  if (!fields_.empty()) fields_.front()->becomeFirstResponder();
}

OBJC_REGISTER_NAMED(AlertAction, "UIAlertAction", "NSObject") {
  detail::accessor(cls, "enabled", &AlertAction::isEnabled, &AlertAction::setEnabled);
  // An untitled action reads back as an empty value.
  cls.property("title", "@\"NSString\"", [](const AlertAction& a) { return a.title() ? ns::Value(*a.title()) : ns::Value(); });
  cls.property("titleTextColor", "@", [](const AlertAction& a) { return a.titleTextColor(); },
               [](AlertAction& a, const ns::Value& v) {
                 a.setTitleTextColor(v);
                 return objc::SetFailure::None;
               });
}

OBJC_REGISTER_NAMED(AlertController, "UIAlertController", "UIViewController") {
  cls.property("message", "@\"NSString\"", [](const AlertController& a) { return a.message() ? ns::Value(*a.message()) : ns::Value(); },
               [](AlertController& a, const ns::Value& v) {
                 // A value that is not a string clears the message.
                 a.setMessage(v.isString() ? std::optional<std::string>(v.str()) : std::nullopt);
                 return objc::SetFailure::None;
               });
  cls.property("attributedTitle", "@\"NSAttributedString\"", [](const AlertController& a) { return a.attributedTitle(); },
               [](AlertController& a, const ns::Value& v) {
                 a.setAttributedTitle(v);
                 return objc::SetFailure::None;
               });
  cls.property("attributedMessage", "@\"NSAttributedString\"", [](const AlertController& a) { return a.attributedMessage(); },
               [](AlertController& a, const ns::Value& v) {
                 a.setAttributedMessage(v);
                 return objc::SetFailure::None;
               });
}

}  // namespace ui
