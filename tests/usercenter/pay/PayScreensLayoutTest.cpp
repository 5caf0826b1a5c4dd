// The pay center and its coupon picker on portrait and landscape phones: the order's card starts
// below the status and navigation bars, the scrolling content is as tall as the rows and buttons
// laid out in it, and a finger dragging the content up reaches the coupon and pay buttons that
// a short landscape screen first leaves out of view.
#include <gtest/gtest.h>

#include <functional>

#include "PayCenterFixture.h"
#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "usercenter/pay/screens/ZQCouponsCell.h"
#include "usercenter/pay/screens/ZQCouponsVC.h"

namespace uctest {
namespace {

struct ScreenCase {
  const char* name;
  double width, height;
  // Where the navigation bar ends: status bar and bar, as the device's screen has them.
  double barBottom;
};

testing::AppHarness::Options phone(const ScreenCase& c) {
  auto options = harnessOptions(ns::Dictionary{
      {"UISupportedInterfaceOrientations",
       ns::Array{"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft",
                 "UIInterfaceOrientationLandscapeRight"}}});
  options.profile.screenWidth = c.width;
  options.profile.screenHeight = c.height;
  return options;
}

// The whole of a view is inside its scroll view's visible part and on the screen.
bool fullyShown(const ui::ScrollViewRef& scroll, const ui::ViewRef& view) {
  const cg::Rect inScroll = scroll->convertRectFromView(view->bounds(), view);
  const cg::Rect onScreen = view->convertRectToView(view->bounds(), nullptr);
  return scroll->bounds().intersection(inScroll) == inScroll &&
         ui::Screen::mainScreen()->bounds().intersection(onScreen) == onScreen;
}

class PayScreensLayoutTest : public PayCenterTest, public ::testing::WithParamInterface<ScreenCase> {
 protected:
  PayScreensLayoutTest() : PayCenterTest(phone(GetParam())) {}

  bool landscape() const { return GetParam().width > GetParam().height; }

  // Drags the content up by half the scroll view's height at a time, as a thumb would, until
  // `shown` holds; false when it never does.
  bool dragUntil(const ui::ScrollViewRef& scroll, const std::function<bool()>& shown) {
    for (int drags = 0; drags < 6; ++drags) {
      if (shown()) return true;
      const cg::Rect visible = scroll->bounds();
      const cg::Point from{visible.minX() + 5, visible.midY()};
      if (!automation::drag(scroll, from, {from.x, from.y - visible.size.height / 2})) return false;
      app.advance(1);
    }
    return shown();
  }
  bool scrollTo(const ui::ScrollViewRef& scroll, const ui::ViewRef& view) {
    return dragUntil(scroll, [&] { return fullyShown(scroll, view); });
  }
};

TEST_P(PayScreensLayoutTest, TheCardStartsBelowTheBarsAndTheContentIsAsTallAsItsRows) {
  world().setPayWays({"3", "4", "1", "2", "5", "6"});
  auto vc = open();
  ASSERT_TRUE(vc);
  auto scroll = vc->scrollView.lock();
  auto card = vc->productNameL.lock()->superview();
  auto bar = vc->navigationController()->navigationBar();
  ASSERT_TRUE(scroll && card);
  EXPECT_EQ(bar->convertRectToView(bar->bounds(), nullptr).maxY(), GetParam().barBottom);
  // The whole card (product name, original price) shows under the bar, 10 points down.
  const cg::Rect cardOnScreen = card->convertRectToView(card->bounds(), nullptr);
  EXPECT_EQ(cardOnScreen.minY(), GetParam().barBottom + 10);
  EXPECT_EQ(scroll->convertRectToView(scroll->bounds(), nullptr),
            cg::Rect(0, GetParam().barBottom, GetParam().width, GetParam().height - GetParam().barBottom));
  // Six rows of 50 between the card and the coupon and pay buttons, 15 below the pay button.
  auto pay = vc->payBtn.lock();
  EXPECT_EQ(pay->frame().maxY(), 559);
  EXPECT_EQ(scroll->contentSize().height, 574);

  // Fewer pay ways collapse rows: the content shrinks with them.
  world().setPayWays({"3", "4"});
  vc->loadData();
  ASSERT_TRUE(exchanged("pay/getPayWayios", 2));
  app.advance(1);
  vc->view()->layoutIfNeeded();
  EXPECT_EQ(pay->frame().maxY(), 359);
  EXPECT_EQ(scroll->contentSize().height, 374);
}

TEST_P(PayScreensLayoutTest, AFingerScrollsToThePayButtonAndPays) {
  world().setPayWays({"2", "1", "4", "5", "6", "3"});
  auto vc = open();
  ASSERT_TRUE(vc);
  auto scroll = vc->scrollView.lock();
  auto pay = vc->payBtn.lock();
  // Short landscape screens leave the pay button out of view at first: a tap cannot reach it.
  EXPECT_EQ(fullyShown(scroll, pay), !landscape());
  if (landscape()) { EXPECT_FALSE(tapButton(vc->payBtn)); }
  ASSERT_TRUE(scrollTo(scroll, vc->ptbIconBtn.lock()));
  ASSERT_TRUE(tapButton(vc->ptbIconBtn));
  ASSERT_TRUE(scrollTo(scroll, pay));
  ASSERT_TRUE(tapButton(vc->payBtn));
  ASSERT_TRUE(exchanged("Ttbpaynew/ttbnew", 1));
  app.advance(1);
  EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
  EXPECT_TRUE(outcome->failures.empty());
}

TEST_P(PayScreensLayoutTest, AFingerScrollsToTheCouponButtonAndToTheLastCoupon) {
  for (int i = 1; i <= 4; ++i)
    world().addCoupon(kUser, ns::Dictionary{{"cid", "c-" + std::to_string(i)}, {"coupon_name", "券" + std::to_string(i)},
                                            {"pay_money", "6"}, {"coupon_money", std::to_string(i)},
                                            {"av_time", "2027-01-31"}, {"av", "1"}, {"gid", "0"}});
  world().setPayWays({"2", "1", "4", "5", "6", "3"});
  auto vc = open();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(scrollTo(vc->scrollView.lock(), vc->couponsBtn.lock()));
  ASSERT_TRUE(tapButton(vc->couponsBtn));
  app.advance(1);
  ASSERT_TRUE(exchanged("pay/getcoupons", 1));
  app.advance(1);
  auto picker = std::dynamic_pointer_cast<ZQCouponsVC>(vc->navigationController()->presentedViewController());
  ASSERT_TRUE(picker);
  auto list = picker->tableView();
  // Four cards of 100 points and the bottom inset over the box link: more than the panel shows.
  EXPECT_EQ(list->contentSize().height, 400);
  // The last card comes into view (its cell made as it scrolls in) as the list is dragged up.
  ui::ViewRef last;
  ASSERT_TRUE(dragUntil(list, [&] {
    for (const auto& cell : automation::findViews<ZQCouponsCell>(list))
      if (cell->model() && cell->model()->cid == "c-4" && fullyShown(list, cell->btn.lock())) last = cell->btn.lock();
    return last != nullptr;
  }));
  ASSERT_TRUE(automation::tap(last));
  app.advance(1);
  EXPECT_EQ(vc->order().orderCouponId, "c-4");
}

INSTANTIATE_TEST_SUITE_P(Phones, PayScreensLayoutTest,
                         ::testing::Values(ScreenCase{"portrait", 375, 667, 64},
                                           ScreenCase{"notchedPortrait", 375, 812, 88},
                                           ScreenCase{"landscape", 667, 375, 64},
                                           ScreenCase{"notchedLandscape", 812, 375, 88}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace uctest
