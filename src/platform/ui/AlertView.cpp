/*
 * Keeps the process-wide record of shown legacy alerts, lays out the alert box shared with the
 * action-based controller, and runs the legacy alert view's show, press and dismiss sequence. show
 * calls willPresent, stamps the order, lists the alert, places it in a new alert-level window over
 * the screen, makes that window key and calls didPresent. A press checks the first-other-button
 * rule, reports the click, then dismisses. Dismissal calls willDismiss, hides and releases the
 * window, restores the earlier key window, drops the alert from the list and calls didDismiss. The
 * reset path takes alerts away with no delegate call.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Window.h"
#include "platform/ui/RuntimeSupport.h"

namespace ui {

namespace {
// Pre-incremented in markShown, so the first alert shown gets 1, 0 marks an alert never shown, and
// each later show gets a larger number.
unsigned long nextShownOrder = 0;

std::vector<AlertViewRef>& shown() {
  // Allocated once and never deleted, so the list is never destroyed while the program exits.
  static auto* list = new std::vector<AlertViewRef>;
  return *list;
}
}  // namespace

void AlertPresentation::markShown() { shownOrder_ = ++nextShownOrder; }

// Goes through buttonTitles, so with duplicate titles the lowest index is pressed; an unknown
// title returns false without pressing.
bool AlertPresentation::pressButtonWithTitle(const std::string& title) {
  auto titles = buttonTitles();
  auto it = std::find(titles.begin(), titles.end(), title);
  if (it == titles.end()) return false;
  return pressButtonAtIndex(static_cast<std::size_t>(it - titles.begin()));
}

namespace detail {
std::vector<std::shared_ptr<AlertPresentation>> visibleAlertViews() {
  std::vector<std::shared_ptr<AlertPresentation>> out;
  // A copy, so a caller can press alerts while walking it even though dismissal erases them from
  // the shared list.
  for (auto& a : shown()) out.push_back(a);
  return out;
}
void resetVisibleAlertViews() {
  // Forgotten but still holding its window, an alert would cover the screen for good.
  auto list = std::move(shown());
  shown().clear();
  for (auto& alert : list) alert->takeAway();
}
}  // namespace detail

namespace detail {

namespace {
// With 16 points of padding on each side, the content width is 238.
constexpr double kBoxWidth = 270;
constexpr double kPadding = 16;
constexpr double kButtonHeight = 44;
constexpr double kFieldHeight = 24;

class AlertWindow : public Window {
 public:
  using Window::Window;
  std::string className() const override { return "_UIAlertControllerShimPresenterWindow"; }
};
}  // namespace

void AlertBox::configure(const std::string& title, const std::string& message, const std::vector<TextFieldRef>& fields,
                         const std::vector<std::string>& buttons, std::vector<bool> emphasized,
                         std::function<void(std::size_t)> onPress) {
  // Copied first because removeFromSuperview changes subviews() while it is walked; calling
  // configure again rebuilds the box from scratch.
  for (auto& v : std::vector<ViewRef>(subviews())) v->removeFromSuperview();
  labels_.clear();
  buttons_.clear();
  fields_ = fields;
  setBackgroundColor(Color::colorWithWhite(0.97, 1));
  layer()->setCornerRadius(13);
  setClipsToBounds(true);
  auto addLabel = [&](const std::string& text, FontRef font) {
    // An empty title or message gets no label, so layout leaves no gap for it.
    if (text.empty()) return;
    auto l = std::make_shared<Label>(cg::Rect());
    l->setText(text);
    l->setFont(font);
    l->setNumberOfLines(0);
    l->setTextAlignment(TextAlignment::Center);
    addSubview(l);
    labels_.push_back(l);
  };
  addLabel(title, Font::boldSystemFontOfSize(17));
  addLabel(message, Font::systemFontOfSize(13));
  for (auto& f : fields_) addSubview(f);
  // One shared callback serves every button, and each handler captures only its own index, a
  // position in buttons.
  auto press = std::make_shared<std::function<void(std::size_t)>>(std::move(onPress));
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    auto b = Button::buttonWithType(ButtonType::System);
    b->setTitle(buttons[i], ControlStateNormal);
    // If emphasized is shorter than buttons, the remaining buttons use regular weight.
    b->titleLabel()->setFont(i < emphasized.size() && emphasized[i] ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17));
    b->addHandler([press, i](const ControlRef&, const EventRef&) { (*press)(i); }, ControlEventTouchUpInside);
    addSubview(b);
    buttons_.push_back(b);
  }
  setNeedsLayout();
}

std::shared_ptr<Button> AlertBox::buttonAtIndex(std::size_t index) const {
  return index < buttons_.size() ? buttons_[index] : nullptr;
}

void AlertBox::layoutSubviews() {
  View::layoutSubviews();
  // Worked example: title 20 high, message 16, one field and two buttons. y goes from 20 to 44
  // after the title and 64 after the message; the field sits at 72 and ends at 96; padding brings
  // y to 112, and the button row ends at 156, the box height.
  double y = kPadding + 4;
  double inner = kBoxWidth - 2 * kPadding;
  for (auto& l : labels_) {
    cg::Size s = l->sizeThatFits({inner, 0});
    l->setFrame(cg::Rect(kPadding, y, inner, s.height));
    y += s.height + 4;
  }
  for (auto& f : fields_) {
    y += 8;
    f->setFrame(cg::Rect(kPadding, y, inner, kFieldHeight));
    y += kFieldHeight;
  }
  y += kPadding;
  // Two buttons share a row; more stack up.
  if (buttons_.size() == 2) {
    // Each of the two buttons takes half the 270-point width, with index 0 on the left.
    buttons_[0]->setFrame(cg::Rect(0, y, kBoxWidth / 2, kButtonHeight));
    buttons_[1]->setFrame(cg::Rect(kBoxWidth / 2, y, kBoxWidth / 2, kButtonHeight));
    y += kButtonHeight;
  } else {
    for (auto& b : buttons_) {
      b->setFrame(cg::Rect(0, y, kBoxWidth, kButtonHeight));
      y += kButtonHeight;
    }
  }
  // With no superview, the container is the box's own size, which puts the frame at the origin.
  cg::Rect container = superview() ? superview()->bounds() : cg::Rect(0, 0, kBoxWidth, y);
  cg::Rect frame(container.midX() - kBoxWidth / 2, container.midY() - y / 2, kBoxWidth, y);
  if (this->frame() != frame) setFrame(frame);
}

std::shared_ptr<Window> makeAlertWindow() {
  auto w = std::make_shared<AlertWindow>(Screen::mainScreen()->bounds());
  w->setWindowLevel(WindowLevelAlert);
  return w;
}

}  // namespace detail

AlertView::AlertView(const cg::Rect& frame) : View(frame) {}

AlertViewRef AlertView::create(const std::string& title, const std::string& message,
                               const std::shared_ptr<AlertViewDelegate>& delegate,
                               const std::optional<std::string>& cancelButtonTitle,
                               const std::vector<std::string>& otherButtonTitles) {
  auto a = std::make_shared<AlertView>(cg::Rect());
  a->title_ = title;
  a->message_ = message;
  a->delegate_ = delegate;
  // Added first, the cancel button takes index 0 and the others follow from 1; with no cancel
  // title, cancelIndex_ stays -1.
  if (cancelButtonTitle) a->cancelIndex_ = a->addButtonWithTitle(*cancelButtonTitle);
  for (auto& t : otherButtonTitles) a->addButtonWithTitle(t);
  return a;
}

long AlertView::addButtonWithTitle(const std::string& title) {
  buttons_.push_back(title);
  return static_cast<long>(buttons_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(long index) const {
  // An index out of range, including -1, yields an empty string.
  if (index < 0 || index >= numberOfButtons()) return std::string();
  return buttons_[static_cast<std::size_t>(index)];
}

long AlertView::firstOtherButtonIndex() const {
  // Example: three buttons with cancel at 0 give 1; no cancel gives 0; a lone cancel button gives
  // -1.
  for (long i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_) return i;
  return -1;
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
  style_ = style;
  // Each call discards earlier fields and their text, and Default leaves none. The box takes
  // fields_ only in show, so a style set while the alert is shown does not appear until the next
  // show.
  fields_.clear();
  auto field = [](bool secure, const std::string& placeholder) {
    auto f = std::make_shared<TextField>(cg::Rect(0, 0, 238, 24));
    f->setSecureTextEntry(secure);
    f->setPlaceholder(placeholder);
    f->setBorderStyle(TextBorderStyle::Line);
    f->setFont(Font::systemFontOfSize(13));
    return f;
  };
  switch (style) {
    case AlertViewStyle::PlainTextInput: fields_.push_back(field(false, "")); break;
    case AlertViewStyle::SecureTextInput: fields_.push_back(field(true, "")); break;
    case AlertViewStyle::LoginAndPasswordInput:
      fields_.push_back(field(false, "Login"));
      fields_.push_back(field(true, "Password"));
      break;
    default: break;
  }
}

TextFieldRef AlertView::textFieldAtIndex(long index) const {
  if (index < 0 || index >= static_cast<long>(fields_.size())) return nullptr;
  return fields_[static_cast<std::size_t>(index)];
}

void AlertView::show() {
  UI_ASSERT_MAIN();
  // A second show while visible does nothing and makes no delegate call.
  if (visible_) return;
  auto self = sharedFromThis<AlertView>();
  // willPresent runs before visible_ is set and before the alert is listed.
  if (auto d = delegate_.lock()) d->willPresentAlertView(self);
  visible_ = true;
  markShown();
  shown().push_back(self);
  // The alert dims everything behind it in a window of its own.
  window_ = detail::makeAlertWindow();
  setFrame(window_->bounds());
  setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  setBackgroundColor(Color::colorWithWhite(0, 0.4));
  box_ = std::make_shared<detail::AlertBox>();
  std::vector<bool> emphasized(buttons_.size(), false);
  // Only a cancel index inside the button range is bolded; setCancelButtonIndex accepts any value.
  if (cancelIndex_ >= 0 && cancelIndex_ < numberOfButtons()) emphasized[static_cast<std::size_t>(cancelIndex_)] = true;
  // Weak, since the alert holds the box that holds this callback.
  std::weak_ptr<AlertView> weak = self;
  box_->configure(title_, message_, fields_, buttons_, emphasized, [weak](std::size_t i) {
    if (auto a = weak.lock()) a->pressButtonAtIndex(i);
  });
  addSubview(box_);
  window_->addSubview(self);
  // Read before makeKeyAndVisible, so it is the window that was key before the alert.
  previousKey_ = Application::sharedApplication()->platformKeyWindow();
  window_->makeKeyAndVisible();
  // Lays the box out now, before the first field takes focus and before didPresent.
  window_->layoutIfNeeded();
  if (!fields_.empty()) fields_.front()->becomeFirstResponder();
  if (auto d = delegate_.lock()) d->didPresentAlertView(self);
}

void AlertView::dismissWithClickedButtonIndex(long index, bool) {
  // Dismissing an alert that is not shown does nothing and tells no delegate. index goes to the
  // delegate unchecked.
  if (!visible_) return;
  // self keeps the alert alive: takeAway releases the window that held it, and the erase drops the
  // list's reference.
  auto self = sharedFromThis<AlertView>();
  if (auto d = delegate_.lock()) d->alertViewWillDismissWithButtonIndex(self, index);
  // The window that was key before the alert is key again.
  if (takeAway())
    if (auto previous = previousKey_.lock(); previous && !previous->isHidden()) previous->makeKeyWindow();
  auto& list = shown();
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  if (auto d = delegate_.lock()) d->alertViewDidDismissWithButtonIndex(self, index);
}

bool AlertView::takeAway() {
  visible_ = false;
  // Forces any field of the alert to end editing.
  endEditing(true);
  if (!window_) return false;
  window_->setHidden(true);
  removeFromSuperview();
  window_.reset();
  return true;
}

bool AlertView::pressButtonAtIndex(std::size_t index) {
  UI_ASSERT_MAIN();
  // index is a position in buttons_; pressing a hidden alert or a missing index returns false with
  // no callback.
  if (!visible_ || index >= buttons_.size()) return false;
  auto self = sharedFromThis<AlertView>();
  long i = static_cast<long>(index);
  // The first other button may be held disabled by the delegate (empty text inputs, say).
  if (i == firstOtherButtonIndex())
    if (auto d = delegate_.lock(); d && !d->alertViewShouldEnableFirstOtherButton(self)) return false;
  // With a delegate, the calls come in the order clicked, willDismiss, didDismiss; a refused first
  // other button gets none of them, and the alert stays.
  if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(self, i);
  dismissWithClickedButtonIndex(i, true);
  return true;
}

std::shared_ptr<View> AlertView::buttonViewAtIndex(std::size_t index) const {
  // The box was given buttons_ in order, so box and button indices match one for one; nullptr
  // before the first show.
  return box_ ? box_->buttonAtIndex(index) : nullptr;
}

OBJC_REGISTER_NAMED(AlertView, "UIAlertView", "UIView") {
  detail::accessor(cls, "title", &AlertView::title, &AlertView::setTitle);
  detail::accessor(cls, "message", &AlertView::message, &AlertView::setMessage);
  detail::accessor(cls, "cancelButtonIndex", &AlertView::cancelButtonIndex, &AlertView::setCancelButtonIndex);
  detail::accessor(cls, "alertViewStyle", &AlertView::alertViewStyle, &AlertView::setAlertViewStyle);
  // visible is read-only.
  detail::accessor(cls, "visible", &AlertView::isVisible);
}

}  // namespace ui
