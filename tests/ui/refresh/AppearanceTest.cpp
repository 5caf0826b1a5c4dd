// The nine appearances: default titles from the refresh bundle's texts, replacing titles, the
// last-updated line, the turning arrows, the spinner kept when a refresh begins again at once,
// the gif kinds' images, the hidden refreshing title and the text gap.
#include <cmath>
#include <numbers>

#include "RefreshFixture.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/UIImage.h"
#include "ui/hud/HudImageRendering.h"
#include "ui/refresh/UIScrollViewZQRefresh.h"
#include "ui/refresh/ZQRefreshAutoGifFooter.h"
#include "ui/refresh/ZQRefreshAutoNormalFooter.h"
#include "ui/refresh/ZQRefreshBackGifFooter.h"
#include "ui/refresh/ZQRefreshBackNormalFooter.h"
#include "ui/refresh/ZQRefreshGifHeader.h"
#include "ui/refresh/ZQRefreshNormalHeader.h"

namespace {

using refreshtest::RefreshTest;

// The text of a key as the bundle in the app holds it, in the language the controls use.
std::string bundleText(const std::string& key) {
  // Uses the same preferred-language-to-folder mapping as the controls, so the expected texts come
  // from the same .lproj folder the labels read from.
  std::string language = NSBundleZQRefresh::languageForPreferredLanguage(ns::Bundle::preferredLanguages().front());
  auto bundle = ns::Bundle::bundleWithPath(ns::Bundle::mainBundle()->bundlePath() + "/ZQSDK.bundle/ZQRefresh.bundle/" +
                                           language + ".lproj");
  // EXPECT_TRUE records a failure but lets the test go on; the empty string then makes every
  // comparison against a missing bundle fail instead of crashing.
  EXPECT_TRUE(bundle);
  return bundle ? bundle->localizedStringForKey(key, "\x01") : "";
}

// Builds a blank image 10 wide and the given height at scale 1, so its height in points equals the
// argument; the gif test uses these heights to check how the header sizes itself.
ui::ImageRef picture(double height) {
  ui::graphicsBeginImageContextWithOptions({10, height}, false, 1);
  auto image = ui::graphicsGetImageFromCurrentImageContext();
  ui::graphicsEndImageContext();
  return image;
}

// All cases on one control share its state, so they run in the listed order; for example, the
// header goes from NoMoreData back to Idle.
TEST_F(RefreshTest, StateKindsShowTheBundleTextOfEachState) {
  auto header = ZQRefreshComponent::make<ZQRefreshNormalHeader>();
  auto autoFooter = ZQRefreshComponent::make<ZQRefreshAutoNormalFooter>();
  auto backFooter = ZQRefreshComponent::make<ZQRefreshBackGifFooter>();
  // The label is fetched through a function so it is read after each setState, not captured once
  // up front.
  struct Case {
    std::function<ui::LabelRef()> label;
    ZQRefreshComponent* control;
    ZQRefreshControlState state;
    const char* key;  // nullptr: no title
  };
  std::vector<Case> cases = {
      {[&] { return header->stateLabel(); }, header.get(), ZQRefreshStatePulling, "ZQRefreshHeaderPullingText"},
      {[&] { return header->stateLabel(); }, header.get(), ZQRefreshStateRefreshing, "ZQRefreshHeaderRefreshingText"},
      {[&] { return header->stateLabel(); }, header.get(), ZQRefreshStateNoMoreData, nullptr},
      {[&] { return header->stateLabel(); }, header.get(), ZQRefreshStateIdle, "ZQRefreshHeaderIdleText"},
      {[&] { return autoFooter->stateLabel(); }, autoFooter.get(), ZQRefreshStatePulling, nullptr},
      {[&] { return autoFooter->stateLabel(); }, autoFooter.get(), ZQRefreshStateRefreshing, "ZQRefreshAutoFooterRefreshingText"},
      {[&] { return autoFooter->stateLabel(); }, autoFooter.get(), ZQRefreshStateNoMoreData, "ZQRefreshAutoFooterNoMoreDataText"},
      {[&] { return autoFooter->stateLabel(); }, autoFooter.get(), ZQRefreshStateIdle, "ZQRefreshAutoFooterIdleText"},
      {[&] { return backFooter->stateLabel(); }, backFooter.get(), ZQRefreshStatePulling, "ZQRefreshBackFooterPullingText"},
      {[&] { return backFooter->stateLabel(); }, backFooter.get(), ZQRefreshStateRefreshing, "ZQRefreshBackFooterRefreshingText"},
      {[&] { return backFooter->stateLabel(); }, backFooter.get(), ZQRefreshStateNoMoreData, "ZQRefreshBackFooterNoMoreDataText"},
      {[&] { return backFooter->stateLabel(); }, backFooter.get(), ZQRefreshStateIdle, "ZQRefreshBackFooterIdleText"},
  };
  // Before any setState, a freshly made header already shows its idle text.
  EXPECT_EQ(header->stateLabel()->text(), bundleText("ZQRefreshHeaderIdleText"));
  for (const Case& c : cases) {
    // The trace prints the label's address and the state, so a failure names the control and state
    // that broke.
    SCOPED_TRACE(testing::Message() << c.label().get() << " state " << c.state);
    c.control->setState(c.state);
    // A null key means that state has no title, so the label must be empty.
    std::string expected = c.key ? bundleText(c.key) : "";
    EXPECT_EQ(c.label()->text(), expected);
    // Without the bundle, a label shows the key itself (see the missing-bundle test), so this
    // catches a lookup that silently fell back.
    if (c.key) { EXPECT_NE(expected, c.key); }  // a real text, not the key
  }
}

TEST_F(RefreshTest, ATitleSetForAStateReplacesTheBundleTextAndMissingOnesAreIgnored) {
  auto footer = ZQRefreshComponent::make<ZQRefreshAutoNormalFooter>();
  // An empty title is stored like any other and later shows as an empty label.
  footer->setTitle("", ZQRefreshStateNoMoreData);
  footer->setTitle("Loading page", ZQRefreshStateRefreshing);
  // std::nullopt is ignored, so "Loading page" stays the Refreshing title.
  footer->setTitle(std::nullopt, ZQRefreshStateRefreshing);
  footer->setTitle("Tap for more", ZQRefreshStateIdle);
  // The footer starts Idle, so setting the Idle title updates the label without any state change.
  EXPECT_EQ(footer->stateLabel()->text(), "Tap for more");  // the current state's shows at once
  footer->setState(ZQRefreshStateRefreshing);
  EXPECT_EQ(footer->stateLabel()->text(), "Loading page");
  footer->setState(ZQRefreshStateNoMoreData);
  EXPECT_EQ(footer->stateLabel()->text(), "");
  auto back = ZQRefreshComponent::make<ZQRefreshBackStateFooter>();
  back->setTitle("Pull", ZQRefreshStatePulling);
  // titleForState returns the stored title directly, with no state change needed.
  EXPECT_EQ(back->titleForState(ZQRefreshStatePulling), "Pull");
}

TEST_F(RefreshTest, TheLastUpdatedLineSaysNeverTodayThisYearOrTheFullDate) {
  // The device's time zone is Asia/Shanghai; "now" is 2026-06-15 12:00 there.
  const double now = 1781496000;
  std::string last = bundleText("ZQRefreshHeaderLastTimeText");
  std::string today = bundleText("ZQRefreshHeaderDateTodayText");
  struct Case {
    std::optional<double> date;
    std::string line;
  };
  // Each case covers one branch: no date gives the none text; the same day gives "today" plus
  // HH:mm; another day of the same year gives MM-dd HH:mm; another year gives yyyy-MM-dd HH:mm.
  for (const Case& c : {Case{std::nullopt, last + bundleText("ZQRefreshHeaderNoneLastDateText")},
                        Case{1781485500, last + today + " 09:05"},      // 2026-06-15 09:05
                        Case{1781452740, last + "06-14 23:59"},         // the day before
                        Case{1778807100, last + "05-15 09:05"},         // the same day of another month
                        Case{1749949500, last + "2025-06-15 09:05"}}) {  // another year
    // "now" is passed in, so the result does not depend on the real clock.
    EXPECT_EQ(ZQRefreshStateHeader::lastUpdatedTimeLine(c.date, now), c.line);
  }

  // On a header: rebuilt at every state change, replaced by a line of the app's own, and not
  // touched while hidden.
  auto table = makeTable({30});
  auto header = ZQRefreshNormalHeader::headerWithRefreshingBlock<ZQRefreshNormalHeader>([] {});
  UIScrollViewZQRefresh::setZQ_header(*table, header);
  // Before any refresh has ended, the line shows the none text.
  EXPECT_EQ(header->lastUpdatedTimeLabel()->text(), last + bundleText("ZQRefreshHeaderNoneLastDateText"));
  // Beginning, letting it run 0.25 s and ending records a date, so the next line starts with
  // today's text.
  header->beginRefreshing();
  pump();
  advance(0.25);
  header->endRefreshing();
  pump();
  // rfind from position 0 can only match at the start, so a result of 0 means the line has this
  // prefix; the minutes vary from run to run.
  EXPECT_EQ(header->lastUpdatedTimeLabel()->text().rfind(last + today + " ", 0), 0u);
  // A custom formatter is used when the line is rebuilt; switching to the key "Elsewhere", which
  // has no date yet, passes nullopt and gives "none".
  header->setLastUpdatedTimeText([](std::optional<double> date) { return date ? "had one" : "none"; });
  header->setLastUpdatedTimeKey("Elsewhere");
  EXPECT_EQ(header->lastUpdatedTimeLabel()->text(), "none");
  header->lastUpdatedTimeLabel()->setHidden(true);
  // Had this rebuilt, a key that has a date would show "had one"; the text stays "none".
  header->setLastUpdatedTimeKey("ZQRefreshHeaderLastUpdatedTimeKey");
  EXPECT_EQ(header->lastUpdatedTimeLabel()->text(), "none");
}

TEST_F(RefreshTest, TheHeaderArrowTurnsWhenPulledAndTheBackFooterArrowTheOtherWay) {
  // The transform is compared exactly, so the control must use this same angle, a hair short of a
  // half turn.
  const cg::AffineTransform turned = cg::AffineTransform::makeRotation(0.000001 - std::numbers::pi);
  const cg::AffineTransform upright = cg::AffineTransform::identity();
  auto table = makeTable({3});
  auto header = ZQRefreshHeader::headerWithRefreshingBlock<ZQRefreshNormalHeader>([] {});
  UIScrollViewZQRefresh::setZQ_header(*table, header);
  auto footer = ZQRefreshFooter::footerWithRefreshingBlock<ZQRefreshBackNormalFooter>([] {});
  UIScrollViewZQRefresh::setZQ_footer(*table, footer);
  struct Case {
    ZQRefreshControlState state;
    cg::AffineTransform headerArrow, footerArrow;
  };
  // Idle, Pulling, Idle checks that the arrows both turn and turn back; the back footer's arrow is
  // turned exactly when the header's is upright.
  for (const Case& c : {Case{ZQRefreshStateIdle, upright, turned}, Case{ZQRefreshStatePulling, turned, upright},
                        Case{ZQRefreshStateIdle, upright, turned}}) {
    header->setState(c.state);
    footer->setState(c.state);
    EXPECT_EQ(header->arrowView()->transform(), c.headerArrow) << "state " << c.state;
    EXPECT_EQ(footer->arrowView()->transform(), c.footerArrow) << "state " << c.state;
  }

  // The arrow is the bundle's template picture, tinted like the texts, left of them.
  pump();
  auto arrow = header->arrowView();
  // ASSERT stops the test here, since the lines below read the image.
  ASSERT_TRUE(arrow->image());
  EXPECT_EQ(hudImageRenderingMode(arrow->image()), HudImageRenderingMode::AlwaysTemplate);
  EXPECT_EQ(arrow->frame().size, (cg::Size{15, 40}));
  EXPECT_EQ(arrow->tintColor(), header->stateLabel()->textColor());
  // 187.5 is the centre x the spinner takes when there is no title (last test), and 25 is the
  // normal kinds' text gap, so the arrow sits left of the centred text.
  EXPECT_LT(arrow->center().x, 187.5 - 25);
  EXPECT_EQ(arrow->center().y, 27);
}

TEST_F(RefreshTest, AHeaderAskedToBeginAgainRightAfterEndingKeepsSpinning) {
  auto table = makeTable({30});
  auto header = ZQRefreshHeader::headerWithRefreshingBlock<ZQRefreshNormalHeader>([] {});
  UIScrollViewZQRefresh::setZQ_header(*table, header);
  // Runs on one header: first it is left to rest after ending, then it is begun again 0.1 s after
  // ending.
  for (bool againAtOnce : {false, true}) {
    SCOPED_TRACE(againAtOnce ? "begun again within 0.4 s" : "left to rest");
    header->beginRefreshing();
    pump();
    // After 0.3 s of refreshing, the spinner turns and the arrow is hidden.
    advance(0.3);
    EXPECT_TRUE(header->loadingView()->isAnimating());
    EXPECT_TRUE(header->arrowView()->isHidden());
    header->endRefreshing();
    pump();
    advance(0.1);
    if (againAtOnce) header->beginRefreshing();
    // 0.6 s after ending in all, the end has finished; the spinner keeps turning and the arrow
    // stays hidden only if a new begin came inside that window.
    advance(0.5);
    EXPECT_EQ(header->loadingView()->isAnimating(), againAtOnce);
    EXPECT_EQ(header->arrowView()->isHidden(), againAtOnce);
  }
}

TEST_F(RefreshTest, GifKindsShowIdleImagesByPullAndPlayTheOthers) {
  auto header = ZQRefreshComponent::make<ZQRefreshGifHeader>();
  // With 30-point idle images the header stays 54 high; only a taller first image later raises it.
  std::vector<ui::ImageRef> idle = {picture(30), picture(30), picture(30), picture(30)};
  header->setImages(idle, ZQRefreshStateIdle);
  EXPECT_EQ(header->frame().size.height, 54);
  struct Case {
    double percent;
    std::size_t index;
  };
  // The index is percent times the count, floored and clamped: 0.3 × 4 = 1.2 gives 1, 0.99 × 4 =
  // 3.96 gives 3, and both 1 and 2.5 clamp to the last index, 3.
  for (const Case& c : {Case{0, 0}, Case{0.3, 1}, Case{0.99, 3}, Case{1, 3}, Case{2.5, 3}}) {
    header->setPullingPercent(c.percent);
    EXPECT_EQ(header->gifView()->image(), idle[c.index]) << "percent " << c.percent;
  }

  std::vector<ui::ImageRef> pulling = {picture(70), picture(70), picture(70)};
  header->setImages(pulling, ZQRefreshStatePulling);
  EXPECT_EQ(header->frame().size.height, 70);  // grows to a taller first image
  header->setState(ZQRefreshStatePulling);
  EXPECT_TRUE(header->gifView()->isAnimating());
  // No duration was given, so it defaults to 0.1 s per image: 3 images × 0.1 = 0.3.
  EXPECT_NEAR(header->gifView()->animationDuration(), 0.3, 1e-12);
  EXPECT_EQ(header->gifView()->animationImages().size(), 3u);
  header->setState(ZQRefreshStateIdle);
  // Returning to Idle stops the animation, because idle images are chosen by pull, not played.
  EXPECT_FALSE(header->gifView()->isAnimating());

  // An empty list (or one of no images) is ignored: the state keeps the images it has.
  for (const std::vector<ui::ImageRef>& none : {std::vector<ui::ImageRef>{}, std::vector<ui::ImageRef>{nullptr}}) {
    header->setImages(idle, ZQRefreshStateIdle);
    // Showing frame 0 first means the later check at 0.5 (0.5 × 4 = 2, so idle[2]) can only pass
    // if the kept idle images are still used.
    header->setPullingPercent(0);
    header->setImages(none, ZQRefreshStateIdle);
    header->setPullingPercent(0.5);
    EXPECT_EQ(header->gifView()->image(), idle[2]);
    // The height stays at the 70 reached earlier; an ignored list does not shrink it.
    EXPECT_EQ(header->frame().size.height, 70);
  }
  // This overload also takes a duration; a list of one image is shown but not animated.
  header->setImages({picture(20)}, 2.0, ZQRefreshStateRefreshing);
  header->setState(ZQRefreshStateRefreshing);
  EXPECT_FALSE(header->gifView()->isAnimating());  // one image stands still

  // The auto gif footer shows its view only while loading.
  auto footer = ZQRefreshComponent::make<ZQRefreshAutoGifFooter>();
  footer->setImages({picture(20), picture(20)}, ZQRefreshStateRefreshing);
  footer->setState(ZQRefreshStateRefreshing);
  EXPECT_FALSE(footer->gifView()->isHidden());
  EXPECT_TRUE(footer->gifView()->isAnimating());
  // Leaving Refreshing for NoMoreData hides the footer's gif view.
  footer->setState(ZQRefreshStateNoMoreData);
  EXPECT_TRUE(footer->gifView()->isHidden());
}

TEST_F(RefreshTest, AHiddenRefreshingTitleEmptiesTheLabelAndCentresTheSpinner) {
  auto table = makeTable({30});
  auto footer = ZQRefreshFooter::footerWithRefreshingBlock<ZQRefreshAutoNormalFooter>([] {});
  UIScrollViewZQRefresh::setZQ_footer(*table, footer);
  // Set before refreshing begins, so the Refreshing state shows an empty label.
  footer->setRefreshingTitleHidden(true);
  footer->beginRefreshing();
  pump();
  EXPECT_EQ(footer->stateLabel()->text(), "");
  // With no text beside it, the spinner sits at the footer's horizontal centre.
  EXPECT_EQ(footer->loadingView()->center(), (cg::Point{187.5, 22}));
  EXPECT_TRUE(footer->loadingView()->isAnimating());
  // Checked without a pump: the NoMoreData text and the stopped spinner take effect at once.
  footer->endRefreshingWithNoMoreData();
  EXPECT_EQ(footer->stateLabel()->text(), bundleText("ZQRefreshAutoFooterNoMoreDataText"));
  EXPECT_FALSE(footer->loadingView()->isAnimating());

  // The gap between text and picture.
  EXPECT_EQ(footer->labelLeftInset(), 25);
  EXPECT_EQ(ZQRefreshComponent::make<ZQRefreshNormalHeader>()->labelLeftInset(), 25);
  EXPECT_EQ(ZQRefreshComponent::make<ZQRefreshGifHeader>()->labelLeftInset(), 20);
  EXPECT_EQ(ZQRefreshComponent::make<ZQRefreshAutoGifFooter>()->labelLeftInset(), 20);
  EXPECT_EQ(ZQRefreshComponent::make<ZQRefreshBackGifFooter>()->labelLeftInset(), 20);
}

}  // namespace
