/*
 * Builds and shows a fading toast: a black rounded box holding one centred white label, sized from
 * the measured text and placed in the host view. The overload without a view uses the window
 * manager's top window. messageText turns an account API value into toast text, and a load hook
 * installs the toast in the account side's neighbour message slot.
 */
#include "usercenter/account/ui/CXRMessage.h"

#include <limits>

#include "platform/runtime/LoadHooks.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TextMetrics.h"
#include "usercenter/account/ui/CXRWindowManager.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "platform/ui/ShownText.h"

void CXRMessage::showMessage(const std::optional<std::string>& message, const ui::ViewRef& superView) {
  UI_ASSERT_MAIN();
  if (!message || !superView) return;

  auto box = std::make_shared<ui::View>();
  box->setBackgroundColor(ui::Color::colorWithRed(0, 0, 0, 1));
  box->setAlpha(1);
  box->layer()->setCornerRadius(5);
  box->layer()->setMasksToBounds(true);
  superView->addSubview(box);

  const double viewWidth = superView->frame().size.width;
  const double viewHeight = superView->frame().size.height;
  // The width is measured in the regular system font at 16, with the bold font's line height as
  // the box height. The label itself uses the bold font, so sizeToFit settles the final size.
  const double measured = getWidthWithText(message, ui::Font::boldSystemFontOfSize(16)->lineHeight(), 16);
  double labelWidth = measured;
  long lines = 1;
  // Text wider than the view minus 20 points per side wraps: the label is capped at that width,
  // and 0 lines lets it grow as tall as needed. Example: a 300-wide view caps the label at 260.
  if (measured > viewWidth - 40) {
    labelWidth = viewWidth - 40;
    lines = 0;
  }
  auto label = std::make_shared<ui::Label>(cg::Rect{{10, 10}, {labelWidth, 0}});
  label->setNumberOfLines(lines);
  label->setText(*message);
  label->setTextColor(ui::Color::whiteColor());
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setBackgroundColor(ui::Color::clearColor());
  label->setFont(ui::Font::boldSystemFontOfSize(16));
  label->sizeToFit();
  box->addSubview(label);

  const cg::Size labelSize = label->frame().size;
  // The box is the label plus 10 points on each side and is centred horizontally. Its top sits two
  // thirds of the way down the spare height. Example: a 400-high view and a 30-high label give
  // (400 - 30 - 20) / 3 * 2 ≈ 233.3.
  box->setFrame({{(viewWidth - labelSize.width - 20) * 0.5, (viewHeight - labelSize.height - 20) / 3 * 2},
                 {labelSize.width + 20, labelSize.height + 20}});

  // Both blocks capture the box, which keeps it alive until the completion removes it from its
  // superview.
  ui::View::animateWithDuration(
      2.0, 0.3, ui::ViewAnimationOptionAllowUserInteraction,
      [box] { box->setAlpha(0); },
      [box](bool) { box->removeFromSuperview(); });
}

void CXRMessage::showMessage(const std::optional<std::string>& message) {
  UI_ASSERT_MAIN();
  showMessage(message, CXRWindowManager::topWindow());
}

std::optional<std::string> CXRMessage::messageText(const ns::Value& message) {
  if (message.isString()) return ui::shownServerText(message.str());
  if (message.isNil() || message.isNull()) return std::nullopt;
  return ui::shownServerText(message.description());
}

double CXRMessage::getWidthWithText(const std::optional<std::string>& text, double height, double fontSize) {
  const std::string measured = (!text || text->empty()) ? std::string("无") : *text;
  auto font = ui::Font::systemFontOfSize(fontSize <= 0 ? 13 : fontSize);
  // With an unbounded width the text stays on one line, so the result is its full single-line
  // width.
  const cg::Size box{std::numeric_limits<float>::max(), height < 0 ? 0 : height};
  ns::Dictionary attributes;
  attributes.setObject(std::const_pointer_cast<ui::Font>(font), ui::NSFontAttributeName);
  return ui::boundingRectWithSize(measured, box, ui::StringDrawingUsesLineFragmentOrigin, attributes).size.width;
}

// The account side reaches the toast through its neighbour slot.
OBJC_LOAD_HOOK(objc::LoadOrderModelMapping + 50, "CXRMessage showMessage") {
  UserCenterNeighbours::showMessage().exchange([](const std::string& message) { CXRMessage::showMessage(message); });
}
