/*
 * Checks the blocking notice ZQGameOverView. The first test checks its layout: a full-screen view
 * dimmed with black at 0.2 alpha, holding one 300 x 300 white card with rounded, clipped corners.
 * The card carries a black 18-point title at its top and a red, centred 16-point message below it.
 * The second test lays the notice over a full-window button and checks three things: taps anywhere
 * land on the notice and never reach the button, nothing on the notice reacts to a tap, and it
 * stays up.
 */
#include <gtest/gtest.h>

#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "usercenter/account/UiFixture.h"
#include "usercenter/account/screens/ZQGameOverView.h"

namespace {

class ZQGameOverViewTest : public uctest::UiFixture {
 protected:
  // Returns null both when no view under root shows the text and when the view found is not a
  // Label, so the callers' ASSERT_NE covers either case.
  std::shared_ptr<ui::Label> labelWithText(const ui::ViewRef& root, const std::string& text) {
    return std::dynamic_pointer_cast<ui::Label>(automation::findViewWithText(text, root));
  }
};

TEST_F(ZQGameOverViewTest, DimmedBackdropWithACentredWhiteCard) {
  const cg::Rect screen = ui::Screen::mainScreen()->bounds();
  auto notice = ZQGameOverView::create(screen);
  EXPECT_EQ(notice->frame(), screen);
  // The backdrop is black (white level 0) at 0.2 alpha, so it dims what is behind it rather than
  // hiding it.
  EXPECT_TRUE(notice->backgroundColor()->isEqual(*ui::Color::colorWithWhite(0, 0.2)));
  // There is exactly one subview, the card, and every later lookup searches only inside it.
  ASSERT_EQ(notice->subviews().size(), 1u);
  auto card = notice->subviews()[0];
  EXPECT_EQ(card->bounds().size, (cg::Size{300, 300}));
  // The card is centred on the screen; for example, a 375 x 667 screen puts its centre at (187.5,
  // 333.5).
  EXPECT_EQ(card->center(), (cg::Point{screen.size.width / 2, screen.size.height / 2}));
  EXPECT_TRUE(card->backgroundColor()->isEqual(*ui::Color::whiteColor()));
  EXPECT_EQ(card->layer()->cornerRadius(), 8);
  EXPECT_TRUE(card->clipsToBounds());

  auto title = labelWithText(card, ZQGameOverView::kTitle);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->font()->pointSize(), 18);
  EXPECT_TRUE(title->textColor()->isEqual(*ui::Color::blackColor()));
  // Sizing to sizeThatFits({0, 0}) means the title's frame is exactly the natural size of its
  // text.
  EXPECT_EQ(title->frame().size, title->sizeThatFits({0, 0}));
  // 150 is half the 300-point card width, so the title is centred horizontally, with its top 15
  // points down.
  EXPECT_DOUBLE_EQ(title->center().x, 150);
  EXPECT_DOUBLE_EQ(title->frame().origin.y, 15);

  auto message = labelWithText(card, "根据国家规定，未成年玩家每日在线时间受限。您今天的游戏时间已经到达上限。");
  ASSERT_NE(message, nullptr);
  // 25 + 250 + 25 = 300, so the message box is inset 25 points on each side and spans y 100 to 200
  // of the card.
  EXPECT_EQ(message->frame(), cg::Rect(25, 100, 250, 100));
  // Zero lines means unlimited wrapping, which is what lets the long message fit within the
  // 250-point width.
  EXPECT_EQ(message->numberOfLines(), 0);
  EXPECT_EQ(message->textAlignment(), ui::TextAlignment::Center);
  EXPECT_EQ(message->font()->pointSize(), 16);
  EXPECT_TRUE(message->textColor()->isEqual(*ui::Color::colorWithRed(1, 0, 0, 1)));
  // The whole message fits in its box.
  EXPECT_LE(message->sizeThatFits({250, 0}).height, 100);
}

TEST_F(ZQGameOverViewTest, CoversTheGameAndCannotBeClosed) {
  auto window = showWindow();
  int gameTaps = 0;
  // A button filling the window counts its taps. Tapping it once first proves that taps reach it
  // before the notice goes on top.
  auto gameButton = std::make_shared<ui::Button>(window->bounds());
  gameButton->addHandler([&gameTaps](const ui::ControlRef&, const ui::EventRef&) { ++gameTaps; },
                         ui::ControlEventTouchUpInside);
  window->addSubview(gameButton);
  ASSERT_TRUE(automation::tap(gameButton));
  ASSERT_EQ(gameTaps, 1);

  auto notice = ZQGameOverView::create(window->bounds());
  window->addSubview(notice);
  // Pumping here puts the notice in place before hit testing.
  harness->pump();
  const cg::Rect b = window->bounds();
  // These are two points 5 in from opposite corners, plus the centre, so the notice must catch
  // hits across its whole frame and not just on the card.
  for (cg::Point p : {cg::Point{5, 5}, cg::Point{b.size.width / 2, b.size.height / 2},
                      cg::Point{b.size.width - 5, b.size.height - 5}}) {
    auto hit = window->hitTest(p, nullptr);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == notice || hit->isDescendantOfView(notice));
    automation::tapScreen(p);
  }
  // The count is still 1, so none of the three screen taps went through to the button.
  EXPECT_EQ(gameTaps, 1);
  // Nothing on it reacts to a tap, and it is still there.
  EXPECT_TRUE(automation::findViews<ui::Control>(notice).empty());
  // A minute later the notice is still attached to the window, so nothing dismisses it on a timer.
  harness->advance(60);
  EXPECT_EQ(notice->superview(), window);
}

}  // namespace
