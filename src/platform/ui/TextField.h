// ui::TextField is a one-line text input: a tap makes it the first responder (asking its
// delegate), the emulated keyboard then types into it through the same delegate checks a
// person's typing meets (should-change for every insertion or deletion, should-return for the
// return key), with the editing control events and notifications on the way. Secure fields show
// dots; a placeholder shows while the text is empty.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Utf16.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextMetrics.h"

namespace ui {

class TextField;
using TextFieldRef = std::shared_ptr<TextField>;

inline constexpr const char* UITextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };
enum class KeyboardType {
  Default = 0, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad,
  Twitter, WebSearch, ASCIICapableNumberPad,
};
enum class ReturnKeyType { Default = 0, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall, Continue };
enum class TextAutocapitalizationType { None = 0, Words, Sentences, AllCharacters };
enum class TextAutocorrectionType { Default = 0, No, Yes };

// The text field's delegate. Unimplemented answers are yes.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(const TextFieldRef& textField) { return true; }
  virtual void textFieldDidBeginEditing(const TextFieldRef& textField) {}
  virtual bool textFieldShouldEndEditing(const TextFieldRef& textField) { return true; }
  virtual void textFieldDidEndEditing(const TextFieldRef& textField) {}
  // shouldChangeCharactersInRange:replacementString: (the range in UTF-16 units).
  virtual bool textField(const TextFieldRef& textField, ns::Range range, const std::string& replacement) { return true; }
  virtual bool textFieldShouldClear(const TextFieldRef& textField) { return true; }
  virtual bool textFieldShouldReturn(const TextFieldRef& textField) { return true; }
};

class TextField : public Control {
 public:
  OBJC_CLASS(TextField)
  TextField() : TextField(cg::Rect()) {}
  explicit TextField(const cg::Rect& frame);

  // ---- content ----
  const std::string& text() const { return text_; }
  // Programmatic change: no delegate question, no editing events.
  void setText(const std::string& text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(const std::string& placeholder);
  const ns::Value& attributedPlaceholder() const { return attributedPlaceholder_; }
  void setAttributedPlaceholder(const ns::Value& value);
  FontRef font() const { return font_; }
  void setFont(const FontRef& font);
  ColorRef textColor() const { return textColor_; }
  void setTextColor(const ColorRef& color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) { alignment_ = a; setNeedsDisplay(); }
  // Caret and selection, in UTF-16 units.
  ns::Range selectedRange() const { return selection_; }
  void setSelectedRange(ns::Range range);

  // ---- looks and keyboard ----
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle s) { borderStyle_ = s; setNeedsDisplay(); }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s) { secure_ = s; setNeedsDisplay(); }
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType k) { keyboardType_ = k; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType r) { returnKeyType_ = r; }
  TextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
  void setAutocapitalizationType(TextAutocapitalizationType t) { autocapitalization_ = t; }
  TextAutocorrectionType autocorrectionType() const { return autocorrection_; }
  void setAutocorrectionType(TextAutocorrectionType t) { autocorrection_ = t; }
  bool enablesReturnKeyAutomatically() const { return enablesReturnKey_; }
  void setEnablesReturnKeyAutomatically(bool e) { enablesReturnKey_ = e; }
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode m) { clearButtonMode_ = m; setNeedsLayout(); }
  bool clearsOnBeginEditing() const { return clearsOnBegin_; }
  void setClearsOnBeginEditing(bool c) { clearsOnBegin_ = c; }
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool a) { adjustsFontSize_ = a; }
  double minimumFontSize() const { return minimumFontSize_; }
  void setMinimumFontSize(double s) { minimumFontSize_ = s; }
  ViewRef leftView() const { return leftView_; }
  void setLeftView(const ViewRef& v);
  TextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(TextFieldViewMode m) { leftViewMode_ = m; setNeedsLayout(); }
  ViewRef rightView() const { return rightView_; }
  void setRightView(const ViewRef& v);
  TextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(TextFieldViewMode m) { rightViewMode_ = m; setNeedsLayout(); }
  ImageRef background() const { return background_; }
  void setBackground(const ImageRef& image) { background_ = image; setNeedsDisplay(); }
  ViewRef inputView() const { return inputView_; }
  void setInputView(const ViewRef& v) { inputView_ = v; }
  ViewRef inputAccessoryView() const { return inputAccessoryView_; }
  void setInputAccessoryView(const ViewRef& v) { inputAccessoryView_ = v; }

  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<TextFieldDelegate>& d) { delegate_ = d; }

  bool isEditing() const { return editing_; }

  // ---- the keyboard's side ----
  // Types text at the caret (replacing the selection), asking the delegate. False when refused
  // or when the field is not being edited.
  bool insertText(const std::string& text);
  // The delete key: removes the selection or the character before the caret.
  bool deleteBackward();
  // Replaces a UTF-16 range as typing does (delegate asked, events sent).
  bool replaceRange(ns::Range range, const std::string& text);
  // The return key: asks the delegate and sends "did end on exit".
  void pressReturn();
  // The clear button.
  bool clearText();

  // ---- responder ----
  bool canBecomeFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool showsKeyboard() const override { return true; }

  // ---- layout ----
  virtual cg::Rect borderRectForBounds(const cg::Rect& bounds) const { return bounds; }
  virtual cg::Rect textRectForBounds(const cg::Rect& bounds) const;
  virtual cg::Rect placeholderRectForBounds(const cg::Rect& bounds) const { return textRectForBounds(bounds); }
  virtual cg::Rect editingRectForBounds(const cg::Rect& bounds) const { return textRectForBounds(bounds); }
  virtual cg::Rect clearButtonRectForBounds(const cg::Rect& bounds) const;
  virtual cg::Rect leftViewRectForBounds(const cg::Rect& bounds) const;
  virtual cg::Rect rightViewRectForBounds(const cg::Rect& bounds) const;
  // What the field shows: the text (dots when secure) or the placeholder.
  std::string displayedText() const;

  cg::Size sizeThatFits(cg::Size size) const override;
  cg::Size intrinsicContentSize() const override;
  void layoutSubviews() override;
  void drawRect(const cg::Rect& rect) override;
  void endTrackingWithTouch(const TouchRef& touch, const EventRef& event) override;

 private:
  bool sideViewShown(TextFieldViewMode mode) const;
  bool clearButtonShown() const;
  void textChangedByTyping();

  std::string text_;
  std::string placeholder_;
  ns::Value attributedPlaceholder_;
  FontRef font_;
  ColorRef textColor_;
  TextAlignment alignment_ = TextAlignment::Natural;
  ns::Range selection_{0, 0};
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  bool secure_ = false;
  KeyboardType keyboardType_ = KeyboardType::Default;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  TextAutocapitalizationType autocapitalization_ = TextAutocapitalizationType::Sentences;
  TextAutocorrectionType autocorrection_ = TextAutocorrectionType::Default;
  bool enablesReturnKey_ = false;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
  bool clearsOnBegin_ = false;
  bool adjustsFontSize_ = false;
  double minimumFontSize_ = 0;
  ViewRef leftView_, rightView_;
  TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never, rightViewMode_ = TextFieldViewMode::Never;
  ImageRef background_;
  ViewRef inputView_, inputAccessoryView_;
  std::weak_ptr<TextFieldDelegate> delegate_;
  bool editing_ = false;
};

}  // namespace ui
