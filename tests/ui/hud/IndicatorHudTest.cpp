// The indicator HUD over a host view: showing and hiding with grace and minimum-show times on the
// manual clock, the fade and zoom animations, completion and delegate, modes and progress,
// colours, the constraint layout of the bezel, and the older operations.
#include <atomic>
#include <cmath>

#include "HudTestSupport.h"
#include "platform/foundation/Progress.h"
#include "platform/ui/Action.h"
#include "platform/ui/RuntimeSupport.h"
#include "ui/hud/HudActivityIndicatorView.h"
#include "ui/hud/HudAppearance.h"
#include "ui/hud/sd_QVBarProgressView.h"
#include "ui/hud/sd_QVProgressHUD.h"
#include "ui/hud/sd_QVRoundProgressView.h"

namespace {

// Keeps every HUD handed to hudWasHidden, in order, so a test can count the delegate calls and
// check which HUD was reported; the vector holds strong references, so each recorded HUD lives at
// least as long as the recorder.
class HiddenRecorder : public sd_QVProgressHUDDelegate {
 public:
  void hudWasHidden(const std::shared_ptr<sd_QVProgressHUD>& hud) override { hidden.push_back(hud); }
  std::vector<std::shared_ptr<sd_QVProgressHUD>> hidden;
};

// A screen object whose method the older execute-while-showing operation calls by name.
class TaskTarget : public objc::Object {
 public:
  OBJC_CLASS(TaskTarget)
  std::atomic<bool> ran{false};
  // Starts true so that a task that never ran, or ran on the main thread, fails the
  // EXPECT_FALSE(onMain) checks; the flags are atomic because work runs off the main thread while
  // the test thread polls them.
  std::atomic<bool> onMain{true};
  std::string argument;
  void work(const std::string& value) {
    argument = value;
    onMain = ns::RunLoop::isMainThread();
    // Stored last: a test that loads ran as true also sees the argument and onMain written before
    // it, since the atomic store orders the plain string write ahead of it.
    ran = true;
  }
};
OBJC_REGISTER(TaskTarget, NSObject) {}
// The "work:" name listed here is the one the selector test near the end of the file passes to
// showWhileExecuting, with "payload" as the argument.
UI_METHODS(TaskTarget) { methods.add("work:", &TaskTarget::work); }

// The transform a recorded animation block gave the bezel: {from, to}.
std::optional<std::pair<cg::AffineTransform, cg::AffineTransform>> bezelTransformChange(const ui::ViewRef& bezel) {
  // Scans every recorded animation block; a later matching change overwrites an earlier one, so
  // the last transform change of this bezel wins, and nullopt means no block touched its
  // transform.
  std::optional<std::pair<cg::AffineTransform, cg::AffineTransform>> found;
  for (auto& record : ui::View::recordedAnimations())
    for (auto& change : record->changes)
      if (change.view.lock() == bezel && change.key == "transform")
        found = std::pair(std::get<cg::AffineTransform>(change.from), std::get<cg::AffineTransform>(change.to));
  return found;
}

// A third of a point plus a tiny epsilon, so a frame off by exactly one 3x pixel still passes
// EXPECT_NEAR despite floating-point rounding.
constexpr double kPixel = 1.0 / 3 + 1e-9;  // layout rounds to the 3x screen's pixels

}  // namespace

class IndicatorHudTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    root = showWindow();
    // Appearance colours are cleared in both set-up and tear-down, so a colour set on a proxy,
    // like the green bar colour in the colour test, cannot leak into the next test.
    HudAppearance::reset();
  }
  void TearDown() override {
    HudAppearance::reset();
    HudTest::TearDown();
  }
  // A HUD over the root view, not shown yet, removed when hidden.
  std::shared_ptr<sd_QVProgressHUD> addHud() {
    // Not shown yet: alpha stays 0 until showAnimated, which the grace-time tests read; removal on
    // hide lets a test detect the end of a hide by superview() becoming null.
    auto hud = sd_QVProgressHUD::initWithView(root);
    hud->setRemoveFromSuperViewOnHide(true);
    root->addSubview(hud);
    return hud;
  }
  std::shared_ptr<ui::View> root;
};

TEST_F(IndicatorHudTest, ShownOverAViewAndHiddenWithItsAnimationAndCallbacks) {
  auto hud = sd_QVProgressHUD::showHUDAddedTo(root, true);
  // What the pay center does with it.
  hud->backgroundView()->setStyle(sd_QVBackgroundStyleSolidColor);
  hud->backgroundView()->setColor(ui::Color::colorWithWhite(0, 0.1));
  EXPECT_EQ(hud->superview(), root);
  EXPECT_EQ(hud->frame(), root->bounds());
  EXPECT_TRUE(hud->removeFromSuperViewOnHide());
  EXPECT_EQ(hud->alpha(), 1);
  EXPECT_EQ(hud->bezelView()->alpha(), 1);
  EXPECT_EQ(hud->backgroundView()->alpha(), 1);
  EXPECT_TRUE(hud->showStarted());
  EXPECT_TRUE(hud->backgroundView()->backgroundColor()->isEqual(*ui::Color::colorWithWhite(0, 0.1)));
  EXPECT_FALSE(hud->backgroundView()->effectView());
  EXPECT_EQ(sd_QVProgressHUD::HUDForView(root), hud);

  // The show is a spring animation of 0.3 s, damping 1, from the current state.
  auto records = ui::View::recordedAnimations();
  ASSERT_FALSE(records.empty());
  // The show was the last animation block recorded; its 0.3 s matches the hide duration timed
  // below.
  EXPECT_EQ(records.back()->duration, 0.3);
  EXPECT_EQ(records.back()->springDamping, 1.0);
  EXPECT_EQ(records.back()->springVelocity, 0.0);
  EXPECT_EQ(records.back()->options, ui::ViewAnimationOptionBeginFromCurrentState);

  auto delegate = std::make_shared<HiddenRecorder>();
  hud->setDelegate(delegate);
  int completions = 0;
  hud->setCompletionBlock([&] { ++completions; });
  // hasFinished and HUDForView change at once, before the 0.3 s animation ends; only the removal,
  // the completion block and the delegate wait for it.
  hud->hideAnimated(true);
  EXPECT_TRUE(hud->hasFinished());
  EXPECT_EQ(sd_QVProgressHUD::HUDForView(root), nullptr);
  // 0.29 then 0.01 pins the removal to exactly 0.3 s after the hide.
  advance(0.29);
  EXPECT_EQ(hud->superview(), root);
  advance(0.01);
  EXPECT_FALSE(hud->superview());
  EXPECT_EQ(hud->alpha(), 0);
  EXPECT_FALSE(hud->showStarted());
  EXPECT_EQ(completions, 1);
  ASSERT_EQ(delegate->hidden.size(), 1u);
  EXPECT_EQ(delegate->hidden[0], hud);
}

TEST_F(IndicatorHudTest, AHideDuringTheGraceTimeMeansTheHudNeverShows) {
  auto hud = addHud();
  hud->setGraceTime(0.5);
  int completions = 0;
  hud->setCompletionBlock([&] { ++completions; });
  // With a grace time the show only starts a timer; the HUD stays at alpha 0 until the timer
  // fires.
  hud->showAnimated(true);
  EXPECT_TRUE(hud->graceTimer());
  advance(0.2);
  EXPECT_EQ(hud->alpha(), 0);
  // A hide while the grace timer runs finishes at once: the completion runs without any clock
  // advance and the HUD is removed, and the timer never shows it later.
  hud->hideAnimated(true);
  EXPECT_EQ(completions, 1);  // done at once
  EXPECT_FALSE(hud->superview());
  advance(1);
  EXPECT_EQ(hud->alpha(), 0);
  EXPECT_EQ(hud->bezelView()->alpha(), 0);
  EXPECT_FALSE(hud->showStarted());

  // Without a hide it shows when the grace time is over.
  auto later = addHud();
  later->setGraceTime(0.5);
  later->showAnimated(false);
  // The later HUD appears exactly when the grace time ends: still alpha 0 at 0.49 s, 1 at 0.5 s.
  advance(0.49);
  EXPECT_EQ(later->alpha(), 0);
  advance(0.01);
  EXPECT_EQ(later->alpha(), 1);
  EXPECT_EQ(later->bezelView()->alpha(), 1);
}

TEST_F(IndicatorHudTest, AnEarlyHideWaitsForTheMinimumShowTime) {
  auto hud = addHud();
  hud->setMinShowTime(1.0);
  hud->showAnimated(true);
  advance(0.3);
  // Shown at 0 and hidden at 0.3 with a 1.0 s minimum, the hide is held for the remaining 0.7 s by
  // the min-show timer.
  hud->hideAnimated(true);
  EXPECT_TRUE(hud->minShowTimer());
  advance(0.69);
  EXPECT_EQ(hud->superview(), root);
  EXPECT_EQ(hud->bezelView()->alpha(), 1);
  // Cleared so that the check below sees only the block of the hide that starts when the timer
  // fires.
  ui::View::clearRecordedAnimations();
  advance(0.01);
  EXPECT_EQ(hud->bezelView()->alpha(), 0);  // the hide animation has begun
  EXPECT_FALSE(ui::View::recordedAnimations().empty());
  // The held hide then runs its own 0.3 s animation before the removal.
  advance(0.3);
  EXPECT_FALSE(hud->superview());

  // A show while it waits keeps it up.
  auto kept = addHud();
  kept->setMinShowTime(1.0);
  kept->showAnimated(false);
  advance(0.3);
  // A show right after the held hide cancels it: two seconds later the HUD is still attached and
  // opaque.
  kept->hideAnimated(false);
  kept->showAnimated(false);
  advance(2);
  EXPECT_EQ(kept->superview(), root);
  EXPECT_EQ(kept->alpha(), 1);
}

TEST_F(IndicatorHudTest, AnimationTypesZoomAndFade) {
  cg::AffineTransform identity, half = cg::AffineTransform::makeScale(0.5, 0.5),
                                oneAndHalf = cg::AffineTransform::makeScale(1.5, 1.5);
  // Each case gives the bezel's starting transform for a show (animated to identity) and its end
  // transform for a hide: Zoom shrinks both ways, ZoomOut starts at 1.5 and ends at 0.5, ZoomIn
  // the reverse.
  struct Case {
    sd_QVProgressHUDAnimation type;
    cg::AffineTransform showFrom, hideTo;
  } cases[] = {
      {sd_QVProgressHUDAnimationZoom, half, half},
      {sd_QVProgressHUDAnimationZoomOut, oneAndHalf, half},
      {sd_QVProgressHUDAnimationZoomIn, half, oneAndHalf},
  };
  for (auto& c : cases) {
    auto hud = addHud();
    hud->setAnimationType(c.type);
    // Cleared before each show and each hide, so bezelTransformChange finds only that one call's
    // change.
    ui::View::clearRecordedAnimations();
    hud->showAnimated(true);
    auto shown = bezelTransformChange(hud->bezelView());
    ASSERT_TRUE(shown) << c.type;
    EXPECT_EQ(shown->first, c.showFrom) << c.type;
    EXPECT_EQ(shown->second, identity) << c.type;
    // The show is left to finish before the hide, so the hide starts from a fully shown bezel.
    advance(0.3);
    ui::View::clearRecordedAnimations();
    hud->hideAnimated(true);
    auto hidden = bezelTransformChange(hud->bezelView());
    ASSERT_TRUE(hidden) << c.type;
    EXPECT_EQ(hidden->second, c.hideTo) << c.type;
    advance(0.3);
    EXPECT_FALSE(hud->superview());
  }

  // Fading leaves the transform alone; a second show while visible applies no start scale.
  auto hud = addHud();
  ui::View::clearRecordedAnimations();
  hud->showAnimated(true);
  EXPECT_FALSE(bezelTransformChange(hud->bezelView()));
  advance(0.3);
  // Switching to ZoomIn while the HUD is already visible: the second show applies no 0.5 start
  // scale and the bezel stays at identity.
  hud->setAnimationType(sd_QVProgressHUDAnimationZoomIn);
  ui::View::clearRecordedAnimations();
  hud->showAnimated(true);
  EXPECT_FALSE(bezelTransformChange(hud->bezelView()));
  EXPECT_EQ(hud->bezelView()->transform(), identity);
}

TEST_F(IndicatorHudTest, AShowDuringTheHideAnimationEndsThatHideButKeepsTheHud) {
  auto hud = addHud();
  auto delegate = std::make_shared<HiddenRecorder>();
  hud->setDelegate(delegate);
  int completions = 0;
  hud->setCompletionBlock([&] { ++completions; });
  hud->showAnimated(true);
  advance(0.3);
  hud->hideAnimated(true);
  advance(0.1);
  // The show comes 0.1 s into a 0.3 s hide animation.
  hud->showAnimated(true);
  // The cut-short hide still reports (on the next turn), but the HUD stays attached and visible.
  settle();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(delegate->hidden.size(), 1u);
  advance(1);
  EXPECT_EQ(hud->superview(), root);
  EXPECT_EQ(hud->alpha(), 1);
  EXPECT_EQ(hud->bezelView()->alpha(), 1);
  EXPECT_FALSE(hud->hasFinished());
}

TEST_F(IndicatorHudTest, DelayedHidesAndFindingHudsInAView) {
  auto hud = sd_QVProgressHUD::showHUDAddedTo(root, false);
  // A delay of 2 s with no animation: still attached at 1.9 s, removed at 2.0 s.
  hud->hideAnimated(false, 2);
  advance(1.9);
  EXPECT_EQ(hud->superview(), root);
  advance(0.1);
  EXPECT_FALSE(hud->superview());

  // A show cancels a pending delayed hide.
  auto kept = sd_QVProgressHUD::showHUDAddedTo(root, false);
  kept->hideAnimated(false, 1);
  // Showing again drops the pending delayed hide's timer, so the 1 s hide never fires.
  kept->showAnimated(false);
  EXPECT_FALSE(kept->hideDelayTimer());
  advance(2);
  EXPECT_EQ(kept->superview(), root);

  // HUDForView skips finishing HUDs; hideHUDForView answers whether it found one.
  auto back = kept;
  auto front = sd_QVProgressHUD::showHUDAddedTo(root, false);
  // With two HUDs in root, HUDForView returns front, the later one; once front is hiding it is
  // skipped and back is returned.
  EXPECT_EQ(sd_QVProgressHUD::HUDForView(root), front);
  front->hideAnimated(true);
  EXPECT_EQ(sd_QVProgressHUD::HUDForView(root), back);
  // The non-animated hide removes back at once; the second call finds only the finishing front and
  // answers false, and front leaves 0.3 s later.
  EXPECT_TRUE(sd_QVProgressHUD::hideHUDForView(root, false));
  EXPECT_FALSE(back->superview());
  EXPECT_FALSE(sd_QVProgressHUD::hideHUDForView(root, false));
  advance(0.3);
  EXPECT_FALSE(front->superview());
}

TEST_F(IndicatorHudTest, ModesChooseTheIndicator) {
  // The default mode gives an animating large white activity indicator placed in the bezel.
  auto hud = sd_QVProgressHUD::showHUDAddedTo(root, false);
  auto spinner = std::dynamic_pointer_cast<HudActivityIndicatorView>(hud->indicator());
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_EQ(spinner->activityIndicatorViewStyle(), HudActivityIndicatorViewStyle::WhiteLarge);
  EXPECT_EQ(spinner->superview(), hud->bezelView());
  hud->setMode(sd_QVProgressHUDModeIndeterminate);
  // Setting the mode the HUD already has keeps the same spinner instance.
  EXPECT_EQ(hud->indicator(), spinner);

  hud->setProgress(0.4f);
  hud->setMode(sd_QVProgressHUDModeDeterminateHorizontalBar);
  auto bar = std::dynamic_pointer_cast<sd_QVBarProgressView>(hud->indicator());
  ASSERT_TRUE(bar);
  EXPECT_FALSE(spinner->superview());
  // The progress set before the mode change is copied into the new bar.
  EXPECT_FLOAT_EQ(bar->progress(), 0.4f);  // a new indicator takes the current progress
  hud->updateIndicators();
  // updateIndicators in the bar mode always makes a fresh bar and removes the old one.
  EXPECT_NE(hud->indicator(), bar);  // bars are never reused
  EXPECT_FALSE(bar->superview());

  hud->setMode(sd_QVProgressHUDModeAnnularDeterminate);
  auto ring = std::dynamic_pointer_cast<sd_QVRoundProgressView>(hud->indicator());
  ASSERT_TRUE(ring);
  EXPECT_TRUE(ring->annular());
  hud->setMode(sd_QVProgressHUDModeDeterminate);
  EXPECT_EQ(hud->indicator(), ring);
  // Moving from the annular mode to the plain determinate mode reuses the ring view, and it keeps
  // drawing as a ring.
  EXPECT_TRUE(ring->annular());  // the pie mode keeps the ring drawing
  hud->setProgress(0.7f);
  EXPECT_FLOAT_EQ(ring->progress(), 0.7f);

  auto custom = std::make_shared<ui::View>(cg::Rect(0, 0, 30, 30));
  hud->setCustomView(custom);
  // A custom view set in another mode is stored but not shown; the custom mode installs it, and a
  // later setCustomView swaps the bezel's indicator.
  EXPECT_EQ(hud->indicator(), ring);  // only used in the custom mode
  hud->setMode(sd_QVProgressHUDModeCustomView);
  EXPECT_EQ(hud->indicator(), custom);
  EXPECT_EQ(custom->superview(), hud->bezelView());
  auto other = std::make_shared<ui::View>(cg::Rect(0, 0, 20, 20));
  hud->setCustomView(other);
  EXPECT_EQ(hud->indicator(), other);
  EXPECT_FALSE(custom->superview());

  hud->setMode(sd_QVProgressHUDModeText);
  // The text mode has no indicator and removes the custom view from the bezel.
  EXPECT_FALSE(hud->indicator());
  EXPECT_FALSE(other->superview());
}

TEST_F(IndicatorHudTest, AProgressObjectDrivesTheIndicatorWhileShown) {
  auto hud = addHud();
  hud->setMode(sd_QVProgressHUDModeAnnularDeterminate);
  auto progress = ns::Progress::progressWithTotalUnitCount(10);
  progress->setCompletedUnitCount(3);
  // Attaching a progress object creates a display link that copies fractionCompleted into the HUD
  // each frame.
  hud->setProgressObject(progress);
  ASSERT_TRUE(hud->progressObjectDisplayLink());
  hud->showAnimated(false);
  // Just over one frame (1/60 s plus an epsilon) so that at least one frame is delivered: 3 of 10
  // units gives 0.3.
  advance(1.0 / 60 + 1e-6);
  EXPECT_FLOAT_EQ(hud->progress(), 0.3f);
  auto ring = std::dynamic_pointer_cast<sd_QVRoundProgressView>(hud->indicator());
  EXPECT_FLOAT_EQ(ring->progress(), 0.3f);
  progress->setCompletedUnitCount(8);
  advance(1.0 / 60);
  EXPECT_FLOAT_EQ(ring->progress(), 0.8f);

  auto link = hud->progressObjectDisplayLink();
  hud->hideAnimated(false);
  // Hiding drops and invalidates the link, so the later 10 of 10 never reaches the ring, which
  // stays at 0.8.
  EXPECT_FALSE(hud->progressObjectDisplayLink());
  EXPECT_FALSE(link->isValid());
  progress->setCompletedUnitCount(10);
  advance(1);
  EXPECT_FLOAT_EQ(ring->progress(), 0.8f);
}

TEST_F(IndicatorHudTest, ContentColourAndWhatOverridesIt) {
  auto hud = sd_QVProgressHUD::showHUDAddedTo(root, false);
  // The default content colour, black at alpha 0.7, is applied to both labels, the button title
  // and the spinner.
  ui::ColorRef defaultColour = ui::Color::colorWithWhite(0, static_cast<float>(0.7));
  EXPECT_TRUE(hud->contentColor()->isEqual(*defaultColour));
  EXPECT_TRUE(hud->label()->textColor()->isEqual(*defaultColour));
  EXPECT_TRUE(hud->detailsLabel()->textColor()->isEqual(*defaultColour));
  EXPECT_TRUE(hud->button()->titleColorForState(ui::ControlStateNormal)->isEqual(*defaultColour));
  EXPECT_TRUE(std::dynamic_pointer_cast<HudActivityIndicatorView>(hud->indicator())->color()->isEqual(*defaultColour));

  auto red = ui::Color::colorWithRed(1, 0, 0, 1);
  hud->setContentColor(red);
  EXPECT_TRUE(hud->label()->textColor()->isEqual(*red));
  // The content colour also becomes the button's border colour, compared as the same CGColor.
  EXPECT_TRUE(hud->button()->layer()->borderColor() == red->CGColor());
  hud->setMode(sd_QVProgressHUDModeDeterminate);
  auto round = std::dynamic_pointer_cast<sd_QVRoundProgressView>(hud->indicator());
  EXPECT_TRUE(round->progressTintColor()->isEqual(*red));
  // A round progress view takes the content colour for its progress and the same colour at alpha
  // 0.1 for its background.
  EXPECT_TRUE(round->backgroundTintColor()->isEqual(*red->colorWithAlphaComponent(0.1)));

  // The older indicator colour is preferred for the indicator only.
  auto blue = ui::Color::colorWithRed(0, 0, 1, 1);
  // The activity indicator colour is used for the indicator only; the labels keep the red content
  // colour.
  hud->setActivityIndicatorColor(blue);
  hud->setMode(sd_QVProgressHUDModeIndeterminate);
  EXPECT_TRUE(std::dynamic_pointer_cast<HudActivityIndicatorView>(hud->indicator())->color()->isEqual(*blue));
  EXPECT_TRUE(hud->label()->textColor()->isEqual(*red));

  // A colour on the indicator's appearance proxy wins over both.
  auto green = ui::Color::colorWithRed(0, 1, 0, 1);
  // A colour set through the appearance proxy of the bar inside the HUD class wins for
  // progressColor, while the bar's lineColor still takes the blue indicator colour.
  HudAppearance::setColor("sd_QVBarProgressView", "sd_QVProgressHUD", "progressColor", green);
  hud->setMode(sd_QVProgressHUDModeDeterminateHorizontalBar);
  auto bar = std::dynamic_pointer_cast<sd_QVBarProgressView>(hud->indicator());
  EXPECT_TRUE(bar->progressColor()->isEqual(*green));
  EXPECT_TRUE(bar->lineColor()->isEqual(*blue));
}

TEST_F(IndicatorHudTest, BackgroundViewsKeepTheirStyleAndColour) {
  auto hud = sd_QVProgressHUD::showHUDAddedTo(root, false);
  // The bezel blurs under white 0.8 at 0.6.
  auto bezel = hud->bezelView();
  // By default the bezel is a blurred view under white 0.8 at alpha 0.6, with a 5 point corner
  // radius and clipping.
  EXPECT_EQ(bezel->style(), sd_QVBackgroundStyleBlur);
  ASSERT_TRUE(bezel->effectView());
  EXPECT_EQ(bezel->effectView()->superview(), bezel);
  EXPECT_TRUE(bezel->color()->isEqual(*ui::Color::colorWithWhite(static_cast<float>(0.8), static_cast<float>(0.6))));
  EXPECT_EQ(bezel->layer()->cornerRadius(), 5);
  EXPECT_TRUE(bezel->clipsToBounds());
  bezel->setStyle(sd_QVBackgroundStyleSolidColor);
  EXPECT_FALSE(bezel->effectView());

  // An equal colour changes nothing; a new one repaints.
  auto first = ui::Color::colorWithWhite(0, 0.1);
  hud->backgroundView()->setColor(first);
  hud->backgroundView()->setColor(ui::Color::colorWithWhite(0, 0.1));
  // Setting an equal colour keeps the first colour object itself, compared by pointer here; only a
  // different colour repaints the background.
  EXPECT_EQ(hud->backgroundView()->color(), first);
  hud->backgroundView()->setColor(ui::Color::colorWithWhite(1, 0.5));
  EXPECT_TRUE(hud->backgroundView()->backgroundColor()->isEqual(*ui::Color::colorWithWhite(1, 0.5)));

  // The tilt effect follows its switch.
  EXPECT_EQ(bezel->motionEffects().size(), 1u);
  hud->setDefaultMotionEffectsEnabled(false);
  EXPECT_TRUE(bezel->motionEffects().empty());
}

// ---- layout ----

class IndicatorHudLayoutTest : public IndicatorHudTest {
 protected:
  // Shown without animation so no timing is involved; layoutIfNeeded runs the constraint layout
  // once after configuring, so the frames can be read right away.
  std::shared_ptr<sd_QVProgressHUD> layoutHud(const std::function<void(sd_QVProgressHUD&)>& configure) {
    auto hud = sd_QVProgressHUD::showHUDAddedTo(root, false);
    configure(*hud);
    hud->layoutIfNeeded();
    return hud;
  }
  // Each of the four components may differ by up to one 3x pixel.
  static void expectRect(const cg::Rect& actual, const cg::Rect& expected, const char* what) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, kPixel) << what;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, kPixel) << what;
    EXPECT_NEAR(actual.size.width, expected.size.width, kPixel) << what;
    EXPECT_NEAR(actual.size.height, expected.size.height, kPixel) << what;
  }
};

TEST_F(IndicatorHudLayoutTest, ALabelAloneSitsInTheMiddleOfItsBezel) {
  auto hud = layoutHud([](sd_QVProgressHUD& h) {
    h.setMode(sd_QVProgressHUDModeText);
    h.setLabelText("支付请求中");
  });
  cg::Size label = hud->label()->intrinsicContentSize();
  cg::Rect bezel = hud->bezelView()->frame();
  cg::Point centre{root->bounds().midX(), root->bounds().midY()};
  // Worked example: a 100×20 label gives a 140×60 bezel, 20 points of margin on each side, with
  // its origin 70 left of and 30 above the root's centre.
  expectRect(bezel, cg::Rect(centre.x - (label.width + 40) / 2, centre.y - (label.height + 40) / 2, label.width + 40,
                             label.height + 40),
             "bezel");
  // The empty details label and the button without actions add nothing.
  expectRect(hud->label()->frame(), cg::Rect(20, 20, label.width, label.height), "label");
  EXPECT_EQ(hud->detailsLabel()->frame().size.height, 0);
  EXPECT_EQ(hud->button()->frame().size.height, 0);
  EXPECT_NEAR(hud->topSpacer()->frame().size.height, 20, kPixel);
  EXPECT_NEAR(hud->bottomSpacer()->frame().size.height, 20, kPixel);
  // A single visible item needs no gaps, so every padding constraint is 0.
  for (auto& padding : hud->paddingConstraints()) EXPECT_EQ(padding->constant(), 0);
  EXPECT_EQ(hud->size(), bezel.size);
}

TEST_F(IndicatorHudLayoutTest, VisibleItemsAreFourPointsApart) {
  auto hud = layoutHud([](sd_QVProgressHUD& h) { h.setLabelText("Loading"); });
  cg::Size label = hud->label()->intrinsicContentSize();
  cg::Rect indicator = hud->indicator()->frame();
  EXPECT_EQ(indicator.size, (cg::Size{37, 37}));
  EXPECT_NEAR(indicator.origin.y, 20, kPixel);
  EXPECT_NEAR(hud->label()->frame().origin.y, indicator.maxY() + 4, kPixel);
  // The bezel is as wide as the wider of the 37 point indicator and the label, plus 40; a 60×17
  // label gives 100 wide and 20+37+4+17+20 = 98 high.
  double width = std::max(37.0, label.width) + 40;
  expectRect(hud->bezelView()->bounds(), cg::Rect(0, 0, width, 20 + 37 + 4 + label.height + 20), "bezel");
  EXPECT_NEAR(indicator.midX(), width / 2, kPixel);

  // An empty label between the indicator and a details text: one gap of 4.
  auto details = layoutHud([](sd_QVProgressHUD& h) { h.setDetailsLabelText("请勿关闭"); });
  EXPECT_NEAR(details->detailsLabel()->frame().origin.y, details->indicator()->frame().maxY() + 4, kPixel);
  // The empty label collapses to height 0, so only one 4 point gap separates the indicator from
  // the details label.
  EXPECT_EQ(details->label()->frame().size.height, 0);

  // A button with an action takes its place below, 20 points wider than its title.
  auto withButton = layoutHud([](sd_QVProgressHUD& h) {
    h.setLabelText("Loading");
    h.button()->addHandler([](const ui::ControlRef&, const ui::EventRef&) {}, ui::ControlEventTouchUpInside);
    h.button()->setTitle(std::string("Cancel"), ui::ControlStateNormal);
    // Asked for so that the layoutIfNeeded in layoutHud rebuilds the constraints with the button,
    // which now has an action and a title.
    h.setNeedsUpdateConstraints();
  });
  cg::Rect button = withButton->button()->frame();
  // The qualified call takes the base Button's intrinsic size, so the extra 20 points checked here
  // come from the HUD's layout.
  EXPECT_NEAR(button.size.width, withButton->button()->ui::Button::intrinsicContentSize().width + 20, kPixel);
  EXPECT_NEAR(button.origin.y, withButton->label()->frame().maxY() + 4, kPixel);
  EXPECT_EQ(withButton->button()->layer()->cornerRadius(), std::ceil(button.size.height / 2));
}

TEST_F(IndicatorHudLayoutTest, SizePrioritiesDecideTheBezel) {
  // A minimum size larger than the content: the spacers share the extra height.
  auto roomy = layoutHud([](sd_QVProgressHUD& h) {
    h.setMode(sd_QVProgressHUDModeText);
    h.setLabelText("x");
    h.setMinSize({150, 100});
  });
  // With a 150×100 minimum and a one-letter label, the spacers share the extra height equally,
  // putting the label's centre at 50.
  EXPECT_EQ(roomy->bezelView()->frame().size, (cg::Size{150, 100}));
  EXPECT_NEAR(roomy->label()->center().y, 50, kPixel);
  EXPECT_NEAR(roomy->topSpacer()->frame().size.height, roomy->bottomSpacer()->frame().size.height, kPixel);

  // Square: the height follows a wide label's width.
  auto square = layoutHud([](sd_QVProgressHUD& h) {
    h.setMode(sd_QVProgressHUDModeText);
    h.setLabelText("A rather wide status");
    h.setSquare(true);
  });
  cg::Size s = square->bezelView()->frame().size;
  EXPECT_NEAR(s.height, s.width, kPixel);

  // ... unless the edges (999) forbid it: on a short host the height stops at the margins.
  auto host = std::make_shared<ui::View>(cg::Rect(0, 0, 375, 100));
  root->addSubview(host);
  auto flat = sd_QVProgressHUD::showHUDAddedTo(host, false);
  flat->setMode(sd_QVProgressHUDModeText);
  flat->setLabelText("A rather wide status");
  flat->setSquare(true);
  flat->layoutIfNeeded();
  // On a 100 point high host the square's height is held by the edge margins: 100 − 20 − 20 = 60.
  EXPECT_NEAR(flat->bezelView()->frame().size.height, 60, kPixel);

  // A host smaller than the minimum size: the edges win over the minimum (997).
  auto small = std::make_shared<ui::View>(cg::Rect(0, 0, 160, 120));
  root->addSubview(small);
  auto tight = sd_QVProgressHUD::showHUDAddedTo(small, false);
  tight->setMode(sd_QVProgressHUDModeText);
  tight->setLabelText("x");
  tight->setMinSize({150, 100});
  tight->layoutIfNeeded();
  // A 160×120 host with a 150×100 minimum: the 20 point margins win, giving 160−40 = 120 by 120−40
  // = 80 at (20, 20).
  expectRect(tight->bezelView()->frame(), cg::Rect(20, 20, 120, 80), "tight bezel");

  // The offset moves the centre; the older accessors set one component each.
  auto moved = layoutHud([](sd_QVProgressHUD& h) {
    h.setXOffset(10);
    h.setYOffset(20);
  });
  // setXOffset and setYOffset each set one component of offset, which moves the bezel's centre
  // away from the host's centre.
  EXPECT_EQ(moved->offset(), (cg::Point{10, 20}));
  EXPECT_NEAR(moved->bezelView()->center().x, root->bounds().midX() + 10, kPixel);
  EXPECT_NEAR(moved->bezelView()->center().y, root->bounds().midY() + 20, kPixel);
}

TEST_F(IndicatorHudLayoutTest, TheHudFollowsItsHostOnOrientationChanges) {
  auto host = std::make_shared<ui::View>(cg::Rect(0, 0, 300, 200));
  root->addSubview(host);
  auto hud = sd_QVProgressHUD::showHUDAddedTo(host, false);
  // With autoresizing off, changing the host's frame leaves the HUD at its old 300×200 size.
  host->setAutoresizesSubviews(false);
  host->setFrame(cg::Rect(0, 0, 200, 300));
  EXPECT_EQ(hud->frame().size, (cg::Size{300, 200}));
  // A status-bar orientation change makes the HUD match its host's bounds again; after layout the
  // bezel is centred on the new 200 point width, at x 100.
  ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(hud->frame(), host->bounds());
  ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
  hud->layoutIfNeeded();
  EXPECT_NEAR(hud->bezelView()->center().x, 100, kPixel);
}

// ---- older operations ----

TEST_F(IndicatorHudTest, HideAllHidesFinishingHudsToo) {
  auto back = sd_QVProgressHUD::showHUDAddedTo(root, true);
  auto front = sd_QVProgressHUD::showHUDAddedTo(root, true);
  advance(0.3);
  front->hideAnimated(true);
  // The count includes front although it is already hiding, and hideAllHUDsForView hides both and
  // answers 2; afterwards there are none and it answers 0.
  EXPECT_EQ(sd_QVProgressHUD::allHUDsForView(root).size(), 2u);
  EXPECT_EQ(sd_QVProgressHUD::hideAllHUDsForView(root, true), 2u);
  advance(0.3);
  EXPECT_FALSE(back->superview());
  EXPECT_FALSE(front->superview());
  EXPECT_TRUE(sd_QVProgressHUD::allHUDsForView(root).empty());
  EXPECT_EQ(sd_QVProgressHUD::hideAllHUDsForView(root, true), 0u);
}

TEST_F(IndicatorHudTest, ShowWhileExecutingRunsTheTaskOffTheMainThreadAndHidesAfter) {
  auto hud = addHud();
  std::atomic<bool> ran{false}, onMain{true};
  int completions = 0;
  // The task runs off the main thread; the HUD is shown at once (alpha 1) and taskInProgress stays
  // true until the task ends, which triggers the hide.
  hud->showAnimated(true, [&] {
    onMain = ns::RunLoop::isMainThread();
    ran = true;
  }, [&] { ++completions; });
  EXPECT_TRUE(hud->taskInProgress());
  EXPECT_EQ(hud->alpha(), 1);
  // pumpUntil keeps running the main loop until the condition holds, returning false if it never
  // does.
  ASSERT_TRUE(harness->pumpUntil([&] { return ran.load() && !hud->taskInProgress(); }));
  EXPECT_FALSE(onMain);
  EXPECT_TRUE(hud->hasFinished());
  // The completion waits for the 0.3 s animated hide that follows the task.
  EXPECT_EQ(completions, 0);  // after the hide
  advance(0.3);
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(hud->superview());

  // By selector, on a serial queue of our own.
  auto target = std::make_shared<TaskTarget>();
  auto named = addHud();
  // Calls the "work:" method registered above on the target with "payload", off the main thread;
  // the non-animated hide removes the HUD when the task is done.
  named->showWhileExecuting("work:", target, ns::Value("payload"), false);
  ASSERT_TRUE(harness->pumpUntil([&] { return target->ran.load() && !named->taskInProgress(); }));
  EXPECT_EQ(target->argument, "payload");
  EXPECT_FALSE(target->onMain);
  EXPECT_FALSE(named->superview());

  auto queue = dispatch::createSerial("com.gamehost.test.hud");
  auto onQueue = addHud();
  std::atomic<bool> queued{false};
  // The task is run on the given serial queue, which dispatch::isCurrent confirms from inside the
  // task.
  onQueue->showAnimated(false, [&] { queued = dispatch::isCurrent(queue); }, queue);
  ASSERT_TRUE(harness->pumpUntil([&] { return !onQueue->taskInProgress(); }));
  EXPECT_TRUE(queued);
}

TEST_F(IndicatorHudTest, ATaskThatEndsWithinTheGraceTimeNeverShowsTheHud) {
  auto hud = addHud();
  hud->setGraceTime(1);
  int completions = 0;
  std::atomic<bool> ran{false};
  // A task that ends within the 1 s grace time means the HUD never shows: the completion runs
  // once, the HUD is removed, and it stays at alpha 0 afterwards.
  hud->showAnimated(true, [&] { ran = true; }, [&] { ++completions; });
  ASSERT_TRUE(harness->pumpUntil([&] { return ran.load() && !hud->taskInProgress(); }));
  settle();
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(hud->superview());
  advance(2);
  EXPECT_EQ(hud->alpha(), 0);
  EXPECT_EQ(hud->bezelView()->alpha(), 0);
}

TEST_F(IndicatorHudTest, OlderAccessorsMapOntoTheViews) {
  auto hud = sd_QVProgressHUD::showHUDAddedTo(root, false);
  hud->setLabelText("a");
  hud->setDetailsLabelText("b");
  hud->setLabelFont(ui::Font::systemFontOfSize(20));
  hud->setDetailsLabelColor(ui::Color::whiteColor());
  EXPECT_EQ(hud->label()->text(), "a");
  EXPECT_EQ(hud->detailsLabelText(), "b");
  EXPECT_EQ(hud->labelFont()->pointSize(), 20);
  // The details label defaults to a 12 point bold font; the main label's 20 point font set here is
  // not bold.
  EXPECT_EQ(hud->detailsLabelFont()->pointSize(), 12);
  EXPECT_TRUE(hud->detailsLabel()->textColor()->isEqual(*ui::Color::whiteColor()));
  EXPECT_EQ(hud->label()->font()->isBold(), false);
  EXPECT_TRUE(hud->detailsLabel()->font()->isBold());

  hud->setCornerRadius(12);
  EXPECT_EQ(hud->bezelView()->layer()->cornerRadius(), 12);
  hud->setColor(ui::Color::blackColor());
  EXPECT_TRUE(hud->bezelView()->color()->isEqual(*ui::Color::blackColor()));
  // The opacity is applied as the bezel's alpha on the next show, hence the hide and show that
  // follow.
  hud->setOpacity(0.5);
  hud->hide(false);
  hud->show(false);
  EXPECT_EQ(hud->bezelView()->alpha(), 0.5);

  EXPECT_FALSE(hud->disd_QVackground());
  hud->setDisd_QVackground(true);
  EXPECT_TRUE(hud->disd_QVackground());
  // Turning the older flag on makes the background a solid colour; after setting a colour on the
  // background view directly, the getter reads false again.
  EXPECT_EQ(hud->backgroundView()->style(), sd_QVBackgroundStyleSolidColor);
  hud->backgroundView()->setColor(ui::Color::colorWithWhite(0, 0.3));
  EXPECT_FALSE(hud->disd_QVackground());

  auto spinner = std::dynamic_pointer_cast<HudActivityIndicatorView>(hud->indicator());
  hud->setActivityIndicatorColor(ui::Color::colorWithRed(1, 0, 0, 1));
  EXPECT_TRUE(spinner->color()->isEqual(*ui::Color::colorWithRed(1, 0, 0, 1)));

  // A HUD made for the window takes the window's bounds as its frame.
  auto window2 = sd_QVProgressHUD::initWithWindow(window);
  EXPECT_EQ(window2->frame(), window->bounds());
}
