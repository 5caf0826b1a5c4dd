/*
 * Tests the toast helper: showMessage adds a black rounded box holding one white bold label, sized
 * to its text, to the given view or, without one, to the top window, and then fades and removes it
 * on a timed animation. boxes() finds toasts by shape, so each test counts them without naming the
 * class. Further tests cover messageText, which cuts very long server text to a fixed length
 * ending in an ellipsis, getWidthWithText and its defaults for empty, missing or out-of-range
 * input, and a notice sent through the neighbour slot.
 */
#include "usercenter/account/ui/CXRMessage.h"

#include <gtest/gtest.h>

#include "platform/automation/UiQuery.h"
#include "platform/core/Utf16.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/ShownText.h"
#include "platform/ui/TextMetrics.h"
#include "usercenter/account/UiFixture.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/ui/CXRWindowManager.h"

namespace {

class CXRMessageTest : public uctest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    host = std::make_shared<ui::View>(cg::Rect{{0, 0}, {300, 400}});
  }
  // The toast boxes in the host: views holding exactly one label.
  std::vector<ui::ViewRef> boxes(const ui::ViewRef& in) const {
    // Only direct subviews of the host are searched, and a box holding anything besides its one
    // label is not counted.
    std::vector<ui::ViewRef> found;
    for (const auto& view : in->subviews()) {
      if (view->subviews().size() == 1 && std::dynamic_pointer_cast<ui::Label>(view->subviews()[0])) {
        found.push_back(view);
      }
    }
    return found;
  }
  std::shared_ptr<ui::View> host;
};

TEST_F(CXRMessageTest, ShortTextStandsInOneLineTwoThirdsDownTheFreeHeight) {
  CXRMessage::showMessage(std::string("密码不能为空"), host);
  auto shown = boxes(host);
  ASSERT_EQ(shown.size(), 1u);
  auto box = shown[0];
  auto label = std::dynamic_pointer_cast<ui::Label>(box->subviews()[0]);

  EXPECT_EQ(label->text(), "密码不能为空");
  EXPECT_EQ(label->numberOfLines(), 1);
  EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
  EXPECT_TRUE(label->font()->isBold());
  EXPECT_EQ(label->font()->pointSize(), 16);
  EXPECT_TRUE(label->textColor()->isEqual(*ui::Color::whiteColor()));
  EXPECT_TRUE(box->backgroundColor()->isEqual(*ui::Color::colorWithRed(0, 0, 0, 1)));
  EXPECT_EQ(box->layer()->cornerRadius(), 5);
  EXPECT_TRUE(box->layer()->masksToBounds());

  const cg::Size labelSize = label->frame().size;
  // The label sits 10 points inside the box on every side, so the box is the label plus 20 each
  // way.
  EXPECT_EQ(label->frame().origin, (cg::Point{10, 10}));
  EXPECT_NEAR(labelSize.height, ui::Font::boldSystemFontOfSize(16)->lineHeight(), 1.0);
  // A single line is kept only while the text is narrower than the view width less 40, here 260.
  EXPECT_LT(labelSize.width, 300 - 40);
  const cg::Rect frame = box->frame();
  EXPECT_NEAR(frame.origin.x, (300 - labelSize.width - 20) * 0.5, 1e-9);
  // The box stands two thirds down the free height: a 19-point label gives (400 - 19 - 20) / 3 *
  // 2, about 240.7.
  EXPECT_NEAR(frame.origin.y, (400 - labelSize.height - 20) / 3 * 2, 1e-9);
  EXPECT_NEAR(frame.size.width, labelSize.width + 20, 1e-9);
  EXPECT_NEAR(frame.size.height, labelSize.height + 20, 1e-9);
}

TEST_F(CXRMessageTest, TextWiderThanTheViewWrapsInsideTheViewWidthLess20) {
  const std::string longText = "手机号码格式不正确，请输入十一位数字的中国大陆手机号码后再获取验证码";
  CXRMessage::showMessage(longText, host);
  auto shown = boxes(host);
  ASSERT_EQ(shown.size(), 1u);
  auto label = std::dynamic_pointer_cast<ui::Label>(shown[0]->subviews()[0]);
  // Zero lines lets the label wrap, and a height above one and a half lines shows that it has.
  EXPECT_EQ(label->numberOfLines(), 0);
  EXPECT_LE(label->frame().size.width, 300 - 40);
  EXPECT_GT(label->frame().size.height, 1.5 * ui::Font::boldSystemFontOfSize(16)->lineHeight());
  EXPECT_NEAR(shown[0]->frame().size.width, label->frame().size.width + 20, 1e-9);
  EXPECT_NEAR(shown[0]->frame().size.height, label->frame().size.height + 20, 1e-9);
}

TEST_F(CXRMessageTest, FadesAfterAPauseAndIsGoneAfter2Point3Seconds) {
  CXRMessage::showMessage(std::string("登录成功"), host);
  // The second toast starts one second after the first, so their fades overlap without one
  // replacing the other.
  harness->advance(1.0);
  CXRMessage::showMessage(std::string("第二条"), host);  // overlapping toasts live on their own
  auto records = ui::View::recordedAnimations();
  ASSERT_EQ(records.size(), 2u);
  // A 0.3-second delay plus a 2-second fade makes 2.3 seconds, and user interaction stays allowed
  // meanwhile.
  EXPECT_EQ(records[0]->delay, 0.3);
  EXPECT_EQ(records[0]->duration, 2.0);
  EXPECT_TRUE(records[0]->options & ui::ViewAnimationOptionAllowUserInteraction);
  EXPECT_EQ(boxes(host).size(), 2u);

  harness->advance(1.25);  // 2.25 s after the first
  EXPECT_EQ(boxes(host).size(), 2u);
  // The first toast goes between 2.25 and 2.35 seconds; the second, shown at 1.0, is gone by 3.35.
  harness->advance(0.1);  // 2.35 s
  ASSERT_EQ(boxes(host).size(), 1u);
  EXPECT_EQ(automation::textOf(boxes(host)[0]->subviews()[0]), "第二条");
  harness->advance(1.0);
  EXPECT_TRUE(boxes(host).empty());
}

TEST_F(CXRMessageTest, AServersMessageOfMegabytesShowsItsFirstFewHundredCharacters) {
  // A pay refused with a 3 MB message: the toast shows its start, cut with an ellipsis.
  std::string huge;
  while (huge.size() < (3u << 20)) huge += "余额不足 balance too low ";
  auto text = CXRMessage::messageText(ns::Value(huge));
  ASSERT_TRUE(text);
  // The length is counted in UTF-16 units with the ellipsis included, and the last three bytes are
  // its UTF-8 encoding.
  EXPECT_EQ(ns::utf16Length(*text), ui::kShownServerTextCharacters);
  EXPECT_EQ(text->substr(text->size() - 3), "\xE2\x80\xA6");
  // Everything before the ellipsis matches the start of the input byte for byte.
  EXPECT_EQ(huge.compare(0, text->size() - 3, *text, 0, text->size() - 3), 0);
  CXRMessage::showMessage(text, host);
  ASSERT_EQ(boxes(host).size(), 1u);
  EXPECT_EQ(automation::textOf(boxes(host)[0]->subviews()[0]), *text);
  // A message of a normal length is shown as it came.
  EXPECT_EQ(CXRMessage::messageText(ns::Value("余额不足")), "余额不足");
}

TEST_F(CXRMessageTest, NilTextShowsNothing) {
  // A missing text adds no subview and records no animation.
  CXRMessage::showMessage(std::nullopt, host);
  EXPECT_TRUE(host->subviews().empty());
  EXPECT_TRUE(ui::View::recordedAnimations().empty());
}

TEST_F(CXRMessageTest, WithoutAViewTheToastGoesToTheTopWindowAlsoThroughTheNeighbourSlot) {
  auto game = showWindow();
  // The second window is shown later, so it stands in front of the first and receives a toast
  // given no view.
  auto sdk = showWindow(std::nullopt, false);
  CXRMessage::showMessage(std::string("验证码已发送"));
  EXPECT_EQ(boxes(sdk).size(), 1u);
  EXPECT_TRUE(boxes(game).empty());

  sdk->setHidden(true);
  // Once the front window is hidden, the neighbour slot's notice lands in the game window.
  UserCenterNeighbours::showMessage()("登录成功");
  ASSERT_EQ(boxes(game).size(), 1u);
  EXPECT_NE(automation::findViewWithText("登录成功", game), nullptr);
}

TEST(CXRMessageWidthTest, MeasuresInTheSystemFontWithDefaults) {
  const auto width = [](const std::optional<std::string>& text, double height, double size) {
    return CXRMessage::getWidthWithText(text, height, size);
  };
  // The width of the single character 无 at system size 13 is the expected value for every default
  // case below, within one point.
  const double wu13 = ui::measureLineWidth("无", *ui::Font::systemFontOfSize(13));
  struct Case {
    const char* name;
    std::optional<std::string> text;
    double height, size, expected;
  };
  const std::string longLine = "an unbroken line of text that is far wider than any screen of the device";
  const Case cases[] = {
      {"nil is measured as 无", std::nullopt, 20, 13, wu13},
      {"empty is measured as 无", std::string(), 20, 13, wu13},
      {"size 0 means 13", std::string("无"), 20, 0, wu13},
      {"negative size means 13", std::string("无"), 20, -4, wu13},
      {"negative height is 0", std::string("无"), -5, 13, wu13},
      {"unbounded width keeps one line", longLine, 20, 16,
       ui::measureLineWidth(longLine, *ui::Font::systemFontOfSize(16))},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(width(c.text, c.height, c.size), c.expected, 1.0) << c.name;
  }
  // At size 26 the same character measures more than one and a half times that width, so a
  // positive size is used as given.
  EXPECT_GT(width(std::string("无"), 20, 26), wu13 * 1.5);
}

}  // namespace
