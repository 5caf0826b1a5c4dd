/*
 * Implements a single-line editable text control that keeps its text in UTF-8 but measures the
 * caret, selections and edits in UTF-16 units. Editing begins through becomeFirstResponder, which
 * a tap ending on the field triggers, and it sets `editing_`, which every keyboard entry point
 * requires. insertText and deleteBackward both route through replaceRange, where the delegate can
 * veto a change; accepted changes go through textChangedByTyping, which redraws, fires
 * EditingChanged actions and posts a notification. The rect methods share the same inset and
 * side-view rules, so layoutSubviews, intrinsicContentSize and drawRect agree on where the text,
 * side views and clear button sit. The registration block at the end exposes the properties to the
 * runtime under its class name.
 */
#include "platform/ui/TextField.h"
#include "platform/ui/MainThread.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Event.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
const char* kBullet = "\xE2\x80\xA2";  // U+2022, what a secure field shows per character
constexpr double kClearButtonSize = 19;
// Serves as the horizontal padding on each side of a bordered field and as the gap to the right of
// the clear button; intrinsicContentSize adds it twice, so 14 points.
constexpr double kSideInset = 7;

// The UTF-16 length of the character that ends at `location` (2 for a surrogate pair).
std::size_t lastCharLength(const std::u16string& s, std::size_t location) {
  // A surrogate pair needs two code units before `location`, with `location` still inside the
  // string. For "a" followed by one surrogate pair (3 units), location 3 yields 2 and location 1
  // yields 1.
  if (location >= 2 && location <= s.size()) {
    char16_t lo = s[location - 1], hi = s[location - 2];
    if (lo >= 0xDC00 && lo <= 0xDFFF && hi >= 0xD800 && hi <= 0xDBFF) return 2;
  }
  // Location 0 yields 0, which deleteBackward treats as nothing to delete. A location past the end
  // yields 1, so callers clamp it first.
  return location >= 1 ? 1 : 0;
}
}  // namespace

TextField::TextField(const cg::Rect& frame) : Control(frame) {
  font_ = Font::systemFontOfSize(17);
  textColor_ = Color::blackColor();
  setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
}

void TextField::setText(const std::string& text) {
  // Moves the caret to the end, for example {5, 0} for a five-unit text. It neither asks the
  // delegate nor fires EditingChanged, because only typing goes through textChangedByTyping.
  text_ = text;
  std::size_t len = ns::utf16Length(text_);
  selection_ = {len, 0};
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

void TextField::setPlaceholder(const std::string& placeholder) {
  placeholder_ = placeholder;
  // Dropping the attributed form keeps attributedPlaceholder() from returning a stale value that
  // no longer matches the plain text.
  attributedPlaceholder_ = ns::Value();
  setNeedsDisplay();
}

void TextField::setAttributedPlaceholder(const ns::Value& value) {
  attributedPlaceholder_ = value;
  // A plain string is used as is, and any other non-nil value is read through its "string" entry.
  // A nil value keeps the previous placeholder text.
  if (value.isString()) placeholder_ = value.str();
  else if (!value.isNil()) placeholder_ = value["string"].str();
  setNeedsDisplay();
}

void TextField::setFont(const FontRef& font) {
  // A null font falls back to the same 17-point system font the constructor sets, because
  // intrinsicContentSize dereferences `font_` without a check.
  font_ = font ? font : Font::systemFontOfSize(17);
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void TextField::setTextColor(const ColorRef& color) {
  textColor_ = color ? color : Color::blackColor();
  setNeedsDisplay();
}

void TextField::setSelectedRange(ns::Range range) {
  std::size_t len = ns::utf16Length(text_);
  // The location is clamped before the length so `len - range.location` cannot wrap around. With
  // length 5, {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}.
  range.location = std::min(range.location, len);
  range.length = std::min(range.length, len - range.location);
  selection_ = range;
}

void TextField::setLeftView(const ViewRef& v) {
  // The old view is detached only while this field is still its parent, so a view that has been
  // moved elsewhere stays where it is. The new view is added later by layoutSubviews.
  if (leftView_ && leftView_->superview().get() == this) leftView_->removeFromSuperview();
  leftView_ = v;
  setNeedsLayout();
}

void TextField::setRightView(const ViewRef& v) {
  if (rightView_ && rightView_->superview().get() == this) rightView_->removeFromSuperview();
  rightView_ = v;
  setNeedsLayout();
}

// ---- responder ----

bool TextField::canBecomeFirstResponder() const { return isEnabled() && isUserInteractionEnabled(); }

bool TextField::becomeFirstResponder() {
  UI_ASSERT_MAIN();
  // A field that is already first responder reports success without running the delegate callbacks
  // or the begin actions a second time.
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  auto self = sharedFromThis<TextField>();
  // The delegate is asked before Control::becomeFirstResponder, so a refusal leaves the responder
  // state untouched.
  if (auto d = delegate_.lock(); d && !d->textFieldShouldBeginEditing(self)) return false;
  if (!Control::becomeFirstResponder()) return false;
  // Typing goes to the key window: a field that takes the keyboard makes its window key.
  if (auto w = window(); w && !w->isKeyWindow()) w->makeKeyWindow();
  // setText("") already moves the caret to 0. The next step places the caret at the end in every
  // case, so a field with text starts editing with the caret after its last character.
  if (clearsOnBegin_ && !text_.empty()) setText("");
  // The flag is set before did-begin, the actions and the notification, so each of those observers
  // already sees the field as editing.
  editing_ = true;
  selection_ = {ns::utf16Length(text_), 0};
  if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(self);
  sendActionsForControlEvents(ControlEventEditingDidBegin);
  ns::NotificationCenter::defaultCenter().postNotificationName(UITextFieldTextDidBeginEditingNotification, self);
  setNeedsDisplay();
  return true;
}

bool TextField::resignFirstResponder() {
  // A field that is not first responder reports success, and no end callbacks fire.
  if (!isFirstResponder()) return true;
  auto self = sharedFromThis<TextField>();
  if (auto d = delegate_.lock(); d && !d->textFieldShouldEndEditing(self)) return false;
  // The return value is not checked. After the delegate has agreed, editing ends and the end
  // callbacks run regardless.
  Control::resignFirstResponder();
  editing_ = false;
  if (auto d = delegate_.lock()) d->textFieldDidEndEditing(self);
  sendActionsForControlEvents(ControlEventEditingDidEnd);
  ns::NotificationCenter::defaultCenter().postNotificationName(UITextFieldTextDidEndEditingNotification, self);
  setNeedsDisplay();
  return true;
}

// A negative inset grows the rect by `kTouchSlop` on every side, so a touch released just outside
// the field still starts editing.
void TextField::endTrackingWithTouch(const TouchRef& touch, const EventRef&) {
  // A tap that ends on the field starts editing.
  if (touch && bounds().insetBy(-kTouchSlop, -kTouchSlop).containsPoint(touch->locationInView(sharedFromThis<View>())))
    becomeFirstResponder();
}

// ---- the keyboard's side ----

bool TextField::replaceRange(ns::Range range, const std::string& text) {
  // Keyboard input is ignored until becomeFirstResponder has set `editing_`.
  if (!editing_) return false;
  std::u16string u = ns::toUTF16(text_);
  // The range is clamped in UTF-16 units in the same way as setSelectedRange, and the delegate
  // sees the clamped range.
  range.location = std::min(range.location, u.size());
  range.length = std::min(range.length, u.size() - range.location);
  auto self = sharedFromThis<TextField>();
  // A delegate refusal leaves both the text and the selection unchanged.
  if (auto d = delegate_.lock(); d && !d->textField(self, range, text)) return false;
  std::u16string inserted = ns::toUTF16(text);
  u.replace(range.location, range.length, inserted);
  text_ = ns::fromUTF16(u);
  // The caret lands just after the inserted units. Replacing {1, 3} in "hello" with "EY" gives
  // "hEYo" with the caret at {3, 0}.
  selection_ = {range.location + inserted.size(), 0};
  textChangedByTyping();
  return true;
}

// Shared by every typed change and by clearText while editing. The view is invalidated first, then
// the EditingChanged actions fire, then the notification is posted.
void TextField::textChangedByTyping() {
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
  setNeedsLayout();
  sendActionsForControlEvents(ControlEventEditingChanged);
  ns::NotificationCenter::defaultCenter().postNotificationName(UITextFieldTextDidChangeNotification,
                                                               sharedFromThis<TextField>());
}

bool TextField::insertText(const std::string& text) {
  if (!editing_) return false;
  // The return key is not text: it goes to the delegate's should-return.
  if (text == "\n") {
    pressReturn();
    return true;
  }
  // Typed text replaces the current selection, or is inserted at the caret when the selection
  // length is 0.
  return replaceRange(selection_, text);
}

bool TextField::deleteBackward() {
  if (!editing_) return false;
  // A non-empty selection is deleted as a whole, not one character at a time.
  if (selection_.length > 0) return replaceRange(selection_, "");
  std::u16string u = ns::toUTF16(text_);
  std::size_t at = std::min(selection_.location, u.size());
  // Deleting at the caret removes one whole character before it: 2 units when that character is a
  // surrogate pair, otherwise 1. At position 0 nothing is removed and the call returns false.
  std::size_t n = lastCharLength(u, at);
  if (n == 0) return false;
  return replaceRange({at - n, n}, "");
}

void TextField::pressReturn() {
  if (!editing_) return;
  auto self = sharedFromThis<TextField>();
  bool go = true;
  // Without a delegate the return key always proceeds.
  if (auto d = delegate_.lock()) go = d->textFieldShouldReturn(self);
  if (!go) return;
  // The registered events are read before the actions are sent, so a target that is added or
  // removed during those actions does not change whether editing ends here.
  bool ends = allControlEvents() & ControlEventEditingDidEndOnExit;
  sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
  // Someone listening for "end on exit" means the return key closes the keyboard.
  if (ends) resignFirstResponder();
}

bool TextField::clearText() {
  auto self = sharedFromThis<TextField>();
  // The delegate is asked even when the text is already empty. Once it agrees, an empty field
  // returns true and sends no change events.
  if (auto d = delegate_.lock(); d && !d->textFieldShouldClear(self)) return false;
  if (text_.empty()) return true;
  text_.clear();
  selection_ = {0, 0};
  // Only a field that is being edited reports the clear as a change. Otherwise the field is just
  // redrawn.
  if (editing_) textChangedByTyping();
  else setNeedsDisplay();
  return true;
}

// ---- layout and drawing ----

bool TextField::sideViewShown(TextFieldViewMode mode) const {
  switch (mode) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::Always: return true;
    case TextFieldViewMode::WhileEditing: return editing_;
    case TextFieldViewMode::UnlessEditing: return !editing_;
  }
  // Reached only by a mode value outside the named cases, which hides the side view.
  return false;
}

bool TextField::clearButtonShown() const {
  // Empty text hides the clear button whatever its mode is.
  if (text_.empty()) return false;
  return sideViewShown(clearButtonMode_);
}

cg::Rect TextField::leftViewRectForBounds(const cg::Rect& b) const {
  if (!leftView_) return cg::Rect();
  cg::Size s = leftView_->frame().size;
  // The left view keeps its own size and is centred vertically at the left edge. With a bounds
  // height of 30 and a view 20 high, its y is 15 - 10 = 5.
  return cg::Rect(b.minX(), b.midY() - s.height / 2, s.width, s.height);
}

cg::Rect TextField::rightViewRectForBounds(const cg::Rect& b) const {
  if (!rightView_) return cg::Rect();
  cg::Size s = rightView_->frame().size;
  return cg::Rect(b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height);
}

cg::Rect TextField::clearButtonRectForBounds(const cg::Rect& b) const {
  // The button is a 19-point square, 7 points in from the right edge, or flush against a visible
  // right view. With bounds 200 wide and no right view, its right edge is at 193 and its x is 174.
  double right = b.maxX() - kSideInset;
  if (rightView_ && sideViewShown(rightViewMode_)) right = rightViewRectForBounds(b).minX();
  return cg::Rect(right - kClearButtonSize, b.midY() - kClearButtonSize / 2, kClearButtonSize, kClearButtonSize);
}

cg::Rect TextField::textRectForBounds(const cg::Rect& b) const {
  // A field with no border draws its text right up to the edges.
  double inset = borderStyle_ == TextBorderStyle::None ? 0 : kSideInset;
  double left = b.minX() + inset, right = b.maxX() - inset;
  // max and min mean that side views and the clear button can only narrow the text area. The width
  // below is floored at 0 when they overlap.
  if (leftView_ && sideViewShown(leftViewMode_)) left = std::max(left, leftViewRectForBounds(b).maxX());
  if (rightView_ && sideViewShown(rightViewMode_)) right = std::min(right, rightViewRectForBounds(b).minX());
  if (clearButtonShown()) right = std::min(right, clearButtonRectForBounds(b).minX());
  return cg::Rect(left, b.minY(), std::max(0.0, right - left), b.size.height);
}

std::string TextField::displayedText() const {
  // The placeholder is returned unmasked even for a secure field, because masking applies only to
  // real text.
  if (text_.empty()) return placeholder_;
  if (!secure_) return text_;
  std::string dots;
  // One bullet is added per UTF-16 unit, so "abc" shows three bullets and a single surrogate-pair
  // character shows two.
  for (std::size_t i = 0, n = ns::utf16Length(text_); i < n; ++i) dots += kBullet;
  return dots;
}

cg::Size TextField::sizeThatFits(cg::Size) const {
  cg::Size s = intrinsicContentSize();
  // The proposed size is ignored. The width never drops below the current bounds width, and the
  // height is always the intrinsic height.
  return {std::max(s.width, bounds().size.width), s.height};
}

cg::Size TextField::intrinsicContentSize() const {
  double lineHeight = ceilToPoint(font_->lineHeight());
  // Vertical padding is 10 for RoundedRect, 0 for None and 8 for the other border styles.
  double pad = borderStyle_ == TextBorderStyle::RoundedRect ? 10 : borderStyle_ == TextBorderStyle::None ? 0 : 8;
  std::string shown = text_.empty() ? placeholder_ : displayedText();
  // A bordered field adds 14 points (7 per side) to the measured text width. The width of each
  // side view is added only while its mode currently shows it.
  double width = ceilToPoint(measureLineWidth(shown, *font_)) + (borderStyle_ == TextBorderStyle::None ? 0 : 2 * kSideInset);
  if (leftView_ && sideViewShown(leftViewMode_)) width += leftView_->frame().size.width;
  if (rightView_ && sideViewShown(rightViewMode_)) width += rightView_->frame().size.width;
  return {width, lineHeight + pad};
}

void TextField::layoutSubviews() {
  Control::layoutSubviews();
  cg::Rect b = bounds();
  // Adds a view when it should be shown and positions it. A hidden view is removed only when this
  // field is its parent.
  auto place = [&](const ViewRef& v, bool shown, const cg::Rect& r) {
    if (!v) return;
    if (shown) {
      if (v->superview().get() != this) addSubview(v);
      v->setFrame(r);
    } else if (v->superview().get() == this) {
      v->removeFromSuperview();
    }
  };
  place(leftView_, sideViewShown(leftViewMode_), leftViewRectForBounds(b));
  place(rightView_, sideViewShown(rightViewMode_), rightViewRectForBounds(b));
}

void TextField::drawRect(const cg::Rect&) {
  cg::Rect b = bounds();
  auto ctx = graphicsGetCurrentContext();
  // A background image replaces the drawn border entirely.
  if (background_) {
    background_->drawInRect(b);
  } else if (ctx && borderStyle_ != TextBorderStyle::None) {
    // RoundedRect strokes light gray with radius 5, and the other bordered styles stroke black
    // with square corners. Insetting by half the line width keeps the 1-point stroke inside the
    // bounds.
    ctx->setStrokeColor(cg::Color::gray(borderStyle_ == TextBorderStyle::RoundedRect ? 0.8 : 0, 1));
    ctx->setLineWidth(1);
    ctx->beginPath();
    ctx->addPath(ca::roundedRectPath(b.insetBy(0.5, 0.5), borderStyle_ == TextBorderStyle::RoundedRect ? 5 : 0));
    ctx->strokePath();
  }
  bool placeholder = text_.empty();
  std::string shown = displayedText();
  // An empty field with no placeholder draws nothing more. The clear button needs non-empty text
  // anyway.
  if (shown.empty()) return;
  cg::Rect r = placeholder ? placeholderRectForBounds(b) : textRectForBounds(b);
  // Text is laid out as one line no wider than the rect, and overflow is truncated at the tail.
  TextLayout l = layoutText(shown, font_, r.size.width, 1, LineBreakMode::TruncatingTail);
  cg::Color c = placeholder ? cg::Color::gray(0.7, 1) : textColor_->CGColor();
  // Natural alignment is drawn as Left.
  TextAlignment a = alignment_ == TextAlignment::Natural ? TextAlignment::Left : alignment_;
  // The laid-out line is centred vertically within the text or placeholder rect.
  drawTextLayout(l, font_, cg::Rect(r.origin.x, r.midY() - l.size.height / 2, r.size.width, l.size.height), c, a);
  // The clear button is drawn as a filled gray circle in its rect.
  if (ctx && clearButtonShown()) {
    cg::Rect cb = clearButtonRectForBounds(b);
    ctx->setFillColor(cg::Color::gray(0.7, 1));
    ctx->beginPath();
    cg::Path p;
    p.addEllipseInRect(cb);
    ctx->addPath(p);
    ctx->fillPath();
  }
}

// Registers the class with the runtime as "UITextField", with "UIControl" as its parent, and maps
// each property name to its getter and setter.
OBJC_REGISTER_NAMED(TextField, "UITextField", "UIControl") {
  detail::accessor(cls, "text", &TextField::text, &TextField::setText);
  detail::accessor(cls, "placeholder", &TextField::placeholder, &TextField::setPlaceholder);
  detail::accessor(cls, "font", &TextField::font, &TextField::setFont);
  detail::accessor(cls, "textColor", &TextField::textColor, &TextField::setTextColor);
  detail::accessor(cls, "textAlignment", &TextField::textAlignment, &TextField::setTextAlignment);
  detail::accessor(cls, "borderStyle", &TextField::borderStyle, &TextField::setBorderStyle);
  detail::accessor(cls, "secureTextEntry", &TextField::isSecureTextEntry, &TextField::setSecureTextEntry);
  detail::accessor(cls, "keyboardType", &TextField::keyboardType, &TextField::setKeyboardType);
  detail::accessor(cls, "returnKeyType", &TextField::returnKeyType, &TextField::setReturnKeyType);
  detail::accessor(cls, "clearButtonMode", &TextField::clearButtonMode, &TextField::setClearButtonMode);
  detail::accessor(cls, "clearsOnBeginEditing", &TextField::clearsOnBeginEditing, &TextField::setClearsOnBeginEditing);
  detail::accessor(cls, "leftViewMode", &TextField::leftViewMode, &TextField::setLeftViewMode);
  detail::accessor(cls, "rightViewMode", &TextField::rightViewMode, &TextField::setRightViewMode);
  detail::accessor(cls, "leftView", &TextField::leftView, &TextField::setLeftView);
  detail::accessor(cls, "rightView", &TextField::rightView, &TextField::setRightView);
  // Only a getter is registered, so the runtime can read this property but cannot set it.
  detail::accessor(cls, "editing", &TextField::isEditing);
  cls.property("attributedPlaceholder", "@\"NSAttributedString\"",
               [](const TextField& t) { return t.attributedPlaceholder(); },
               [](TextField& t, const ns::Value& v) {
                 t.setAttributedPlaceholder(v);
                 // Any value is accepted, since setAttributedPlaceholder handles both strings and
                 // nil.
                 return objc::SetFailure::None;
               });
  // Layout files name the delegate as an outlet to any object that is a text-field delegate.
  cls.property("delegate", "@",
               [](const TextField& t) {
                 // A delegate that is not also an objc::Object is read back as an empty pointer
                 // value.
                 return ns::Value(std::dynamic_pointer_cast<objc::Object>(t.delegate()));
               },
               [](TextField& t, const ns::Value& v) {
                 // A non-nil object that is not a TextFieldDelegate is rejected as WrongKind and
                 // leaves the delegate unchanged. A nil value clears the delegate.
                 auto d = std::dynamic_pointer_cast<TextFieldDelegate>(v.object());
                 if (!d && !v.isNil()) return objc::SetFailure::WrongKind;
                 t.setDelegate(d);
                 return objc::SetFailure::None;
               });
}

}  // namespace ui
