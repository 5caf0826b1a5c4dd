// ui::TextView is a scrolling, multi-line text input: like a text field it becomes the first
// responder on a tap and takes typing through its delegate (should-change for each edit, the
// return key inserting a line break), with its own change and editing notifications.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Utf16.h"
#include "platform/ui/Font.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMetrics.h"

namespace ui {

// Declared ahead so the delegate's methods can take a TextViewRef.
class TextView;
using TextViewRef = std::shared_ptr<TextView>;

// Posted with the text view as object: begin from becomeFirstResponder, change from
// changedByTyping and end from resignFirstResponder.
inline constexpr const char* UITextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* UITextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* UITextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

// Every method has a default that allows the request or does nothing, so a delegate overrides only
// what it needs. The view holds it weakly.
class TextViewDelegate : public ScrollViewDelegate {
 public:
  // Returning false keeps the view from becoming first responder.
  virtual bool textViewShouldBeginEditing(const TextViewRef& textView) { return true; }
  // Returning false keeps the view first responder and editing.
  virtual bool textViewShouldEndEditing(const TextViewRef& textView) { return true; }
  virtual void textViewDidBeginEditing(const TextViewRef& textView) {}
  virtual void textViewDidEndEditing(const TextViewRef& textView) {}
  // shouldChangeTextInRange:replacementText: (UTF-16 range).
  virtual bool textView(const TextViewRef& textView, ns::Range range, const std::string& text) { return true; }
  virtual void textViewDidChange(const TextViewRef& textView) {}
  // Called from setSelectedRange once the range has been clamped to the text.
  virtual void textViewDidChangeSelection(const TextViewRef& textView) {}
};

class TextView : public ScrollView {
 public:
  OBJC_CLASS(TextView)
  TextView() : TextView(cg::Rect()) {}
  explicit TextView(const cg::Rect& frame);

  const std::string& text() const { return text_; }
  void setText(const std::string& text);
  // The value last given to setAttributedText; setText clears it.
  const ns::Value& attributedText() const { return attributedText_; }
  void setAttributedText(const ns::Value& v);
  FontRef font() const { return font_; }
  void setFont(const FontRef& f);
  ColorRef textColor() const { return textColor_; }
  void setTextColor(const ColorRef& c);
  TextAlignment textAlignment() const { return alignment_; }
  // Alignment affects drawing only, so only a redraw is asked for.
  void setTextAlignment(TextAlignment a) { alignment_ = a; setNeedsDisplay(); }
  bool isEditable() const { return editable_; }
  // Feeds canBecomeFirstResponder; changing it does not end an editing session that is already
  // running.
  void setEditable(bool e) { editable_ = e; }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool s) { selectable_ = s; }
  EdgeInsets textContainerInset() const { return containerInset_; }
  // The insets change the measured height, so layout runs again to update the content size.
  void setTextContainerInset(const EdgeInsets& e) { containerInset_ = e; setNeedsLayout(); }
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType k) { keyboardType_ = k; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType r) { returnKeyType_ = r; }
  // Location and length in UTF-16 units.
  ns::Range selectedRange() const { return selection_; }
  void setSelectedRange(ns::Range r);

  // Null once the delegate has been released.
  std::shared_ptr<TextViewDelegate> textViewDelegate() const { return delegate_.lock(); }
  // The same object also becomes the scroll view's delegate.
  void setDelegate(const std::shared_ptr<TextViewDelegate>& d);

  // True between a successful becomeFirstResponder and resignFirstResponder; replaceRange refuses
  // edits while false.
  bool isEditing() const { return editing_; }
  bool insertText(const std::string& text);
  bool deleteBackward();
  bool replaceRange(ns::Range range, const std::string& text);

  // A view that is not editable, or ignores interaction, cannot take the keyboard.
  bool canBecomeFirstResponder() const override { return editable_ && isUserInteractionEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool showsKeyboard() const override { return true; }

  cg::Size sizeThatFits(cg::Size size) const override;
  void layoutSubviews() override;
  void drawRect(const cg::Rect& rect) override;
  void touchesEnded(const TouchSet& touches, const EventRef& event) override;

 private:
  void changedByTyping();
  // The text as UTF-8; edits convert it to UTF-16 and back.
  std::string text_;
  ns::Value attributedText_;
  FontRef font_;
  ColorRef textColor_;
  TextAlignment alignment_ = TextAlignment::Natural;
  bool editable_ = true, selectable_ = true, editing_ = false;
  EdgeInsets containerInset_{8, 0, 8, 0};
  KeyboardType keyboardType_ = KeyboardType::Default;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  // Kept inside the text by the clamps in setSelectedRange and replaceRange.
  ns::Range selection_{0, 0};
  // Weak, so the view does not keep its delegate alive.
  std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace ui
