/*
 * Builds the play-time cover in code and answers whether one is showing on the game's window.
 */
#include "usercenter/account/screens/ZQGameOverView.h"

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "usercenter/account/ui/CXRWindowManager.h"

// _initUI reads bounds to centre the card, so the frame has to be set first, as this constructor
// does.
std::shared_ptr<ZQGameOverView> ZQGameOverView::create(const cg::Rect& frame) {
  auto view = std::make_shared<ZQGameOverView>(frame);
  view->_initUI();
  return view;
}

void ZQGameOverView::_initUI() {
  // The game stays visible, dimmed, but cannot be reached through the backdrop.
  setBackgroundColor(ui::Color::colorWithWhite(0, 0.2));

  auto card = std::make_shared<ui::View>(cg::Rect(0, 0, kCardSide, kCardSide));
  card->setBackgroundColor(ui::Color::whiteColor());
  // Centred in this view's own space, so the card sits in the middle wherever the view is placed.
  const cg::Rect b = bounds();
  card->setCenter({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  card->layer()->setCornerRadius(8);
  card->layer()->setMasksToBounds(true);
  addSubview(card);

  auto title = std::make_shared<ui::Label>();
  title->setText(kTitle);
  title->setFont(ui::Font::systemFontOfSize(18));
  title->setTextColor(ui::Color::blackColor());
  title->sizeToFit();
  cg::Rect titleFrame = title->frame();
  // Centred across the 300-point card, 15 points from its top.
  titleFrame.origin = {kCardSide / 2 - titleFrame.size.width / 2, 15};
  title->setFrame(titleFrame);
  card->addSubview(title);

  // 250 points wide, with 25 on each side of the 300-point card, and starting 100 points down;
  // zero lines lets the text wrap.
  auto message = std::make_shared<ui::Label>(cg::Rect(25, 100, 250, 100));
  message->setNumberOfLines(0);
  message->setTextAlignment(ui::TextAlignment::Center);
  message->setFont(ui::Font::systemFontOfSize(16));
  message->setTextColor(ui::Color::colorWithRed(1, 0, 0, 1));
  message->setText(kMessage);
  card->addSubview(message);
}

OBJC_REGISTER_NAMED(ZQGameOverView, "ZQGameOverView", "UIView") {}

// Only direct subviews of the game window count, and a hidden cover does not; with no game window
// there is no cover.
bool ZQGameOverView::isCoveringTheGame() {
  auto game = CXRWindowManager::gameWindow();
  if (!game) return false;
  for (const auto& view : game->subviews())
    if (std::dynamic_pointer_cast<ZQGameOverView>(view) && !view->isHidden()) return true;
  return false;
}
