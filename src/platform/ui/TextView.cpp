/*
 * Holds the view's text, font, colour and a selection counted in UTF-16 units, and turns every
 * edit into the replacement of a UTF-16 range of that text. Editing is possible only between a
 * successful becomeFirstResponder and resignFirstResponder; each asks the delegate first and posts
 * its notification afterwards. insertText and deleteBackward both go through replaceRange, which
 * asks the delegate about the change and then calls changedByTyping to relayout, redraw and
 * announce it. Measuring and drawing use the same width: the bounds' width less the container
 * insets and a padding at each side, word-wrapped with no line limit.
 */
#include "platform/ui/TextView.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Event.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// Taken off twice (left and right) from the usable width in both sizeThatFits and drawRect, and
// added to the drawing x; both must agree, or the drawn text would wrap at another width than the
// one measured.
constexpr double kLinePadding = 5;  // the text container's padding at each side of a line
}

TextView::TextView(const cg::Rect& frame) : ScrollView(frame) {
  font_ = Font::systemFontOfSize(12);
  textColor_ = Color::blackColor();
}

void TextView::setText(const std::string& text) {
  text_ = text;
  attributedText_ = ns::Value();
  // The caret goes to the end of the new text, counted in UTF-16 units like every range in this
  // view.
  selection_ = {ns::utf16Length(text_), 0};
  setNeedsLayout();
  setNeedsDisplay();
}

void TextView::setAttributedText(const ns::Value& v) {
  attributedText_ = v;
  // A string value is taken as the text itself; any other non-nil value gives its "string" entry.
  // A nil value leaves text_ as it was.
  if (v.isString()) text_ = v.str();
  else if (!v.isNil()) text_ = v["string"].str();
  setNeedsLayout();
  setNeedsDisplay();
}

void TextView::setFont(const FontRef& f) {
  // A null font falls back to the 12-point system font, so layout is not handed a null font from
  // here.
  font_ = f ? f : Font::systemFontOfSize(12);
  setNeedsLayout();
  setNeedsDisplay();
}

void TextView::setTextColor(const ColorRef& c) {
  textColor_ = c ? c : Color::blackColor();
  setNeedsDisplay();
}

void TextView::setSelectedRange(ns::Range r) {
  std::size_t len = ns::utf16Length(text_);
  // Clamps the start to the text length, then the length to what remains after it: with 5 units of
  // text, {7, 3} becomes {5, 0} and {2, 9} becomes {2, 3}.
  r.location = std::min(r.location, len);
  r.length = std::min(r.length, len - r.location);
  selection_ = r;
  if (auto d = delegate_.lock()) d->textViewDidChangeSelection(sharedFromThis<TextView>());
}

void TextView::setDelegate(const std::shared_ptr<TextViewDelegate>& d) {
  delegate_ = d;
  ScrollView::setDelegate(d);
}

bool TextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  auto self = sharedFromThis<TextView>();
  // The delegate can refuse before anything changes; the view becomes responder through ScrollView
  // only after that.
  if (auto d = delegate_.lock(); d && !d->textViewShouldBeginEditing(self)) return false;
  if (!ScrollView::becomeFirstResponder()) return false;
  // Typing goes to the key window, so starting to edit in a window that is not key makes it key.
  if (auto w = window(); w && !w->isKeyWindow()) w->makeKeyWindow();
  editing_ = true;
  // Each editing session starts with the caret at the end of the text.
  selection_ = {ns::utf16Length(text_), 0};
  if (auto d = delegate_.lock()) d->textViewDidBeginEditing(self);
  ns::NotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidBeginEditingNotification, self);
  return true;
}

bool TextView::resignFirstResponder() {
  // A view that is not first responder has nothing to end, and that counts as success.
  if (!isFirstResponder()) return true;
  auto self = sharedFromThis<TextView>();
  if (auto d = delegate_.lock(); d && !d->textViewShouldEndEditing(self)) return false;
  ScrollView::resignFirstResponder();
  editing_ = false;
  if (auto d = delegate_.lock()) d->textViewDidEndEditing(self);
  ns::NotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidEndEditingNotification, self);
  return true;
}

void TextView::touchesEnded(const TouchSet& touches, const EventRef& event) {
  // An editable view takes the tap as a request to edit and does not pass it on; a view that is
  // not editable hands it to the scroll view.
  if (editable_) becomeFirstResponder();
  else ScrollView::touchesEnded(touches, event);
}

bool TextView::replaceRange(ns::Range range, const std::string& text) {
  // Edits are refused outside an editing session, before the delegate is asked.
  if (!editing_) return false;
  std::u16string u = ns::toUTF16(text_);
  range.location = std::min(range.location, u.size());
  range.length = std::min(range.length, u.size() - range.location);
  auto self = sharedFromThis<TextView>();
  // The delegate sees the range after clamping, and its refusal leaves text and selection
  // untouched.
  if (auto d = delegate_.lock(); d && !d->textView(self, range, text)) return false;
  std::u16string inserted = ns::toUTF16(text);
  u.replace(range.location, range.length, inserted);
  text_ = ns::fromUTF16(u);
  // The caret lands after the inserted text: replacing {2, 3} of "abcdefg" with "XY" gives
  // "abXYfg" and a caret at 4.
  selection_ = {range.location + inserted.size(), 0};
  changedByTyping();
  return true;
}

void TextView::changedByTyping() {
  setNeedsLayout();
  setNeedsDisplay();
  auto self = sharedFromThis<TextView>();
  if (auto d = delegate_.lock()) d->textViewDidChange(self);
  ns::NotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidChangeNotification, self);
}

// Typing replaces the selected text, or inserts at the caret when the selection's length is 0.
bool TextView::insertText(const std::string& text) { return replaceRange(selection_, text); }

bool TextView::deleteBackward() {
  if (!editing_) return false;
  // With a selection, backspace deletes just the selection.
  if (selection_.length > 0) return replaceRange(selection_, "");
  std::u16string u = ns::toUTF16(text_);
  std::size_t at = std::min(selection_.location, u.size());
  if (at == 0) return false;
  std::size_t n = 1;
  // When the unit before the caret is a low surrogate preceded by a high surrogate, both are
  // removed, so a character outside the basic plane goes whole instead of being split.
  if (at >= 2 && u[at - 1] >= 0xDC00 && u[at - 1] <= 0xDFFF && u[at - 2] >= 0xD800 && u[at - 2] <= 0xDBFF) n = 2;
  return replaceRange({at - n, n}, "");
}

cg::Size TextView::sizeThatFits(cg::Size size) const {
  // A width of 0 or less means the view's current bounds width.
  double width = size.width > 0 ? size.width : bounds().size.width;
  double inner = std::max(1.0, width - containerInset_.left - containerInset_.right - 2 * kLinePadding);
  // Empty text is measured as one space, so an empty view still reports one line's height.
  TextLayout l = layoutText(text_.empty() ? std::string(" ") : text_, font_, inner, 0, LineBreakMode::WordWrapping);
  // The width is returned as asked; the height adds the top and bottom insets and is rounded up to
  // a whole point.
  return {width, ceilToPoint(l.size.height + containerInset_.top + containerInset_.bottom)};
}

void TextView::layoutSubviews() {
  ScrollView::layoutSubviews();
  cg::Size fit = sizeThatFits({bounds().size.width, 0});
  // The scroll content is the fitted text height at the current width, so long text becomes
  // scrollable.
  setContentSize({bounds().size.width, fit.height});
}

void TextView::drawRect(const cg::Rect&) {
  if (text_.empty()) return;
  cg::Rect b = bounds();
  double x = containerInset_.left + kLinePadding;
  double inner = std::max(1.0, b.size.width - containerInset_.left - containerInset_.right - 2 * kLinePadding);
  TextLayout l = layoutText(text_, font_, inner, 0, LineBreakMode::WordWrapping);
  // Natural alignment is drawn as left.
  TextAlignment a = alignment_ == TextAlignment::Natural ? TextAlignment::Left : alignment_;
  // The text block starts at the top inset and at the left inset plus padding, with the same width
  // sizeThatFits measured.
  drawTextLayout(l, font_, cg::Rect(x, containerInset_.top, inner, l.size.height), textColor_->CGColor(), a);
}

// Registers the class with the runtime as UITextView under UIScrollView and exposes these
// properties by key.
OBJC_REGISTER_NAMED(TextView, "UITextView", "UIScrollView") {
  detail::accessor(cls, "text", &TextView::text, &TextView::setText);
  detail::accessor(cls, "font", &TextView::font, &TextView::setFont);
  detail::accessor(cls, "textColor", &TextView::textColor, &TextView::setTextColor);
  detail::accessor(cls, "editable", &TextView::isEditable, &TextView::setEditable);
  detail::accessor(cls, "selectable", &TextView::isSelectable, &TextView::setSelectable);
  detail::accessor(cls, "textAlignment", &TextView::textAlignment, &TextView::setTextAlignment);
}

}  // namespace ui
