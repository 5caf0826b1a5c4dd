// Time on the manual clock and gestures from injected touches: animations change model values
// at once, are recorded, and complete after their duration (or early, not finished, when their
// layer animations are removed); delayed performs run and are cancelled by target; tap, pan and
// long-press recognisers turn touches into gestures and keep the touched views out of them.
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/automation/UiActions.h"
#include "platform/ui/Action.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/PerformSelector.h"
#include "platform/ui/TouchSynthesizer.h"

namespace {

// Target object for the delayed-perform test. It records each selector that runs on it, with the
// argument if there is one.
class Countdown : public objc::Object {
 public:
  OBJC_CLASS(Countdown)
  std::vector<std::string> calls;
  void tick() { calls.push_back("tick"); }
  void show(const ns::Value& v) { calls.push_back("show " + v.str()); }
};
OBJC_REGISTER(Countdown, NSObject) {}
// Maps the selector names to member functions, so a perform request naming "tick" or "show:" can
// be dispatched to them.
UI_METHODS(Countdown) {
  methods.add("tick", &Countdown::tick);
  methods.add("show:", &Countdown::show);
}

// Records touches that reach it.
class TouchLog : public ui::View {
 public:
  using ui::View::View;
  // Phases are appended in arrival order, so tests can check which touches reached the view and
  // how the sequence ended.
  std::vector<std::string> phases;
  void touchesBegan(const ui::TouchSet&, const ui::EventRef&) override { phases.push_back("began"); }
  void touchesMoved(const ui::TouchSet&, const ui::EventRef&) override { phases.push_back("moved"); }
  void touchesEnded(const ui::TouchSet&, const ui::EventRef&) override { phases.push_back("ended"); }
  void touchesCancelled(const ui::TouchSet&, const ui::EventRef&) override { phases.push_back("cancelled"); }
};

}  // namespace

class TimeAndGestureTest : public UiTest {};

TEST_F(TimeAndGestureTest, AnimationsSetValuesAtOnceAndCompleteAfterTheirDuration) {
  auto root = showWindow();
  auto v = std::make_shared<ui::View>(cg::Rect(0, 0, 100, 100));
  root->addSubview(v);
  std::vector<bool> done;
  // Duration 0.5 with delay 0.3, so the completion is due 0.8 seconds after the call.
  ui::View::animateWithDuration(0.5, 0.3, ui::ViewAnimationOptionCurveLinear,
                                [&] {
                                  v->setAlpha(0);
                                  v->setCenter({200, 200});
                                },
                                [&](bool finished) { done.push_back(finished); });
  // Model values change as soon as the animation block runs, before any time passes on the clock.
  EXPECT_EQ(v->alpha(), 0);
  EXPECT_EQ(v->center(), (cg::Point{200, 200}));
  auto records = ui::View::recordedAnimations();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->duration, 0.5);
  EXPECT_EQ(records[0]->delay, 0.3);
  ASSERT_EQ(records[0]->changes.size(), 2u);
  EXPECT_EQ(records[0]->changes[0].key, "alpha");
  // The recorded from-value is the alpha before the block ran, 1 for a new view.
  EXPECT_EQ(std::get<double>(records[0]->changes[0].from), 1);
  EXPECT_EQ(std::get<double>(records[0]->changes[0].to), 0);
  EXPECT_EQ(std::get<cg::Point>(records[0]->changes[1].to), (cg::Point{200, 200}));
  // The alpha change is added to the layer under the "opacity" key.
  EXPECT_TRUE(v->layer()->animationForKey("opacity"));
  // 0.79 is short of 0.5 + 0.3 = 0.8, so nothing completes yet; the further 0.01 reaches it.
  advance(0.79);
  EXPECT_TRUE(done.empty());
  advance(0.01);
  EXPECT_EQ(done, (std::vector<bool>{true}));
  EXPECT_TRUE(records[0]->completed);
  // The layer animation is removed once it completes.
  EXPECT_FALSE(v->layer()->animationForKey("opacity"));
}

TEST_F(TimeAndGestureTest, RemovingTheAnimationsEndsTheBlockNotFinished) {
  auto v = std::make_shared<ui::View>(cg::Rect(0, 0, 10, 10));
  std::vector<bool> done;
  ui::View::animateWithDuration(2.0, [&] { v->setAlpha(0.5); }, [&](bool f) { done.push_back(f); });
  // A second animation of the same property runs beside the first.
  ui::View::animateWithDuration(1.0, [&] { v->setAlpha(1); }, [&](bool f) { done.push_back(f); });
  // Both animations of alpha stay on the layer as two separate keys.
  EXPECT_EQ(v->layer()->animationKeys().size(), 2u);
  v->layer()->removeAllAnimations();
  // The completions with false come on the next turn of the run loop, hence the pump before
  // checking.
  pump();
  EXPECT_EQ(done, (std::vector<bool>{false, false}));
  advance(3);
  // Advancing past both durations calls no completion a second time.
  EXPECT_EQ(done.size(), 2u);  // never twice
  // Nothing to animate: the completion follows on the next turn, finished.
  ui::View::animateWithDuration(5, [] {}, [&](bool f) { done.push_back(f); });
  pump();
  EXPECT_EQ(done.back(), true);
  ui::View::performWithoutAnimation([&] {
    ui::View::animateWithDuration(1, [&] { v->setAlpha(0.2); }, nullptr);
  });
  // Inside performWithoutAnimation the alpha change is applied but adds no layer animation.
  EXPECT_TRUE(v->layer()->animationKeys().empty());
}

TEST_F(TimeAndGestureTest, SpringAnimationsKeepTheirParameters) {
  auto v = std::make_shared<ui::View>(cg::Rect(0, 0, 300, 310));
  v->setTransform(cg::AffineTransform::makeTranslation(0, -600));
  bool completed = false;
  // Arguments: duration 0.5, delay 0, spring damping 0.6, initial velocity 0.8, options 0.
  ui::View::animateWithDuration(0.5, 0, 0.6, 0.8, 0, [&] { v->setTransform(cg::AffineTransform::identity()); },
                                [&](bool) { completed = true; });
  auto r = ui::View::recordedAnimations().back();
  EXPECT_EQ(r->springDamping, 0.6);
  EXPECT_EQ(r->springVelocity, 0.8);
  // The recorded from-value is the translation set before the animation block ran.
  EXPECT_EQ(std::get<cg::AffineTransform>(r->changes[0].from), cg::AffineTransform::makeTranslation(0, -600));
  EXPECT_TRUE(v->transform().isIdentity());
  // The spring completes at its plain duration of 0.5 seconds on the clock.
  advance(0.5);
  EXPECT_TRUE(completed);
}

TEST_F(TimeAndGestureTest, DelayedPerformsRunOnTheClockAndCancelByTarget) {
  auto c = std::make_shared<Countdown>();
  ui::performSelectorAfterDelay(c, "tick", {}, 1.5);
  ui::performSelectorAfterDelay(c, "show:", ns::Value("a"), 1.0);
  ui::performSelectorAfterDelay(c, "show:", ns::Value("b"), 1.0);
  EXPECT_EQ(ui::pendingPerformRequests(c.get()), 3u);
  // Cancelling with an argument removes only the request with a matching argument; the "b" request
  // for the same selector stays.
  ui::cancelPreviousPerformRequestsWithTarget(c.get(), "show:", ns::Value("a"));
  // At 1.0 seconds only "show b" runs; the tick at 1.5 is still pending.
  advance(1.0);
  EXPECT_EQ(c->calls, (std::vector<std::string>{"show b"}));
  // Cancelling by target alone removes every remaining request, including the tick.
  ui::cancelPreviousPerformRequestsWithTarget(c.get());
  advance(1.0);
  EXPECT_EQ(c->calls, (std::vector<std::string>{"show b"}));
  EXPECT_EQ(ui::pendingPerformRequests(c.get()), 0u);
  // The target is kept alive until its perform runs.
  std::weak_ptr<Countdown> weak;
  {
    auto temp = std::make_shared<Countdown>();
    weak = temp;
    // After this scope the pending request holds the only reference to temp. It is released once
    // the perform runs, as the expiry check below shows.
    ui::performSelectorAfterDelay(temp, "tick", {}, 0.2);
  }
  EXPECT_FALSE(weak.expired());
  advance(0.2);
  EXPECT_TRUE(weak.expired());
}

TEST_F(TimeAndGestureTest, TapAndPanRecognisersShareTouchesAsThePlatformDoes) {
  auto root = showWindow();
  auto view = std::make_shared<TouchLog>(cg::Rect(0, 0, 375, 812));
  root->addSubview(view);
  std::vector<std::string> seen;
  auto tap = std::make_shared<ui::TapGestureRecognizer>();
  // The handler records the recogniser's state as its integer value.
  tap->addHandler([&](ui::GestureRecognizer& g) { seen.push_back("tap " + std::to_string(static_cast<int>(g.state()))); });
  auto pan = std::make_shared<ui::PanGestureRecognizer>();
  cg::Point lastTranslation;
  pan->addHandler([&](ui::GestureRecognizer& g) {
    seen.push_back("pan " + std::to_string(static_cast<int>(g.state())));
    lastTranslation = pan->translationInView(view);
  });
  // Touches are held back from the view until the pan either fails or recognises.
  pan->setDelaysTouchesBegan(true);
  view->addGestureRecognizer(tap);
  view->addGestureRecognizer(pan);

  // A tap: the pan fails, the delayed touches reach the view, then the tap takes them back.
  automation::tapAt(view, {100, 100});
  EXPECT_EQ(seen, (std::vector<std::string>{"tap 3"}));
  EXPECT_EQ(view->phases, (std::vector<std::string>{}));

  // A drag: the tap fails once the finger moves, the pan begins past 10 points and follows.
  seen.clear();
  // A drag from (100,100) to (100,300) in 4 steps.
  automation::drag(view, {100, 100}, {100, 300}, 4);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), "pan 1");
  EXPECT_EQ(seen.back(), "pan 3");
  // The final translation is the end point minus the start: (0, 300-100).
  EXPECT_EQ(lastTranslation, (cg::Point{0, 200}));
  EXPECT_TRUE(view->phases.empty());  // held back, then taken by the pan
  // After failing during the drag, the tap recogniser is back in Possible, ready for the next
  // touch.
  EXPECT_EQ(tap->state(), ui::GestureRecognizerState::Possible);  // ready again
}

TEST_F(TimeAndGestureTest, RecognisersCancelTheViewsTouchesWhenTheyRecognise) {
  auto root = showWindow();
  auto view = std::make_shared<TouchLog>(cg::Rect(0, 0, 375, 812));
  root->addSubview(view);
  auto pan = std::make_shared<ui::PanGestureRecognizer>();
  view->addGestureRecognizer(pan);
  // A pan cancels the view's touches by default once it recognises, so the view sees began first
  // and cancelled last.
  automation::drag(view, {50, 50}, {50, 150}, 5);
  ASSERT_GE(view->phases.size(), 2u);
  EXPECT_EQ(view->phases.front(), "began");
  EXPECT_EQ(view->phases.back(), "cancelled");
  // With cancelsTouchesInView off, the view keeps getting them.
  view->phases.clear();
  pan->setCancelsTouchesInView(false);
  automation::drag(view, {50, 50}, {50, 150}, 5);
  EXPECT_EQ(view->phases.back(), "ended");
}

TEST_F(TimeAndGestureTest, RecognisersWaitForThoseTheyRequireToFail) {
  auto root = showWindow();
  std::vector<std::string> seen;
  auto doubleTap = std::make_shared<ui::TapGestureRecognizer>();
  doubleTap->numberOfTapsRequired = 2;
  doubleTap->addHandler([&](ui::GestureRecognizer&) { seen.push_back("double"); });
  auto singleTap = std::make_shared<ui::TapGestureRecognizer>();
  singleTap->addHandler([&](ui::GestureRecognizer&) { seen.push_back("single"); });
  // The single tap cannot report until the double tap has failed.
  singleTap->requireGestureRecognizerToFail(doubleTap);
  root->addGestureRecognizer(doubleTap);
  root->addGestureRecognizer(singleTap);
  automation::tapAt(root, {100, 100});
  EXPECT_TRUE(seen.empty());  // the double tap might still come
  // After 0.35 seconds with no second tap, the double tap fails and the single tap reports.
  advance(0.35);
  EXPECT_EQ(seen, (std::vector<std::string>{"single"}));
  seen.clear();
  automation::tapAt(root, {100, 100});
  // A second tap 0.1 seconds later completes the double tap. The single tap never reports, even a
  // second later.
  advance(0.1);
  automation::tapAt(root, {100, 100});
  EXPECT_EQ(seen, (std::vector<std::string>{"double"}));
  advance(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"double"}));
}

TEST_F(TimeAndGestureTest, LongPressBeginsAfterItsDurationOnTheClock) {
  auto root = showWindow();
  std::vector<int> states;
  auto press = std::make_shared<ui::LongPressGestureRecognizer>();
  press->addHandler([&](ui::GestureRecognizer& g) { states.push_back(static_cast<int>(g.state())); });
  root->addGestureRecognizer(press);
  auto touch = ui::TouchSynthesizer::begin({100, 100});
  // 0.4 seconds is not yet the press duration; the further 0.1 reaches it and the handler gets its
  // first state.
  advance(0.4);
  EXPECT_TRUE(states.empty());
  advance(0.1);
  EXPECT_EQ(states, (std::vector<int>{1}));
  ui::TouchSynthesizer::end(touch);
  // Lifting the finger gives the handler one more state after the begin.
  EXPECT_EQ(states, (std::vector<int>{1, 3}));
}

TEST_F(TimeAndGestureTest, AFingerLiftsWhereItIsOnTheScreenWhenItsWindowMovedUnderIt) {
  // A small window that follows the finger, as a floating control does while it is dragged.
  auto floating = std::make_shared<ui::Window>(cg::Rect(0, 100, 50, 50));
  floating->setHidden(false);
  std::vector<cg::Point> seen;  // the finger in screen points, measured in a full-screen window
  showWindow();
  // The floating window is placed one level above the full-screen window, so the finger starting
  // at (25,125) hits it.
  floating->setWindowLevel(window->windowLevel() + 1);
  auto pan = std::make_shared<ui::PanGestureRecognizer>();
  pan->addHandler([&](ui::GestureRecognizer& r) {
    cg::Point p = r.locationInView(window);
    seen.push_back(p);
    // The window is moved under the finger on each change, so the finger's position inside the
    // floating window keeps shifting.
    if (r.state() == ui::GestureRecognizerState::Changed) floating->setCenter(p);
  });
  floating->addGestureRecognizer(pan);
  auto finger = ui::TouchSynthesizer::begin({25, 125});
  ASSERT_TRUE(finger);
  // The last move puts the finger at (25 + 20*4, 125 + 10*4) = (105, 165).
  for (int i = 1; i <= 4; ++i) ui::TouchSynthesizer::move(finger, {25 + 20.0 * i, 125 + 10.0 * i});
  ui::TouchSynthesizer::end(finger);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(floating->center(), (cg::Point{105, 165}));
  // Locations are read in the full-screen window, so they stay screen points however far the
  // floating window has moved.
  EXPECT_EQ(seen.back(), (cg::Point{105, 165}));  // ended where the finger is, not where the window was
  EXPECT_EQ(finger->locationInView(window), (cg::Point{105, 165}));
  floating->setHidden(true);
}
