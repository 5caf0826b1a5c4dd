// Controls driven by touches as a person's: target-action by control event (to named methods
// of registered classes, or up the responder chain), tracking inside and outside, disabled
// controls, per-state button looks, and the button layout the SDK's spacing helpers rely on.
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/automation/UiActions.h"
#include "platform/core/Log.h"
#include "platform/ui/Action.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TouchSynthesizer.h"

namespace {

// A screen that receives actions by name, as layout files and the SDK's code connect them.
class ActionTarget : public ui::View {
 public:
  OBJC_CLASS(ActionTarget)
  using ui::View::View;
  ActionTarget() : ActionTarget(cg::Rect()) {}
  // Each received action appends its name here in arrival order, so a test can compare the whole
  // sequence in one expectation and see both which actions ran and in what order.
  std::vector<std::string> calls;
  void tapped() { calls.push_back("tapped"); }
  // Records the sender's current title, or an empty string when it has none, so "pressed:OK" shows
  // that the button itself came through as the sender.
  void pressed(const std::shared_ptr<ui::Button>& sender) { calls.push_back("pressed:" + sender->currentTitle().value_or("")); }
  void touched(const objc::ObjectRef& sender, const std::shared_ptr<ui::Event>& event) {
    // Records only whether an event object came with the action; the sender argument is not
    // checked here.
    calls.push_back(std::string("touched:forEvent:") + (event ? " event" : " none"));
  }
  void chained() { calls.push_back("chained"); }
};
OBJC_REGISTER(ActionTarget, UIView) {}
// The names given here are the strings that addTarget uses below, trailing colons included; an
// action name with no entry here is one no target answers.
UI_METHODS(ActionTarget) {
  methods.add("tapped", &ActionTarget::tapped);
  methods.add("pressed:", &ActionTarget::pressed);
  methods.add("touched:forEvent:", &ActionTarget::touched);
  methods.add("chained", &ActionTarget::chained);
}

}  // namespace

class ControlTest : public UiTest {};

TEST_F(ControlTest, TapsSendTheActionsOfEachEventInOrder) {
  auto root = showWindow();
  auto target = std::make_shared<ActionTarget>(root->bounds());
  root->addSubview(target);
  auto button = std::make_shared<ui::Button>(cg::Rect(20, 20, 100, 40));
  button->setTitle("OK", ui::ControlStateNormal);
  target->addSubview(button);
  // Two actions go on touch up inside and one on touch down. The expected calls show the
  // touch-down action first, then the touch-up-inside actions in the order they were added.
  button->addTarget(target, "tapped", ui::ControlEventTouchUpInside);
  button->addTarget(target, "pressed:", ui::ControlEventTouchUpInside);
  button->addTarget(target, "touched:forEvent:", ui::ControlEventTouchDown);
  std::vector<std::string> handled;
  // The handler's calls go to a separate list, so its order relative to the target's named actions
  // is not checked.
  button->addHandler([&](const ui::ControlRef&, const ui::EventRef&) { handled.push_back("block"); }, ui::ControlEventTouchUpInside);
  ASSERT_TRUE(automation::tap(button));
  EXPECT_EQ(target->calls, (std::vector<std::string>{"touched:forEvent: event", "tapped", "pressed:OK"}));
  EXPECT_EQ(handled, (std::vector<std::string>{"block"}));
  // Lists only this event's actions, in the order they were added; "touched:forEvent:" is absent
  // because it is registered under touch down.
  EXPECT_EQ(button->actionsForTarget(target.get(), ui::ControlEventTouchUpInside),
            (std::vector<std::string>{"tapped", "pressed:"}));
  // Removing one name leaves the target's other actions for the same event in place.
  button->removeTarget(target.get(), "tapped", ui::ControlEventTouchUpInside);
  target->calls.clear();
  automation::tap(button);
  EXPECT_EQ(target->calls, (std::vector<std::string>{"touched:forEvent: event", "pressed:OK"}));
  // A target that is gone is not called; nothing breaks.
  auto gone = std::make_shared<ActionTarget>(cg::Rect());
  button->addTarget(gone, "tapped", ui::ControlEventTouchUpInside);
  // Drops the test's only reference to the target after registering it, before the tap below.
  gone.reset();
  EXPECT_TRUE(automation::tap(button));
}

TEST_F(ControlTest, ActionsWithoutATargetGoUpTheResponderChain) {
  auto root = showWindow();
  auto target = std::make_shared<ActionTarget>(root->bounds());
  root->addSubview(target);
  auto button = std::make_shared<ui::Button>(cg::Rect(20, 20, 100, 40));
  target->addSubview(button);
  // With no target, the action is looked up starting from the button; its superview, target, has
  // "chained" in its methods table.
  button->addTarget(nullptr, "chained", ui::ControlEventTouchUpInside);
  automation::tap(button);
  EXPECT_EQ(target->calls, (std::vector<std::string>{"chained"}));
  // Nobody answers: logged, not fatal.
  button->addTarget(nullptr, "nobodyHasThis", ui::ControlEventTouchUpInside);
  // The tap still reports success even though no responder has this name.
  EXPECT_TRUE(automation::tap(button));
}

TEST_F(ControlTest, TrackingFollowsTheFingerInAndOut) {
  auto root = showWindow();
  auto button = std::make_shared<ui::Button>(cg::Rect(100, 100, 80, 40));
  root->addSubview(button);
  std::vector<std::string> seen;
  auto note = [&](const char* name) {
    return [&seen, name](const ui::ControlRef& c, const ui::EventRef&) {
      seen.push_back(std::string(name) + (c->isHighlighted() ? "+h" : ""));
    };
  };
  button->addHandler(note("down"), ui::ControlEventTouchDown);
  button->addHandler(note("exit"), ui::ControlEventTouchDragExit);
  button->addHandler(note("enter"), ui::ControlEventTouchDragEnter);
  button->addHandler(note("upInside"), ui::ControlEventTouchUpInside);
  button->addHandler(note("upOutside"), ui::ControlEventTouchUpOutside);
  // Converts the button's own centre, (40, 20) in an 80 x 40 frame, to screen coordinates.
  cg::Point start = ui::TouchSynthesizer::screenPoint(button, {40, 20});
  auto touch = ui::TouchSynthesizer::begin(start);
  // 70 points of slack round the control still count as inside.
  ui::TouchSynthesizer::move(touch, {start.x, start.y + 80});
  ui::TouchSynthesizer::move(touch, {start.x, start.y + 200});
  ui::TouchSynthesizer::move(touch, {start.x, start.y + 10});
  ui::TouchSynthesizer::move(touch, {start.x, start.y + 300});
  ui::TouchSynthesizer::end(touch);
  // Each entry carries "+h" when the control is highlighted at the moment its handler runs, so
  // highlighting is on at down and enter and already off at exit.
  EXPECT_EQ(seen, (std::vector<std::string>{"down+h", "exit", "enter+h", "exit", "upOutside"}));
  EXPECT_FALSE(button->isHighlighted());
}

TEST_F(ControlTest, DisabledControlsLetTouchesThroughAndSendNothing) {
  auto root = showWindow();
  int behind = 0, pressed = 0;
  // A full-size button behind everything, so a touch that passes through the disabled one lands on
  // a control that counts it.
  auto backdrop = std::make_shared<ui::Button>(root->bounds());
  backdrop->addHandler([&](const ui::ControlRef&, const ui::EventRef&) { ++behind; }, ui::ControlEventTouchUpInside);
  root->addSubview(backdrop);
  auto button = std::make_shared<ui::Button>(cg::Rect(50, 50, 80, 40));
  button->addHandler([&](const ui::ControlRef&, const ui::EventRef&) { ++pressed; }, ui::ControlEventTouchUpInside);
  root->addSubview(button);
  button->setEnabled(false);
  // Reports false because the touch was not delivered to the button.
  EXPECT_FALSE(automation::tap(button));  // the finger lands on what is behind it
  // (90, 70) in the backdrop's coordinates is the centre of the disabled button (50 + 40, 50 +
  // 20), so the same spot reaches what is behind it.
  automation::tapAt(backdrop, {90, 70});
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(behind, 1);
  button->setEnabled(true);
  EXPECT_TRUE(automation::tap(button));
  EXPECT_EQ(pressed, 1);
}

TEST_F(ControlTest, ButtonLooksFallBackToNormalAndFollowTheState) {
  auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
  b->setTitle("normal", ui::ControlStateNormal);
  b->setTitle("selected", ui::ControlStateSelected);
  b->setTitleColor(ui::Color::colorWithRed(1, 0, 0, 1), ui::ControlStateNormal);
  EXPECT_EQ(b->currentTitle(), "normal");
  // No title was set for highlighted, so the normal title is returned.
  EXPECT_EQ(b->titleForState(ui::ControlStateHighlighted), "normal");
  b->setSelected(true);
  EXPECT_EQ(b->currentTitle(), "selected");
  // The combined state has no title of its own and resolves to the selected one, not to the normal
  // one.
  EXPECT_EQ(b->titleForState(ui::ControlStateSelected | ui::ControlStateHighlighted), "selected");
  EXPECT_EQ(b->titleLabel()->text(), "selected");
  // A colour was set only for normal, and selected falls back to it.
  EXPECT_TRUE(b->titleColorForState(ui::ControlStateSelected)->isEqual(*ui::Color::colorWithRed(1, 0, 0, 1)));
  b->setEnabled(false);
  // State is a bit set: disabling adds its bit while selected stays set.
  EXPECT_EQ(b->state(), ui::ControlStateSelected | ui::ControlStateDisabled);
  // Without any title or image a button still has a size to tap.
  EXPECT_EQ(ui::Button::buttonWithType(ui::ButtonType::Custom)->sizeThatFits({0, 0}), (cg::Size{30, 34}));
  // A system button's title takes the tint.
  auto system = ui::Button::buttonWithType(ui::ButtonType::System);
  system->setTitle("tint", ui::ControlStateNormal);
  EXPECT_TRUE(system->currentTitleColor()->isEqual(*ui::defaultTintColor()));
}

TEST_F(ControlTest, ImageAndTitleInsetsMoveThemLikeThePlatform) {
  // A 20 x 20 image and a title side by side, centred; insets shift each by half their
  // difference, which is how the "image above title" helper stacks them.
  ui::graphicsBeginImageContextWithOptions({20, 20}, false, 1);
  auto image = ui::graphicsGetImageFromCurrentImageContext();
  ui::graphicsEndImageContext();
  auto b = std::make_shared<ui::Button>(cg::Rect(0, 0, 200, 100));
  b->setImage(image, ui::ControlStateNormal);
  b->setTitle("Title", ui::ControlStateNormal);
  b->layoutIfNeeded();
  cg::Rect img = b->imageView()->frame(), title = b->titleLabel()->frame();
  // W and H are the image's size; w and h are the title's size, which depends on the text.
  double W = img.size.width, H = img.size.height, w = title.size.width, h = title.size.height;
  EXPECT_EQ(img.maxX(), title.minX());
  // With a title 40 wide, for example, the image starts at (200 - 20 - 40) / 2 = 70.
  EXPECT_NEAR(img.minX(), (200 - W - w) / 2, 1e-9);
  double s = 5 / 2.0;
  // The insets, read as top, left, bottom, right, shift the image up by (h + s) / 2 and right by w
  // / 2. Its midX goes from 100 - w/2 to 100.
  b->setImageEdgeInsets({-h - s, 0, 0, -w});
  // These insets shift the title left by W / 2 and down by (H + s) / 2. Its midX goes from 100 +
  // W/2 to 100.
  b->setTitleEdgeInsets({0, -W, -H - s, 0});
  b->layoutIfNeeded();
  cg::Rect img2 = b->imageView()->frame(), title2 = b->titleLabel()->frame();
  EXPECT_NEAR(img2.midX(), 100, 1e-9);
  EXPECT_NEAR(title2.midX(), 100, 1e-9);
  // Stacked, image on top, half the spacing apart (each inset moves its element by half).
  EXPECT_NEAR(title2.minY() - img2.maxY(), s, 1e-9);
  EXPECT_NEAR(img2.midY(), 50 - (h + s) / 2, 1e-9);
  EXPECT_NEAR(title2.midY(), 50 + (H + s) / 2, 1e-9);
}

TEST_F(ControlTest, AControlKeepsSingleTapsFromRecognisersBehindIt) {
  auto root = showWindow();
  int taps = 0, presses = 0;
  auto tapRecognizer = std::make_shared<ui::TapGestureRecognizer>();
  tapRecognizer->addHandler([&](ui::GestureRecognizer& g) {
    // Counts only recognitions that reached Ended, not any other state change the handler is
    // called with.
    if (g.state() == ui::GestureRecognizerState::Ended) ++taps;
  });
  root->addGestureRecognizer(tapRecognizer);
  auto button = std::make_shared<ui::Button>(cg::Rect(50, 50, 80, 40));
  button->addHandler([&](const ui::ControlRef&, const ui::EventRef&) { ++presses; }, ui::ControlEventTouchUpInside);
  root->addSubview(button);
  automation::tap(button);
  EXPECT_EQ(presses, 1);
  // The tap is taken by the button, and the root's recogniser does not end.
  EXPECT_EQ(taps, 0);
  // (300, 600) in root coordinates lies well away from the button's 50–130 x 50–90 frame.
  automation::tapAt(root, {300, 600});
  EXPECT_EQ(taps, 1);
}
