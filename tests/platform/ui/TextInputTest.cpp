// Typing as a person does: a tap focuses the field (its delegate may refuse), every key goes
// through should-change with the UTF-16 range, return asks should-return, the editing events
// and notifications arrive in order, and the emulated keyboard comes and goes with them.
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/automation/UiActions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace {

// Records each delegate call as a string, in order, so a test can compare the whole sequence at
// once. Its three public fields steer the answers it gives.
class RecordingDelegate : public ui::TextFieldDelegate {
 public:
  std::vector<std::string> calls;
  bool allowBegin = true;
  // A negative value means no limit, and every change is allowed.
  int maxLength = -1;  // refuse edits past this many UTF-16 units
  // When true, the return handler resigns the field itself, which is what produces the shouldEnd
  // and didEnd calls in the return check.
  bool returnResigns = true;

  bool textFieldShouldBeginEditing(const ui::TextFieldRef&) override {
    calls.push_back("shouldBegin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(const ui::TextFieldRef&) override { calls.push_back("didBegin"); }
  bool textFieldShouldEndEditing(const ui::TextFieldRef&) override {
    calls.push_back("shouldEnd");
    return true;
  }
  void textFieldDidEndEditing(const ui::TextFieldRef&) override { calls.push_back("didEnd"); }
  bool textField(const ui::TextFieldRef& field, ns::Range range, const std::string& text) override {
    // Entries look like "change location,length 'text'", with the range in UTF-16 units.
    calls.push_back("change " + std::to_string(range.location) + "," + std::to_string(range.length) + " '" + text + "'");
    if (maxLength < 0) return true;
    // Length after the edit is the current length, minus the replaced range, plus the inserted
    // text. Worked: with ten digits, typing one more at 10,0 gives 10-0+1=11, allowed at maxLength
    // 11; the next gives 12 and is refused.
    std::size_t len = ns::utf16Length(field->text()) - range.length + ns::utf16Length(text);
    return static_cast<int>(len) <= maxLength;
  }
  bool textFieldShouldReturn(const ui::TextFieldRef& field) override {
    calls.push_back("shouldReturn");
    if (returnResigns) field->resignFirstResponder();
    // It answers true either way; whether the field leaves editing depends only on the resign call
    // above.
    return true;
  }
};

}  // namespace

// Shows a window whose root view holds the fields under test, and records every keyboard
// notification's name and the userInfo of the last one.
class TextInputTest : public UiTest {
 protected:
  std::shared_ptr<ui::TextField> addField(cg::Rect frame = cg::Rect(20, 100, 200, 30)) {
    auto field = std::make_shared<ui::TextField>(frame);
    root->addSubview(field);
    return field;
  }
  void SetUp() override {
    UiTest::SetUp();
    root = showWindow();
    auto& center = ns::NotificationCenter::defaultCenter();
    // The observers are added before each test body runs, so keyboard show and hide during a test
    // are all captured; the returned tokens are kept for removal.
    for (const char* name : {ui::UIKeyboardWillShowNotification, ui::UIKeyboardDidShowNotification,
                             ui::UIKeyboardWillHideNotification, ui::UIKeyboardDidHideNotification})
      tokens.push_back(center.addObserverForName(name, nullptr, nullptr, [this](const ns::Notification& n) {
        keyboard.push_back(n.name);
        lastKeyboardInfo = n.userInfo;
      }));
  }
  void TearDown() override {
    // The observer blocks capture this fixture, so they are removed before teardown, while the
    // fixture is still alive.
    for (auto& t : tokens) ns::NotificationCenter::defaultCenter().removeObserver(t.get());
    UiTest::TearDown();
  }
  ui::ViewRef root;
  std::vector<std::string> keyboard;
  ns::Dictionary lastKeyboardInfo;
  std::vector<std::shared_ptr<objc::Object>> tokens;
};

TEST_F(TextInputTest, TypingGoesThroughTheDelegateKeyByKey) {
  auto field = addField();
  auto delegate = std::make_shared<RecordingDelegate>();
  field->setDelegate(delegate);
  std::vector<std::string> events;
  field->addHandler([&](const ui::ControlRef&, const ui::EventRef&) { events.push_back("didBegin"); }, ui::ControlEventEditingDidBegin);
  field->addHandler([&](const ui::ControlRef& c, const ui::EventRef&) {
    events.push_back("changed " + std::static_pointer_cast<ui::TextField>(c)->text());
  }, ui::ControlEventEditingChanged);
  field->addHandler([&](const ui::ControlRef&, const ui::EventRef&) { events.push_back("didEnd"); }, ui::ControlEventEditingDidEnd);
  // typeText focuses the field first, so the begin calls come before the first should-change, and
  // each character is asked for separately.
  ASSERT_TRUE(automation::typeText(field, "a\xE4\xB8\xAD"));  // "a中"
  EXPECT_EQ(field->text(), "a\xE4\xB8\xAD");
  // The second character is asked at location 1 because 'a' is one UTF-16 unit.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldBegin", "didBegin", "change 0,0 'a'", "change 1,0 '\xE4\xB8\xAD'"}));
  EXPECT_EQ(events, (std::vector<std::string>{"didBegin", "changed a", "changed a\xE4\xB8\xAD"}));
  // The delete key removes one character (a whole surrogate pair for an emoji).
  automation::typeText(field, "\xF0\x9F\x98\x80");
  delegate->calls.clear();
  automation::deleteBackward(field);
  // Worked: 'a' and the Chinese character take one UTF-16 unit each, so the emoji starts at 2 and
  // its surrogate pair spans 2, replaced by the empty string.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"change 2,2 ''"}));
  EXPECT_EQ(field->text(), "a\xE4\xB8\xAD");
  // Return: the delegate is asked, and resigns the field here.
  delegate->calls.clear();
  automation::typeText(field, "\n");
  // The delegate resigns inside shouldReturn, so the end-editing calls follow within the same
  // return.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldReturn", "shouldEnd", "didEnd"}));
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(events.back(), "didEnd");
}

TEST_F(TextInputTest, TheDelegateCanRefuseFocusAndCharacters) {
  auto field = addField();
  auto delegate = std::make_shared<RecordingDelegate>();
  field->setDelegate(delegate);
  delegate->allowBegin = false;
  // typeText reports false when the delegate refuses to begin, and the field never starts editing.
  EXPECT_FALSE(automation::typeText(field, "x"));
  EXPECT_FALSE(field->isEditing());
  delegate->allowBegin = true;
  delegate->maxLength = 11;  // a phone number field
  // Fifteen digits are typed. Each one past the eleventh is refused by the length check, so only
  // the first eleven stay.
  automation::typeText(field, "138001380001234");
  EXPECT_EQ(field->text(), "13800138000");
  // Programmatic text asks nobody.
  delegate->calls.clear();
  field->setText("x");
  EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(TextInputTest, ReturnWithoutADelegateEndsOnExitOnlyWhenSomeoneListens) {
  auto field = addField();
  automation::typeText(field, "abc\n");
  // With no delegate and no did-end-on-exit handler, return leaves the field focused.
  EXPECT_TRUE(field->isFirstResponder());  // nobody listens: the keyboard stays
  int exits = 0;
  field->addHandler([&](const ui::ControlRef&, const ui::EventRef&) { ++exits; }, ui::ControlEventEditingDidEndOnExit);
  // Now a did-end-on-exit handler exists, so return fires it once and the field resigns.
  automation::pressReturn(field);
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(TextInputTest, TheKeyboardFollowsTheFirstResponder) {
  auto a = addField(cg::Rect(20, 100, 200, 30));
  auto b = addField(cg::Rect(20, 150, 200, 30));
  auto app = ui::Application::sharedApplication();
  ASSERT_TRUE(automation::tap(a));
  EXPECT_TRUE(app->isKeyboardVisible());
  // Only the will-show notification arrives at once. Did-show needs the 0.25 seconds advanced on
  // the clock below.
  EXPECT_EQ(keyboard, (std::vector<std::string>{ui::UIKeyboardWillShowNotification}));
  advance(0.25);
  EXPECT_EQ(keyboard.back(), ui::UIKeyboardDidShowNotification);
  // The end frame's top at 596 plus its 216-point height meets a bottom edge at 812, across the
  // full 375 points.
  EXPECT_EQ(lastKeyboardInfo.objectForKey(ui::UIKeyboardFrameEndUserInfoKey).str(), "{{0, 596}, {375, 216}}");
  EXPECT_EQ(app->keyboardFrame(), cg::Rect(0, 596, 375, 216));
  // Moving between fields keeps the keyboard up.
  keyboard.clear();
  automation::tap(b);
  EXPECT_TRUE(b->isFirstResponder());
  // Focus moves from field to field without any hide or show notification.
  EXPECT_TRUE(keyboard.empty());
  // The keyboard's window is there for whoever looks for it, as on the phone.
  bool found = false;
  // The keyboard window is found by class name among the application's windows, and only counts
  // while it is not hidden.
  for (auto& w : app->windows())
    if (w->className() == "UIRemoteKeyboardWindow" && !w->isHidden()) found = true;
  EXPECT_TRUE(found);
  // endEditing(true) makes the focused field resign, which starts the hide notifications.
  root->endEditing(true);
  EXPECT_EQ(keyboard, (std::vector<std::string>{ui::UIKeyboardWillHideNotification}));
  advance(0.25);
  EXPECT_EQ(keyboard.back(), ui::UIKeyboardDidHideNotification);
  EXPECT_FALSE(app->isKeyboardVisible());
}

TEST_F(TextInputTest, SecureFieldsShowDotsAndPlaceholdersShowWhenEmpty) {
  auto field = addField();
  field->setPlaceholder("\xE8\xAF\xB7\xE8\xBE\x93\xE5\x85\xA5\xE5\xAF\x86\xE7\xA0\x81");
  // An empty field displays its placeholder instead of its text.
  EXPECT_EQ(field->displayedText(), field->placeholder());
  field->setSecureTextEntry(true);
  automation::typeText(field, "pw1");
  EXPECT_EQ(field->text(), "pw1");
  // One dot is displayed per typed character, while text() keeps the real characters.
  EXPECT_EQ(field->displayedText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
}

TEST_F(TextInputTest, TextViewsTypeThroughTheirDelegateToo) {
  // Refuses only the text "!" and records each asked range's location and each change.
  class Delegate : public ui::TextViewDelegate {
   public:
    std::vector<std::string> calls;
    bool textView(const ui::TextViewRef&, ns::Range range, const std::string& text) override {
      calls.push_back(std::to_string(range.location) + ":" + text);
      return text != "!";
    }
    void textViewDidChange(const ui::TextViewRef& v) override { calls.push_back("changed " + v->text()); }
  };
  auto view = std::make_shared<ui::TextView>(cg::Rect(20, 300, 200, 100));
  root->addSubview(view);
  auto delegate = std::make_shared<Delegate>();
  view->setDelegate(delegate);
  ASSERT_TRUE(automation::typeText(view, "a!\nb"));
  EXPECT_EQ(view->text(), "a\nb");
  // Worked: "!" is asked at location 1 and refused, so no changed entry follows it, and the
  // newline is then asked at that same location 1.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"0:a", "changed a", "1:!", "1:\n", "changed a\n", "2:b", "changed a\nb"}));
  view->setEditable(false);
  view->resignFirstResponder();
  // A view that is not editable refuses to become first responder again.
  EXPECT_FALSE(view->becomeFirstResponder());
}
