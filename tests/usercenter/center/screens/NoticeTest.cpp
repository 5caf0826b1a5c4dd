/*
 * Checks the announcement screen on its own, built fresh from the "ZQUserShow" storyboard in the
 * SDK bundle, and how GetNotice reads the server's notice answer. The first test puts the screen's
 * view in the window and taps its close button twice: with no hidden block the view stays, and
 * once a block is set one tap hands that block the screen itself. The second test shows the status
 * is always a string, even when the answer has no data, while the content stays nil.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Storyboard.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/net/ZQBaseResponse.h"
#include "usercenter/center/CenterFixture.h"
#include "usercenter/center/screens/ZQNoticeVC.h"

namespace {

using uctest::CenterTest;

class NoticeTest : public CenterTest {
 protected:
  std::shared_ptr<ZQNoticeVC> notice() {
    auto storyboard =
        ui::Storyboard::storyboardWithName("ZQUserShow", ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath()));
    // Each call makes a new screen; the cast gives null if the scene with this identifier is not a
    // ZQNoticeVC, which the test's first assertion catches.
    return std::dynamic_pointer_cast<ZQNoticeVC>(storyboard->instantiateViewControllerWithIdentifier("ZQNoticeVC"));
  }
};

TEST_F(NoticeTest, TheLoginFormsSceneIsThisScreenWithAReadOnlyText) {
  auto screen = notice();
  ASSERT_TRUE(screen);
  window->addSubview(screen->view());
  ASSERT_TRUE(screen->textView());
  EXPECT_FALSE(screen->textView()->isEditable());
  auto close = automation::findViewWithText("关闭", screen->view());
  ASSERT_TRUE(close);
  ASSERT_TRUE(automation::tap(close));  // no block yet: nothing happens
  EXPECT_TRUE(screen->view()->superview());
  std::vector<std::shared_ptr<ui::ViewController>> closed;
  screen->setNoticeHiddenBlock([&](const std::shared_ptr<ui::ViewController>& shown) { closed.push_back(shown); });
  ASSERT_TRUE(automation::tap(close));
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0], screen);
}

TEST_F(NoticeTest, TheStatusIsAlwaysText) {
  EXPECT_EQ(GetNotice::responseWithDic(ns::Dictionary{{"data", ns::Dictionary{{"status", 1}}}})->status, ns::Value("1"));
  auto empty = GetNotice::responseWithDic(ns::Dictionary{});
  EXPECT_TRUE(empty->status.isString());
  EXPECT_TRUE(empty->content.isNil());
}

}  // namespace
