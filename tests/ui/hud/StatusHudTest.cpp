// The status HUD as the game-service SDK drives it: queued shows and dismissals on the manual
// clock, the display time of picture messages, activity counting, notifications, the panel's
// geometry and position against the keyboard, masks and touches, and its drawing.
#include <cfloat>
#include <cmath>
#include <numbers>

#include "HudTestSupport.h"
#include "platform/automation/UiActions.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMetrics.h"
#include "ui/hud/HudAccessibility.h"
#include "ui/hud/HudActivityIndicatorView.h"
#include "ui/hud/SPWIndefiniteAnimatedView.h"
#include "ui/hud/SPWProgressHUD.h"

namespace {

// Every notification the HUD posts, so each recorder below sees the full order in which they are
// posted and can assert on it.
const std::vector<std::string> kAllNotifications{
    SPWProgressHUDWillAppearNotification,    SPWProgressHUDDidAppearNotification,
    SPWProgressHUDWillDisappearNotification, SPWProgressHUDDidDisappearNotification,
    SPWProgressHUDDidReceiveTouchEventNotification, SPWProgressHUDDidTouchDownInsideNotification};

// This is 0.15 rounded to float precision and then widened, so equality checks against recorded
// animation durations use that exact value rather than the double 0.15.
constexpr double kFade = static_cast<float>(0.15);

// The panel's width and height for a text measured as the HUD measures it.
cg::Size measuredText(const std::string& text) {
  // Uses the subheadline preferred font and a 200 x 300 bounding box, so widths here track
  // whatever that font measures on the test device rather than fixed numbers.
  auto font = ui::Font::preferredFontForTextStyle(ui::FontTextStyleSubheadline);
  ns::Dictionary attributes{
      {ui::NSFontAttributeName, ns::Value(std::static_pointer_cast<objc::Object>(std::const_pointer_cast<ui::Font>(font)))}};
  cg::Rect r = ui::boundingRectWithSize(text, cg::Size{200, 300}, 35, attributes);
  // Each side is rounded up in float precision, so a measured 87.2 x 19.4 becomes 88 x 20; the
  // geometry expectations add padding to these rounded sizes.
  return {std::ceil(static_cast<float>(r.size.width)), std::ceil(static_cast<float>(r.size.height))};
}

}  // namespace

// Fixture around the process-wide HUD singleton: each test gets a shown window, the shared HUD and
// the library defaults restored.
class StatusHudTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    // The window from showWindow is what attached() and the key-window lookup compare against.
    root = showWindow();
    hud = SPWProgressHUD::sharedView();
    // The HUD is one per process: every test starts from the documented defaults.
    SPWProgressHUD::setDefaultStyle(SPWHUDStyleLight);
    SPWProgressHUD::setDefaultMaskType(SPWHUDMaskTypeNone);
    SPWProgressHUD::setDefaultAnimationType(SPWHUDAnimationTypeFlat);
    // A container left over from a test would keep the HUD out of the window in the next test.
    SPWProgressHUD::setContainerView(nullptr);
    SPWProgressHUD::setMinimumSize({0, 0});
    SPWProgressHUD::setRingThickness(2);
    SPWProgressHUD::setRingRadius(18);
    SPWProgressHUD::setRingNoTextRadius(24);
    SPWProgressHUD::setImageViewSize({28, 28});
    SPWProgressHUD::setMinimumDismissTimeInterval(5);
    SPWProgressHUD::setMaximumDismissTimeInterval(DBL_MAX);
    SPWProgressHUD::setFadeInAnimationDuration(kFade);
    SPWProgressHUD::setFadeOutAnimationDuration(kFade);
    SPWProgressHUD::setMaxSupportedWindowLevel(ui::WindowLevelNormal);
    SPWProgressHUD::resetOffsetFromCenter();
    // Clears accessibility posts so each test sees only the announcements it caused.
    hudAccessibilityClearPosts();
  }
  void TearDown() override {
    // Dismisses and advances past the fade so the singleton is detached before the next test
    // starts.
    SPWProgressHUD::dismiss();
    advance(1);
    // Drops a pending picture-message timer; the shared HUD outlives the test, so such a timer
    // would otherwise fire inside a later test.
    hud->setFadeOutTimer(nullptr);
    HudTest::TearDown();
  }

  // Shows and lets the appear animation finish.
  void appear(const std::function<void()>& show) {
    show();
    // settle() runs the show's queued work, and advancing by kFade then completes the fade-in, so
    // isVisible() is true afterwards.
    settle();
    advance(kFade);
  }

  // True only when the HUD has a superview and its control view sits in the test window itself,
  // not in a container or another window.
  bool attached() { return hud->superview() && hud->controlView()->superview() == window; }

  std::shared_ptr<ui::View> root;
  std::shared_ptr<SPWProgressHUD> hud;
};

TEST_F(StatusHudTest, DisplayTimeGrowsWithTheTextBetweenTheLimits) {
  std::string hundred(100, 'x');
  // Each "加" is one UTF-16 unit but three UTF-8 bytes, so this case tells unit counting apart from
  // byte counting.
  std::string cjk;
  for (int i = 0; i < 100; ++i) cjk += "加";
  // The expectation is 0.06 s per UTF-16 unit plus 0.5, raised to the minimum and then capped by
  // the maximum: 100 units give 6.5, 75 give 5.0 (exactly the minimum), and "abc" with no minimum
  // gives 0.68.
  struct Case {
    std::optional<std::string> text;
    double minimum, maximum, expected;
  } cases[] = {
      {std::nullopt, 5, DBL_MAX, 5.0},
      {"", 5, DBL_MAX, 5.0},
      {std::string(75, 'x'), 5, DBL_MAX, 5.0},
      {hundred, 5, DBL_MAX, 6.5},
      {cjk, 5, DBL_MAX, 6.5},                  // UTF-16 units, not bytes
      {std::string(49, 'x') + "😀", 0, DBL_MAX, 51 * 0.06 + 0.5},  // a surrogate pair counts twice
      {"abc", 1, DBL_MAX, 1.0},
      {"abc", 0, DBL_MAX, 0.68},
      {hundred, 5, 3, 3.0},  // the maximum wins over the minimum
      {std::nullopt, 5, 3, 3.0},
  };
  for (const auto& c : cases) {
    SPWProgressHUD::setMinimumDismissTimeInterval(c.minimum);
    SPWProgressHUD::setMaximumDismissTimeInterval(c.maximum);
    // The text, or "(nil)", is printed with a failure so the failing row can be found.
    EXPECT_NEAR(SPWProgressHUD::displayDurationForString(c.text), c.expected, 1e-9) << c.text.value_or("(nil)");
  }
}

TEST_F(StatusHudTest, ShowRunsAfterTheCallerReturnsAndAppearsWithItsNotifications) {
  NotificationRecorder recorder(kAllNotifications);
  // The call returns before anything changes; the next lines check that nothing was attached yet.
  SPWProgressHUD::showWithStatus(std::string("加载中"));
  // Queued: nothing has happened yet.
  EXPECT_FALSE(hud->superview());
  EXPECT_FALSE(SPWProgressHUD::isVisible());
  settle();
  EXPECT_TRUE(attached());
  // The HUD view covers the whole window; the panel is a subview placed inside it.
  EXPECT_EQ(hud->frame(), window->bounds());
  EXPECT_EQ(hud->statusLabel()->text(), "加载中");
  EXPECT_EQ(hud->activityCount(), 1u);
  EXPECT_EQ(hud->indefiniteAnimatedView()->superview(), hud->hudVibrancyView()->contentView());
  // Only WillAppear exists after the queued work; DidAppear waits for the fade-in to end.
  EXPECT_EQ(recorder.posted, (std::vector<PostedNotification>{{SPWProgressHUDWillAppearNotification, true, "加载中"}}));

  advance(kFade);
  EXPECT_TRUE(SPWProgressHUD::isVisible());
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{SPWProgressHUDWillAppearNotification, SPWProgressHUDDidAppearNotification}));
  // The screen reader hears of it once it is up.
  EXPECT_EQ(hudAccessibilityPosts(),
            (std::vector<HudAccessibilityPost>{{HudAccessibilityNotification::ScreenChanged, std::nullopt},
                                               {HudAccessibilityNotification::Announcement, "加载中"}}));
  // The appear animation: the panel zooms back from 1.3 while the content fades in.
  bool sawZoom = false;
  // Searches every recorded animation for the transform change on the panel, because the zoom and
  // the fade may be recorded together or separately.
  for (auto& record : ui::View::recordedAnimations())
    for (auto& change : record->changes)
      if (change.view.lock() == hud->hudView() && change.key == "transform") {
        EXPECT_DOUBLE_EQ(record->duration, kFade);
        // The option bits are checked as a raw value, exactly as they were recorded.
        EXPECT_EQ(record->options, 7u);
        EXPECT_NEAR(std::get<cg::AffineTransform>(change.from).a, 1.3, 1e-9);
        EXPECT_NEAR(std::get<cg::AffineTransform>(change.to).a, 1.0, 1e-6);
        sawZoom = true;
      }
  EXPECT_TRUE(sawZoom);

  // A spinner stays until dismissed.
  advance(30);
  EXPECT_TRUE(SPWProgressHUD::isVisible());
  SPWProgressHUD::dismiss();
  settle();
  EXPECT_EQ(recorder.posted.back(), (PostedNotification{SPWProgressHUDWillDisappearNotification, false, "加载中"}));
  advance(kFade);
  EXPECT_FALSE(SPWProgressHUD::isVisible());
  EXPECT_FALSE(hud->superview());
  EXPECT_FALSE(hud->controlView()->superview());
  // -1 is the progress value when no ring is shown, and it is restored on dismissal.
  EXPECT_EQ(hud->progress(), -1);
  EXPECT_EQ(recorder.posted.back(), (PostedNotification{SPWProgressHUDDidDisappearNotification, true, "加载中"}));
}

TEST_F(StatusHudTest, NotificationsCarryTheStatusOnlyWhenThereIsText) {
  NotificationRecorder recorder(kAllNotifications);
  // A plain show has no text, so every notification below carries no status.
  appear([] { SPWProgressHUD::show(); });
  SPWProgressHUD::dismiss();
  advance(kFade);
  EXPECT_EQ(recorder.posted, (std::vector<PostedNotification>{{SPWProgressHUDWillAppearNotification, true, std::nullopt},
                                                              {SPWProgressHUDDidAppearNotification, true, std::nullopt},
                                                              {SPWProgressHUDWillDisappearNotification, false, std::nullopt},
                                                              {SPWProgressHUDDidDisappearNotification, true, std::nullopt}}));

  // Without fade durations both sides happen in the queued work itself.
  SPWProgressHUD::setFadeInAnimationDuration(0);
  SPWProgressHUD::setFadeOutAnimationDuration(0);
  recorder.posted.clear();
  SPWProgressHUD::showWithStatus(std::string("now"));
  settle();
  EXPECT_TRUE(SPWProgressHUD::isVisible());
  SPWProgressHUD::dismiss();
  settle();
  EXPECT_FALSE(hud->superview());
  // All four notifications were posted during the two settle() calls, without any clock advance.
  EXPECT_EQ(recorder.names().size(), 4u);
}

TEST_F(StatusHudTest, SettingTheStatusRelaysThePanelWithoutShowing) {
  appear([] { SPWProgressHUD::showWithStatus(std::string("a")); });
  double before = hud->hudView()->bounds().size.width;
  std::string longer = "a much longer status text";
  SPWProgressHUD::setStatus(longer);
  EXPECT_EQ(hud->statusLabel()->text(), longer);
  // 24 is the 12-point padding on each side; the new text is wider than the 48-point spinner, so
  // the width follows the text.
  EXPECT_EQ(hud->hudView()->bounds().size.width, 24 + measuredText(longer).width);
  EXPECT_GT(hud->hudView()->bounds().size.width, before);

  // While hidden it shows nothing.
  SPWProgressHUD::dismiss();
  advance(kFade);
  // setStatus on a hidden HUD changes the label but never queues a show, so nothing attaches even
  // after settle().
  SPWProgressHUD::setStatus(std::string("quiet"));
  settle();
  EXPECT_FALSE(hud->superview());
  EXPECT_FALSE(SPWProgressHUD::isVisible());
}

TEST_F(StatusHudTest, PictureMessagesShowTheirTemplateImageAndDismissThemselves) {
  struct Case {
    std::function<void(const std::string&)> show;
    ui::ImageRef image;
  } cases[] = {
      {[](const std::string& s) { SPWProgressHUD::showInfoWithStatus(s); }, hud->infoImage()},
      {[](const std::string& s) { SPWProgressHUD::showSuccessWithStatus(s); }, hud->successImage()},
      {[](const std::string& s) { SPWProgressHUD::showErrorWithStatus(s); }, hud->errorImage()},
  };
  // 100 units × 0.06 + 0.5 = 6.5 s, which is above the five-second minimum from SetUp.
  std::string text(100, 'm');  // 6.5 s
  for (auto& c : cases) {
    // Checked before showing, since a missing image would make the later comparisons meaningless.
    ASSERT_TRUE(c.image) << "the shipped pictures load from SResources.bundle";
    NotificationRecorder recorder(kAllNotifications);
    c.show(text);
    settle();
    ui::ImageRef shown = hud->imageView()->image();
    ASSERT_TRUE(shown);
    // Compares the backing bitmaps, so the check holds whether or not the shown image is the same
    // object as the source image.
    EXPECT_EQ(shown->CGImage(), c.image->CGImage());
    EXPECT_EQ(hudImageRenderingMode(shown), HudImageRenderingMode::AlwaysTemplate);
    EXPECT_FALSE(hud->imageView()->isHidden());
    EXPECT_TRUE(hud->imageView()->tintColor()->isEqual(*hud->foregroundColorForStyle()));
    // Picture messages add nothing to the activity count and leave no progress ring.
    EXPECT_EQ(hud->activityCount(), 0u);
    EXPECT_EQ(hud->progress(), -1);
    ASSERT_TRUE(hud->fadeOutTimer());

    // At 6.4 s the HUD is still up; the next 0.1 s reaches 6.5 s and starts the fade-out.
    advance(6.4);
    EXPECT_TRUE(SPWProgressHUD::isVisible());
    advance(0.1);
    EXPECT_EQ(recorder.posted.back().name, SPWProgressHUDWillDisappearNotification);
    advance(kFade);
    EXPECT_FALSE(SPWProgressHUD::isVisible());
    EXPECT_EQ(recorder.posted.back().name, SPWProgressHUDDidDisappearNotification);
  }
}

TEST_F(StatusHudTest, ASpinnerAfterAPictureCancelsItsTimerAndStartsCountingAfresh) {
  appear([] { SPWProgressHUD::show(); });
  // Each appear() runs its own show, so the count reaches 2 with the HUD already on screen.
  appear([] { SPWProgressHUD::show(); });
  EXPECT_EQ(hud->activityCount(), 2u);
  SPWProgressHUD::showSuccessWithStatus(std::string("done"));
  settle();
  EXPECT_EQ(hud->activityCount(), 2u);  // a picture leaves the count alone
  advance(1);
  // Shown one second into the picture's display time, so the check below shows its timer was
  // cancelled and not merely still pending.
  SPWProgressHUD::showWithStatus(std::string("again"));
  settle();
  EXPECT_FALSE(hud->fadeOutTimer());
  // The spinner resets the count to 1 rather than adding to the 2 that were there before.
  EXPECT_EQ(hud->activityCount(), 1u);
  EXPECT_TRUE(hud->imageView()->isHidden());
  // Twenty seconds outlasts the picture's five-second minimum; the HUD stays because its timer is
  // gone.
  advance(20);
  EXPECT_TRUE(SPWProgressHUD::isVisible());
  EXPECT_EQ(hud->statusLabel()->text(), "again");
}

TEST_F(StatusHudTest, PopActivityDismissesWhenTheCountReachesZero) {
  // Both shows are queued before settle() runs them, and each one still adds to the count.
  appear([] {
    SPWProgressHUD::show();
    SPWProgressHUD::show();
  });
  EXPECT_EQ(hud->activityCount(), 2u);
  // The first pop only lowers the count to 1, so the HUD stays visible.
  SPWProgressHUD::popActivity();
  advance(1);
  EXPECT_EQ(hud->activityCount(), 1u);
  EXPECT_TRUE(SPWProgressHUD::isVisible());
  SPWProgressHUD::popActivity();
  advance(kFade);
  EXPECT_FALSE(SPWProgressHUD::isVisible());

  // At zero it dismisses at once; a pop issued before the queued show ran sees no count.
  SPWProgressHUD::show();
  SPWProgressHUD::popActivity();
  settle();
  advance(kFade);
  EXPECT_FALSE(SPWProgressHUD::isVisible());
  EXPECT_EQ(hud->activityCount(), 0u);

  // Rings count only when they start at 0.
  SPWProgressHUD::showProgress(0.5f);
  SPWProgressHUD::showProgress(0.5f);
  settle();
  EXPECT_EQ(hud->activityCount(), 0u);
  SPWProgressHUD::showProgress(0.0f);
  settle();
  EXPECT_EQ(hud->activityCount(), 1u);
  // The ring takes the spinner's place in the vibrancy content view.
  EXPECT_EQ(hud->ringView()->superview(), hud->hudVibrancyView()->contentView());
  EXPECT_FALSE(hud->indefiniteAnimatedView()->superview());
}

TEST_F(StatusHudTest, AShowDuringTheFadeOutKeepsTheHudAndDropsThatDismissalsCompletion) {
  appear([] { SPWProgressHUD::showWithStatus(std::string("one")); });
  NotificationRecorder recorder(kAllNotifications);
  int completions = 0;
  // The completion counter shows whether this dismissal ever finishes.
  SPWProgressHUD::dismissWithCompletion([&] { ++completions; });
  settle();  // the fade-out has started
  // isVisible() turns false as soon as the fade-out starts, not when it ends.
  EXPECT_FALSE(SPWProgressHUD::isVisible());
  SPWProgressHUD::showWithStatus(std::string("two"));
  settle();
  advance(1);
  EXPECT_TRUE(SPWProgressHUD::isVisible());
  EXPECT_TRUE(attached());
  // The show during the fade-out cancelled that dismissal's completion, and no DidDisappear was
  // posted.
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{SPWProgressHUDWillDisappearNotification, SPWProgressHUDWillAppearNotification,
                                      SPWProgressHUDDidAppearNotification}));

  // A plain dismissal later completes.
  SPWProgressHUD::dismissWithCompletion([&] { ++completions; });
  // One second is longer than kFade, so this second dismissal finishes and runs its completion.
  advance(1);
  EXPECT_EQ(completions, 1);
}

TEST_F(StatusHudTest, ADelayedDismissalFadesAfterItsDelayEvenWhenAShowCameFirst) {
  appear([] { SPWProgressHUD::showWithStatus(std::string("one")); });
  NotificationRecorder recorder(kAllNotifications);
  bool completed = false;
  // The fade waits two seconds, but the queued work already posts WillDisappear on settle().
  SPWProgressHUD::dismissWithDelay(2, [&] { completed = true; });
  settle();
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{SPWProgressHUDWillDisappearNotification}));
  // A show before the fade starts only changes the content; the fade still removes the HUD.
  SPWProgressHUD::showWithStatus(std::string("two"));
  // A show inside the delay only swaps the text; at 1.9 s the HUD is still visible.
  advance(1.9);
  EXPECT_TRUE(SPWProgressHUD::isVisible());
  EXPECT_EQ(hud->statusLabel()->text(), "two");
  // Reaching 2.0 s starts the fade, and kFade more removes the HUD and runs the completion.
  advance(0.1);
  advance(kFade);
  EXPECT_FALSE(SPWProgressHUD::isVisible());
  EXPECT_FALSE(hud->superview());
  EXPECT_TRUE(completed);
}

TEST_F(StatusHudTest, TheFacadesDarkStyleAndClearMaskCatchEveryTouch) {
  // What the game-service SDK sets once.
  SPWProgressHUD::setDefaultStyle(SPWHUDStyleDark);
  SPWProgressHUD::setDefaultMaskType(SPWHUDMaskTypeClear);
  // The button spans (10, 60)–(90, 100), so the tap at (50, 80) hits its centre.
  auto button = std::make_shared<ui::Button>(cg::Rect(10, 60, 80, 40));
  int taps = 0;
  button->addHandler([&](const ui::ControlRef&, const ui::EventRef&) { ++taps; }, ui::ControlEventTouchUpInside);
  root->addSubview(button);

  appear([] { SPWProgressHUD::showWithStatus(std::string("请稍候")); });
  // Dark style draws the status in opaque white.
  EXPECT_TRUE(cg::Color::gray(1, 1) == hud->statusLabel()->textColor()->CGColor());
  auto blur = std::dynamic_pointer_cast<HudBlurEffect>(hud->hudView()->effect());
  ASSERT_TRUE(blur);
  EXPECT_EQ(blur->style(), HudBlurEffectStyle::Dark);
  EXPECT_TRUE(std::dynamic_pointer_cast<HudVibrancyEffect>(hud->hudVibrancyView()->effect()));
  // With the clear mask the backdrop is fully transparent, yet the next taps show it still takes
  // every touch.
  EXPECT_EQ(hud->backgroundView()->backgroundColor()->CGColor().alpha, 0);
  // The HUD itself, not its panel, speaks for it under a mask.
  EXPECT_EQ(hud->accessibilityLabel(), "请稍候");

  NotificationRecorder recorder(kAllNotifications);
  // The tap lands under the HUD: the button gets nothing, and the HUD reports one touch event.
  EXPECT_TRUE(automation::tapScreen(cg::Point{50, 80}));
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{SPWProgressHUDDidReceiveTouchEventNotification}));
  cg::Point panelCentre = hud->hudView()->center();
  // A tap on the panel posts a touch event followed by a touch-down-inside.
  EXPECT_TRUE(automation::tapScreen(panelCentre));
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{SPWProgressHUDDidReceiveTouchEventNotification,
                                      SPWProgressHUDDidReceiveTouchEventNotification,
                                      SPWProgressHUDDidTouchDownInsideNotification}));
  EXPECT_EQ(recorder.posted.back().status, "请稍候");

  SPWProgressHUD::dismiss();
  advance(kFade);
  // With the HUD gone, the same tap reaches the button again.
  EXPECT_TRUE(automation::tapScreen(cg::Point{50, 80}));
  EXPECT_EQ(taps, 1);
}

TEST_F(StatusHudTest, MaskTypesPaintTheBackdrop) {
  // This colour is used only by the custom mask row below; the other mask types ignore it.
  SPWProgressHUD::setBackgroundLayerColor(ui::Color::colorWithRed(1, 0, 0, 0.5));
  struct Case {
    SPWHUDMaskType mask;
    cg::Color colour;
    bool gradient;
  } cases[] = {
      {SPWHUDMaskTypeNone, cg::Color::gray(0, 0), false},
      {SPWHUDMaskTypeClear, cg::Color::gray(0, 0), false},
      {SPWHUDMaskTypeBlack, cg::Color::gray(0, 0.4), false},
      {SPWHUDMaskTypeGradient, cg::Color::gray(0, 0), true},
      {SPWHUDMaskTypeCustom, cg::Color::rgb(1, 0, 0, 0.5), false},
  };
  for (auto& c : cases) {
    SPWProgressHUD::setDefaultMaskType(c.mask);
    appear([] { SPWProgressHUD::show(); });
    const ui::ViewRef& backdrop = hud->backgroundView();
    EXPECT_TRUE(backdrop->backgroundColor()->CGColor() == c.colour) << c.mask;
    EXPECT_EQ(backdrop->frame(), hud->bounds());
    bool hasGradient = !backdrop->layer()->sublayers().empty() &&
                       backdrop->layer()->sublayers().front() == hud->backgroundRadialGradientLayer();
    EXPECT_EQ(hasGradient, c.gradient) << c.mask;
    EXPECT_EQ(backdrop->alpha(), 1);
    SPWProgressHUD::dismiss();
    advance(kFade);
    // The backdrop fades to alpha 0 on dismissal instead of being given a clear colour.
    EXPECT_EQ(backdrop->alpha(), 0);
  }
}

TEST_F(StatusHudTest, MaskVariantsRestoreTheDefaultBeforeTheQueuedWorkRuns) {
  // The mask argument applies only to this call; the default is already None again before the
  // queued work runs.
  SPWProgressHUD::showWithStatus(std::string("x"), SPWHUDMaskTypeBlack);
  EXPECT_EQ(hud->defaultMaskType(), SPWHUDMaskTypeNone);
  settle();
  advance(kFade);
  // The queued show ran with the restored None mask, so the black backdrop never appears.
  EXPECT_TRUE(hud->backgroundView()->backgroundColor()->CGColor() == cg::Color::gray(0, 0));
  // With no mask the panel speaks for the HUD.
  EXPECT_EQ(hud->hudView()->accessibilityLabel(), "x");
  // With no mask the panel, rather than the whole HUD, is the accessibility element.
  EXPECT_TRUE(hud->hudView()->isAccessibilityElement());
}

TEST_F(StatusHudTest, PanelGeometryFollowsTheContent) {
  // The panel's centre sits at 45% of the window height, computed in float and floored; for
  // example, 568 gives 255.
  double midY = std::floor(static_cast<float>(window->bounds().size.height) * 0.45f);
  cg::Point centre{window->bounds().midX(), midY};

  // A spinner alone: radius 24, 60 points, in an 84 x 84 panel.
  appear([] { SPWProgressHUD::show(); });
  // 84 = 12 + 60 + 12: the spinner's 60-point frame plus 12 points of padding on each side.
  EXPECT_EQ(hud->hudView()->bounds(), cg::Rect(0, 0, 84, 84));
  EXPECT_EQ(hud->hudView()->center(), centre);
  EXPECT_EQ(hud->indefiniteAnimatedView()->frame(), cg::Rect(12, 12, 60, 60));
  EXPECT_TRUE(hud->statusLabel()->isHidden());

  // With a text: radius 18 (48 points), the text 8 below it.
  std::string text = "正在登录，请稍候";
  cg::Size label = measuredText(text);
  SPWProgressHUD::showWithStatus(text);
  settle();
  // The panel is 12 points of padding around the wider of the label and the 48-point spinner, and
  // it is 12 + 48 + 8 + label height + 12 tall.
  double width = 12 + std::max(label.width, 48.0) + 12;
  EXPECT_EQ(hud->hudView()->bounds(), cg::Rect(0, 0, width, 12 + label.height + 48 + 8 + 12));
  // The spinner's centre is at y = 12 + 24 = 36, half its 48 points below the top padding.
  EXPECT_EQ(hud->indefiniteAnimatedView()->center(), (cg::Point{width / 2, 36}));
  // The label starts 8 points below the spinner's bottom edge at 60 (12 + 48).
  EXPECT_EQ(hud->statusLabel()->center(), (cg::Point{width / 2, 60 + 8 + label.height / 2}));
  EXPECT_FALSE(hud->statusLabel()->isHidden());

  // A larger minimum size centres the block, keeping at least 12 above it.
  SPWProgressHUD::setMinimumSize({200, 200});
  SPWProgressHUD::showWithStatus(text);
  settle();
  EXPECT_EQ(hud->hudView()->bounds(), cg::Rect(0, 0, 200, 200));
  // The spinner, gap and label are centred as one block, but never less than 12 points from the
  // top; with a 20-point label the top is 62, so the spinner's centre is at 86.
  double top = std::max(12.0, (200 - 48 - 8 - label.height) / 2);
  EXPECT_EQ(hud->indefiniteAnimatedView()->center(), (cg::Point{100, top + 24}));

  // A picture without its image shows the text alone, in the middle.
  SPWProgressHUD::setMinimumSize({0, 0});
  // A null image shows the text only, laid out as if no picture view were present.
  SPWProgressHUD::showImage(nullptr, text);
  settle();
  EXPECT_EQ(hud->hudView()->bounds(), cg::Rect(0, 0, 12 + label.width + 12, 12 + label.height + 12));
  EXPECT_EQ(hud->statusLabel()->center(), (cg::Point{(24 + label.width) / 2, (24 + label.height) / 2}));

  // The offset moves the panel.
  SPWProgressHUD::setOffsetFromCenter({10, -20});
  SPWProgressHUD::show();
  settle();
  EXPECT_EQ(hud->hudView()->center(), (cg::Point{centre.x + 10, centre.y - 20}));
}

TEST_F(StatusHudTest, ChangedViewSettingsReplaceTheirViewsAtTheNextShow) {
  appear([] { SPWProgressHUD::showSuccessWithStatus(std::string("ok")); });
  auto firstImageView = hud->imageView();
  // Changing the size does not touch the current view; the next show builds a new image view and
  // removes the old one.
  SPWProgressHUD::setImageViewSize({40, 40});
  SPWProgressHUD::showSuccessWithStatus(std::string("ok"));
  settle();
  EXPECT_NE(hud->imageView(), firstImageView);
  EXPECT_FALSE(firstImageView->superview());
  EXPECT_EQ(hud->imageView()->bounds().size, (cg::Size{40, 40}));

  SPWProgressHUD::show();
  settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<SPWIndefiniteAnimatedView>(hud->indefiniteAnimatedView()));
  // The native type replaces the custom spinner with an activity indicator at its own 37 × 37
  // size.
  SPWProgressHUD::setDefaultAnimationType(SPWHUDAnimationTypeNative);
  SPWProgressHUD::show();
  settle();
  auto indicator = std::dynamic_pointer_cast<HudActivityIndicatorView>(hud->indefiniteAnimatedView());
  ASSERT_TRUE(indicator);
  EXPECT_TRUE(indicator->isAnimating());
  EXPECT_EQ(indicator->frame().size, (cg::Size{37, 37}));
  SPWProgressHUD::dismiss();
  advance(kFade);
  // The indicator stops animating once the fade-out has removed it.
  EXPECT_FALSE(indicator->isAnimating());
}

TEST_F(StatusHudTest, ThePanelKeepsClearOfTheKeyboard) {
  auto field = std::make_shared<ui::TextField>(cg::Rect(20, 100, 200, 30));
  root->addSubview(field);
  appear([] { SPWProgressHUD::showWithStatus(std::string("x")); });
  double height = window->bounds().size.height;
  // The status bar height enters the raised position below.
  double statusBar = ui::Application::sharedApplication()->statusBarFrame().size.height;
  EXPECT_EQ(hud->hudView()->center().y, std::floor(static_cast<float>(height) * 0.45f));

  ui::View::clearRecordedAnimations();
  ASSERT_TRUE(field->becomeFirstResponder());
  advance(0.3);
  // With a keyboard 216 points high, the centre is at 45% of height + 2 × status bar − 216; for
  // 568 and 20 that is floor(392 × 0.45) = 176.
  double up = std::floor(static_cast<float>(height + 2 * statusBar - 216) * 0.45f);
  EXPECT_EQ(hud->hudView()->center().y, up);
  EXPECT_EQ(hud->visibleKeyboardHeight(), 216);
  bool animatedWithKeyboard = false;
  // The move of the panel has to be one of the recorded animations with a duration of 0.25 and
  // these exact option bits.
  for (auto& record : ui::View::recordedAnimations())
    for (auto& change : record->changes)
      if (change.view.lock() == hud->hudView() && change.key == "center" && record->duration == 0.25 &&
          record->options == 6u)
        animatedWithKeyboard = true;
  EXPECT_TRUE(animatedWithKeyboard);

  // A show while the keyboard is up finds it by its views.
  SPWProgressHUD::showWithStatus(std::string("y"));
  settle();
  EXPECT_EQ(hud->hudView()->center().y, up);

  field->resignFirstResponder();
  advance(0.3);
  EXPECT_EQ(hud->hudView()->center().y, std::floor(static_cast<float>(height) * 0.45f));
  // Once the keyboard is dismissed, the panel returns to the 45% line and the stored height drops
  // back to 0.
  EXPECT_EQ(hud->visibleKeyboardHeight(), 0);
}

TEST_F(StatusHudTest, TheGradientCentresOnTheAreaAboveTheKeyboard) {
  auto field = std::make_shared<ui::TextField>(cg::Rect(20, 100, 200, 30));
  root->addSubview(field);
  // The keyboard is up before the HUD is shown, so the gradient's first layout already accounts
  // for it.
  ASSERT_TRUE(field->becomeFirstResponder());
  advance(0.3);
  SPWProgressHUD::setDefaultMaskType(SPWHUDMaskTypeGradient);
  appear([] { SPWProgressHUD::show(); });
  auto gradient = hud->backgroundRadialGradientLayer();
  // The gradient's centre y is the middle of the area above the 216-point keyboard: for example,
  // (568 − 216) / 2 = 176.
  EXPECT_EQ(gradient->gradientCenter, (cg::Point{hud->center().x, (hud->bounds().size.height - 216) / 2}));
  EXPECT_EQ(gradient->frame(), hud->bounds());
}

TEST_F(StatusHudTest, OrientationChangesTurnTheTiltAxes) {
  appear([] { SPWProgressHUD::show(); });
  // Returns the tilt types of the panel's single motion group, whose x and y effects move the
  // centre with a minimum offset of -10.
  auto axes = [&] {
    auto& effects = hud->hudView()->motionEffects();
    EXPECT_EQ(effects.size(), 1u);
    auto group = std::dynamic_pointer_cast<HudMotionEffectGroup>(effects.back());
    auto x = std::dynamic_pointer_cast<HudInterpolatingMotionEffect>(group->motionEffects[0]);
    auto y = std::dynamic_pointer_cast<HudInterpolatingMotionEffect>(group->motionEffects[1]);
    EXPECT_EQ(x->keyPath(), "center.x");
    EXPECT_EQ(y->keyPath(), "center.y");
    EXPECT_EQ(x->minimumRelativeValue.number()->intValue(), -10);
    return std::pair{x->type(), y->type()};
  };
  EXPECT_EQ(axes(), std::pair(HudInterpolatingMotionEffectTypeTiltAlongHorizontalAxis,
                              HudInterpolatingMotionEffectTypeTiltAlongVerticalAxis));
  // In landscape the two tilt types swap places, since the device's axes turn relative to the
  // screen.
  ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
  settle();
  EXPECT_EQ(axes(), std::pair(HudInterpolatingMotionEffectTypeTiltAlongVerticalAxis,
                              HudInterpolatingMotionEffectTypeTiltAlongHorizontalAxis));
  // The orientation is app-wide state, so it is set back to Portrait to leave later tests
  // unaffected.
  ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
}

TEST_F(StatusHudTest, TheHudGoesIntoTheFrontKeyWindowOrTheContainerView) {
  // A window above the supported level is passed over; with no window left nothing shows.
  window->setWindowLevel(ui::WindowLevelAlert);
  SPWProgressHUD::show();
  settle();
  EXPECT_FALSE(hud->controlView()->superview());
  // Raising the supported level to the alert level lets the same window be used.
  SPWProgressHUD::setMaxSupportedWindowLevel(ui::WindowLevelAlert);
  SPWProgressHUD::show();
  settle();
  EXPECT_EQ(hud->controlView()->superview(), window);
  SPWProgressHUD::dismiss();
  advance(kFade);

  // A container view holds it and centres the panel on its own centre.
  auto container = std::make_shared<ui::View>(cg::Rect(0, 100, 300, 300));
  root->addSubview(container);
  SPWProgressHUD::setContainerView(container);
  appear([] { SPWProgressHUD::show(); });
  EXPECT_EQ(hud->controlView()->superview(), container);
  EXPECT_EQ(hud->hudView()->center(), container->center());
}

TEST_F(StatusHudTest, TheSpinnerAndTheRingAreDrawnIntoPixels) {
  SPWProgressHUD::setDefaultStyle(SPWHUDStyleDark);
  // On a circle of radius 24 round the 84 x 84 panel's centre, `turn` clockwise from the top.
  auto onRing = [](double turn) {
    double a = turn * 2 * std::numbers::pi;
    return cg::Point{42 + 24 * std::sin(a), 42 - 24 * std::cos(a)};
  };

  appear([] { SPWProgressHUD::show(); });
  // The snapshot is taken at scale 2, so the 84-point panel is 168 pixels wide.
  Pixels spinner(hud->hudView()->snapshotImage(2));
  ASSERT_EQ(spinner.width, 168u);
  // The angle mask fades the arc in clockwise from the top: bright just before the top, dark
  // just after it, and the panel's dark tint away from the arc.
  EXPECT_GT(spinner.lumaOverBlack(onRing(0.95).x, onRing(0.95).y), 180);
  EXPECT_LT(spinner.lumaOverBlack(onRing(0.05).x, onRing(0.05).y), 80);
  EXPECT_GT(spinner.lumaOverBlack(onRing(0.75).x, onRing(0.75).y), spinner.lumaOverBlack(onRing(0.25).x, onRing(0.25).y));
  // The panel's centre is away from the arc and shows only the dark style's tint, which is dark
  // and mostly opaque.
  Pixels::RGBA tint = spinner.at(42, 42);
  EXPECT_LT(tint.r, 60);
  EXPECT_GT(tint.a, 150);

  // Progress 0.25 draws the arc from turn 0 to turn 0.25, so turn 0.125 falls in the middle of the
  // drawn part.
  SPWProgressHUD::showProgress(0.25f);
  settle();
  Pixels ring(hud->hudView()->snapshotImage(2));
  // A quarter of the ring from the top is drawn; the rest shows only the faint background ring.
  EXPECT_GT(ring.lumaOverBlack(onRing(0.125).x, onRing(0.125).y), 200);
  EXPECT_LT(ring.lumaOverBlack(onRing(0.5).x, onRing(0.5).y), 70);
  EXPECT_LT(ring.lumaOverBlack(onRing(0.75).x, onRing(0.75).y), 70);
  // ... but more than the panel alone.
  EXPECT_GT(ring.lumaOverBlack(onRing(0.5).x, onRing(0.5).y), ring.lumaOverBlack(42, 42));

  SPWProgressHUD::showProgress(1.0f);
  settle();
  Pixels full(hud->hudView()->snapshotImage(2));
  // At progress 1 the whole circle is bright, checked at four points spread around it.
  for (double turn : {0.1, 0.4, 0.6, 0.9}) EXPECT_GT(full.lumaOverBlack(onRing(turn).x, onRing(turn).y), 200) << turn;
}

TEST_F(StatusHudTest, PicturesTakeTheColourOfTheStyle) {
  struct Case {
    SPWHUDStyle style;
    bool lightInk;
  } cases[] = {{SPWHUDStyleDark, true}, {SPWHUDStyleLight, false}};
  for (auto& c : cases) {
    SPWProgressHUD::setDefaultStyle(c.style);
    // With no status text, the picture alone decides the panel's layout.
    appear([] { SPWProgressHUD::showInfoWithStatus(std::nullopt); });
    cg::Rect image = hud->imageView()->frame();
    Pixels px(hud->hudView()->snapshotImage(2));
    // The left of the picture's ring carries the ink; the panel around it does not.
    Pixels::RGBA ink = px.at(image.minX() + 2, image.midY());
    Pixels::RGBA panel = px.at(image.minX() - 4, image.midY());
    if (c.lightInk) {
      EXPECT_GT(ink.r, 200) << c.style;
      EXPECT_LT(panel.r, 80) << c.style;
    } else {
      EXPECT_LT(ink.r, 60) << c.style;
      EXPECT_GT(panel.r, 200) << c.style;
    }
    SPWProgressHUD::dismiss();
    advance(kFade);
  }
}

TEST_F(StatusHudTest, TheCustomStyleShowsItsColoursAndCountsAsVisible) {
  // Setting either colour switches the default style to Custom, as the next check confirms.
  SPWProgressHUD::setForegroundColor(ui::Color::colorWithRed(1, 0, 0, 1));
  SPWProgressHUD::setBackgroundColor(ui::Color::colorWithRed(0, 0, 1, 1));
  EXPECT_EQ(hud->defaultStyle(), SPWHUDStyleCustom);
  NotificationRecorder recorder(kAllNotifications);
  appear([] { SPWProgressHUD::showWithStatus(std::string("custom")); });
  EXPECT_TRUE(SPWProgressHUD::isVisible());
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{SPWProgressHUDWillAppearNotification, SPWProgressHUDDidAppearNotification}));
  // The custom foreground colour is used as the status text colour.
  EXPECT_TRUE(hud->statusLabel()->textColor()->CGColor() == cg::Color::rgb(1, 0, 0, 1));
  EXPECT_FALSE(hud->hudView()->effect());  // no blur in the custom style
  Pixels px(hud->hudView()->snapshotImage(1));
  // On a 1× snapshot, the point 3 pixels from the top in the middle of the panel shows the pure
  // blue background.
  Pixels::RGBA corner = px.at(hud->hudView()->bounds().size.width / 2, 3);
  EXPECT_EQ(corner.b, 255);
  EXPECT_EQ(corner.r, 0);
  SPWProgressHUD::dismiss();
  advance(kFade);
  EXPECT_FALSE(SPWProgressHUD::isVisible());
  EXPECT_FALSE(hud->superview());
}

// On systems before 9.0 the blurred content shows at once and the panel itself fades.
class StatusHudOnOlderSystemTest : public StatusHudTest {
 protected:
  // Reports system version 8.4 to the harness; the rest of the fixture stays the same as its
  // parent.
  testing::AppHarness::Options harnessOptions() override {
    testing::AppHarness::Options options;
    options.profile.systemVersion = "8.4";
    return options;
  }
};

TEST_F(StatusHudOnOlderSystemTest, TheContentShowsAtOnceAndThePanelFades) {
  SPWProgressHUD::setDefaultStyle(SPWHUDStyleDark);
  SPWProgressHUD::show();
  settle();
  // The HUD counts as visible right after the queued work, before the fade-in is over.
  EXPECT_TRUE(SPWProgressHUD::isVisible());  // before the fade-in is over
  EXPECT_TRUE(hud->hudView()->effect());
  advance(kFade);
  EXPECT_EQ(hud->hudView()->alpha(), 1);
  SPWProgressHUD::dismiss();
  settle();
  // On this system the panel's own alpha drops to 0 at the start of the fade-out, while
  // isVisible() stays true until the fade has ended.
  EXPECT_EQ(hud->hudView()->alpha(), 0);
  EXPECT_TRUE(SPWProgressHUD::isVisible());  // the content goes when the fade is over
  advance(kFade);
  EXPECT_FALSE(SPWProgressHUD::isVisible());
  EXPECT_FALSE(hud->superview());
  // The next show brings the panel back.
  appear([] { SPWProgressHUD::show(); });
  EXPECT_EQ(hud->hudView()->alpha(), 1);
}
