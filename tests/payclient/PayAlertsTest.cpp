// The payment client's own views: the confirmation alert's button indexes and delegate calls,
// dismissal on resigning active, the loading box, and the colour and JSON tools.
#include <gtest/gtest.h>

#include "PayRoadTestSupport.h"
#include "payclient/views/APayAlertView.h"
#include "payclient/views/APayLoadView.h"
#include "payclient/views/MMPTools.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/testing/UiActions.h"
#include "platform/ui/Label.h"

using paytest::PayRoadTest;

namespace {

struct Listener : APayAlertViewDelegate {
  std::vector<long> pressed;
  bool insideHandler = false;
  bool calledInsideHandler = false;
  void alertViewClickedButtonAtIndex(const std::shared_ptr<APayAlertView>&, long index) override {
    pressed.push_back(index);
    calledInsideHandler = calledInsideHandler || insideHandler;
  }
};

class PayAlertsTest : public PayRoadTest {};

}  // namespace

TEST_F(PayAlertsTest, AlertButtonsAnswerWithTheirIndexesAfterTheHandlerReturned) {
  auto listener = std::make_shared<Listener>();
  auto alert = APayAlertView::make("T", "M", listener, std::string("Cancel"), {"OK"});
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->totalIndex(), 2);
  alert->show();
  app.pump();
  ASSERT_TRUE(testing::pressAlertButton("OK"));
  EXPECT_TRUE(listener->pressed.empty()) << "queued on the main queue, not called inside the button's handler";
  app.pump();
  EXPECT_EQ(listener->pressed, std::vector<long>{1});

  // No cancel title: resigning active dismisses with -1.
  auto second = APayAlertView::make("T", "M", listener, std::nullopt, {"OK"});
  EXPECT_EQ(second->cancelButtonIndex(), -1);
  second->show();
  app.pump();
  ns::NotificationCenter::defaultCenter().postNotificationName(ui::UIApplicationWillResignActiveNotification);
  app.pump();
  app.pump();
  EXPECT_EQ(listener->pressed, (std::vector<long>{1, -1}));
  EXPECT_TRUE(ui::Application::sharedApplication()->visibleAlerts().empty());
}

TEST_F(PayAlertsTest, TheLoadingBoxShowsOnceAndGoesAtOnce) {
  APayLoadView::showLoading();
  APayLoadView::showLoading();
  app.pump();
  auto box = APayLoadView::currentBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->superview(), window);
  EXPECT_EQ(box->bounds().size.width, 93);
  EXPECT_EQ(box->bounds().size.height, 34);
  int boxes = 0;
  for (const auto& view : window->subviews()) boxes += std::dynamic_pointer_cast<APayLoadView>(view) ? 1 : 0;
  EXPECT_EQ(boxes, 1);
  box->layoutIfNeeded();
  bool chineseLabel = false;
  for (const auto& view : box->subviews())
    if (auto label = std::dynamic_pointer_cast<ui::Label>(view)) chineseLabel = label->text() == "\xE5\x8A\xA0\xE8\xBD\xBD\xE4\xB8\xAD";
  EXPECT_TRUE(chineseLabel);
  APayLoadView::dismissLoading();
  app.pump();
  EXPECT_FALSE(APayLoadView::currentBox());
  EXPECT_FALSE(APayLoadView::currentOverlay());
  EXPECT_FALSE(box->superview());
}

TEST_F(PayAlertsTest, ToolsReadColoursAndJSON) {
  struct Case {
    std::string text;
    bool made;
    double red, green, blue;
  } cases[] = {
      {"#ff8000", true, 1, 128 / 255.0, 0},
      {"#FF8000", true, 1, 128 / 255.0, 0},
      {"#zz8000", true, 0, 128 / 255.0, 0},
      {"ff8000", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto color = MMPTools::colorWithHexStr(c.text);
    ASSERT_EQ(static_cast<bool>(color), c.made) << c.text;
    if (!color) continue;
    auto parts = color->CGColor().components();
    EXPECT_NEAR(parts[0], c.red, 1e-9) << c.text;
    EXPECT_NEAR(parts[1], c.green, 1e-9) << c.text;
    EXPECT_NEAR(parts[2], c.blue, 1e-9) << c.text;
  }
  EXPECT_TRUE(MMPTools::dictFromStr("").isNil());
  EXPECT_TRUE(MMPTools::dictFromStr("[1,2]").isArray());
  EXPECT_EQ(MMPTools::urlEncode("a b&c/d"), "a%20b%26c%2Fd");
  cg::Rect portrait = MMPTools::screenRect();
  EXPECT_LE(portrait.size.width, portrait.size.height);
}
