/*
 * Builds the speed panel's views in code and wires each control to a method that reads or writes
 * the shared AccTool settings. viewDidLoad builds the views, colours them from the floating
 * control's theme, sets them from the current factor, and then subscribes to orientation and theme
 * notifications, which the destructor removes. Every handler holds the controller weakly, so an
 * event after the controller is gone does nothing. The slider works in 0...1: a factor is divided
 * by the largest factor to place it, and a slider value is multiplied by it to get a factor.
 */
#include "accelerator/touch/AccController.h"

#include "accelerator/AccTool.h"
#include "accelerator/acc.h"
#include "accelerator/touch/AccCloseIcon.h"
#include "accelerator/touch/AccTouch.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Device.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"

namespace accelerator {

namespace {

// Shown on the card's lower half, wrapped over as many lines as it needs.
constexpr const char* kWarning =
    "建议单机或卡牌游戏使用，其他类型会存在违反游戏规则的风险，请玩家自行承担结果（因手机权限问题，部分手机无法正常加速）";

// The slider's travel: the fill grows from 25 to 160 points wide, the thumb moves 135 points.
constexpr double kTravel = 135;

// Takes channels in 0...255 and is always opaque; rgb255(245, 247, 250) gives about 0.96, 0.97,
// 0.98.
ui::ColorRef rgb255(double r, double g, double b) { return ui::Color::colorWithRed(r / 255, g / 255, b / 255, 1); }

// Clipping is turned on so that subviews are cut to the rounded corners as well.
void round(const ui::ViewRef& view, double radius) {
  view->layer()->setCornerRadius(radius);
  view->setClipsToBounds(true);
}

// A null colour leaves the view type's default background.
template <class T = ui::View>
std::shared_ptr<T> addView(const ui::ViewRef& parent, const cg::Rect& frame, const ui::ColorRef& background) {
  auto view = std::make_shared<T>(frame);
  if (background) view->setBackgroundColor(background);
  parent->addSubview(view);
  return view;
}

// A round step button with a two-line title ("－\n减速").
std::shared_ptr<ui::Button> stepButton(const ui::ViewRef& card, double x, const char* title) {
  // 35 x 35 at y 20 on the card; the 17.5 radius below is half the side, so the button is a
  // circle.
  auto button = addView<ui::Button>(card, cg::Rect(x, 20, 35, 35), rgb255(245, 247, 250));
  button->setTitle(std::string(title), ui::ControlStateNormal);
  // Zero lines means no limit, so the newline in the title gives two lines.
  button->titleLabel()->setNumberOfLines(0);
  button->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
  button->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
  button->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(10));
  round(button, 17.5);
  return button;
}

// The control's action runs on this controller while it lives.
template <class Fn>
void onTouchUpInside(const std::shared_ptr<ui::Button>& button, const std::shared_ptr<AccController>& self, Fn fn) {
  // A strong capture would let the button, kept by the controller's view tree, keep the controller
  // alive.
  std::weak_ptr<AccController> weak = self;
  button->addHandler(
      [weak, fn](const ui::ControlRef& sender, const ui::EventRef&) {
        if (auto controller = weak.lock()) fn(*controller, sender);
      },
      ui::ControlEventTouchUpInside);
}

}  // namespace

AccController::~AccController() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

void AccController::viewDidLoad() {
  UI_ASSERT_MAIN();
  ui::ViewController::viewDidLoad();
  view()->setBackgroundColor(ui::Color::clearColor());
  setupUI();
  changeTheme();
  updateViewsShow();
  auto self = sharedFromThis<AccController>();
  std::weak_ptr<AccController> weak = self;
  auto& center = ns::NotificationCenter::defaultCenter();
  center.addObserver(self, sys::UIDeviceOrientationDidChangeNotification, nullptr, [weak](const ns::Notification&) {
    if (auto controller = weak.lock()) controller->changeRotate();
  });
  center.addObserver(self, kAccThemeChangeNotification, nullptr, [weak](const ns::Notification&) {
    if (auto controller = weak.lock()) controller->changeTheme();
  });
}

void AccController::setupUI() {
  UI_ASSERT_MAIN();
  auto self = sharedFromThis<AccController>();
  auto root = view();
  cg::Size screen = ui::Screen::mainScreen()->bounds().size;

  // A full-screen clear button under the card: a tap outside the card lands on it and closes the
  // panel through topBtnClick.
  auto backdrop = addView<ui::Button>(root, cg::Rect(0, 0, screen.width, screen.height), ui::Color::clearColor());
  onTouchUpInside(backdrop, self, [](AccController& c, const ui::ControlRef&) { c.topBtnClick(); });

  // 315 x 140 card, centred in the root view; operationView_ keeps it so that changeRotate can
  // re-centre it.
  auto card = addView(root, cg::Rect(0, 0, 315, 140), ui::Color::whiteColor());
  card->setCenter(root->center());
  round(card, 5);
  operationView_ = card;

  auto down = stepButton(card, 10, "－\n减速");
  onTouchUpInside(down, self, [](AccController& c, const ui::ControlRef&) { c.downBtnClick(); });
  downBtn_ = down;

  // Track 160 x 25 at x 55, between the minus button (ending at 45) and the plus button (at 225);
  // the 12.5 radius rounds its ends.
  auto track = addView(card, cg::Rect(55, 25, 160, 25), ui::Color::colorWithWhite(0.9, 1));
  round(track, 12.5);
  sliderBackView_ = track;
  // The fill starts 25 wide, the thumb's 20 plus its 2.5 margins on each side, so at value 0 it
  // just holds the thumb.
  auto fill = addView(track, cg::Rect(0, 0, 25, 25), ui::Color::colorWithRed(0, 0, 1, 1));
  round(fill, 12.5);
  sliderMoveView_ = fill;
  auto thumb = addView(track, cg::Rect(2.5, 2.5, 20, 20), ui::Color::colorWithWhite(1, 0.8));
  round(thumb, 10);
  sliderIconView_ = thumb;
  round(addView(thumb, cg::Rect(5, 5, 10, 10), ui::Color::whiteColor()), 5);

  // The slider itself is invisible: it takes the drags, the views above show them.
  auto slider = addView<ui::Slider>(track, cg::Rect(2.5, -0.5, 155, 25), nullptr);
  slider->setMinimumTrackTintColor(ui::Color::clearColor());
  slider->setMaximumTrackTintColor(ui::Color::clearColor());
  slider->setThumbTintColor(ui::Color::clearColor());
  std::weak_ptr<AccController> weak = self;
  slider->addHandler(
      [weak](const ui::ControlRef& sender, const ui::EventRef&) {
        auto controller = weak.lock();
        // The cast guards the sender's type; a non-slider sender, or a controller that is gone, is
        // ignored.
        auto moved = std::dynamic_pointer_cast<ui::Slider>(sender);
        if (controller && moved) controller->sliderChanged(*moved);
      },
      ui::ControlEventValueChanged);
  slider_ = slider;

  // Added after the track, so it is drawn over the fill and thumb, centred on the track.
  auto number = addView<ui::Label>(card, cg::Rect(0, 0, 100, 25), nullptr);
  number->setCenter(track->center());
  number->setTextAlignment(ui::TextAlignment::Center);
  number->setFont(ui::Font::systemFontOfSize(12));
  number->setTextColor(ui::Color::blackColor());
  numLab_ = number;

  auto add = stepButton(card, 225, "＋\n加速");
  onTouchUpInside(add, self, [](AccController& c, const ui::ControlRef&) { c.addBtnClick(); });
  addBtn_ = add;

  auto go = addView<ui::Button>(card, cg::Rect(270, 20, 35, 35), ui::Color::colorWithRed(1, 0, 0, 1));
  go->setTitle(std::string("开始"), ui::ControlStateNormal);
  go->setTitle(std::string("暂停"), ui::ControlStateSelected);
  go->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
  go->setTitleColor(ui::Color::whiteColor(), ui::ControlStateSelected);
  // The selected state mirrors do_rating, so the selected title shows while the speed-up is on.
  go->setSelected(AccTool::share()->do_rating());
  go->titleLabel()->setFont(ui::Font::systemFontOfSize(12));
  round(go, 17.5);
  onTouchUpInside(go, self, [](AccController& c, const ui::ControlRef& sender) {
    if (auto button = std::dynamic_pointer_cast<ui::Button>(sender)) c.goBtnClick(*button);
  });

  cg::Rect cardFrame = card->frame();
  // 20 x 20, centred on the card's top-right corner. It is added to the root and not the card, so
  // the card's clipping does not cut it, and changeRotate does not move it.
  auto close = addView<ui::Button>(
      root, cg::Rect(cardFrame.origin.x + cardFrame.size.width - 10, cardFrame.origin.y - 10, 20, 20), nullptr);
  close->setImage(closeImage(), ui::ControlStateNormal);
  onTouchUpInside(close, self, [](AccController& c, const ui::ControlRef&) { c.closeClick(); });

  auto warning = addView<ui::Label>(card, cg::Rect(15, 75, 285, 50), nullptr);
  warning->setFont(ui::Font::systemFontOfSize(12));
  warning->setTextColor(ui::Color::colorWithRed(0.4, 0.4, 0.4, 1));
  warning->setNumberOfLines(0);
  warning->setText(kWarning);
}

// Built from kCloseIconText by AccTool each time it is asked for.
ui::ImageRef AccController::closeImage() { return AccTool::stringToImage(kCloseIconText); }

void AccController::changeRotate() {
  UI_ASSERT_MAIN();
  if (auto card = operationView()) card->setCenter(view()->center());
}

void AccController::changeTheme() {
  UI_ASSERT_MAIN();
  auto control = AccTouch::getInstance();
  // Without the floating control there is no theme colour, and the current colours stay.
  if (!control) return;
  ui::ColorRef color = control->theme_color();
  double r = 0, g = 0, b = 0;
  // Only the RGB parts are read; the track reuses them at alpha 0.2, so it is a light tint of the
  // fill colour.
  color->getRed(&r, &g, &b, nullptr);
  if (auto track = sliderBackView()) track->setBackgroundColor(ui::Color::colorWithRed(r, g, b, 0.2));
  if (auto fill = sliderMoveView()) fill->setBackgroundColor(color);
  if (auto add = addBtn()) add->setTitleColor(color, ui::ControlStateNormal);
  if (auto down = downBtn()) down->setTitleColor(color, ui::ControlStateNormal);
}

void AccController::placeSliderViews(float value) {
  // Value 0 gives a fill 25 wide with the thumb at x 2.5; value 1 gives a fill 160 wide with the
  // thumb at 137.5, its right edge at 157.5 inside the track.
  if (auto fill = sliderMoveView()) fill->setFrame(cg::Rect(0, 0, value * kTravel + 25, 25));
  if (auto thumb = sliderIconView()) thumb->setFrame(cg::Rect(value * kTravel + 2.5, 2.5, 20, 20));
}

void AccController::updateViewsShow() {
  UI_ASSERT_MAIN();
  auto& tool = *AccTool::share();
  float rate = tool.rate();
  // "%.f" prints no decimals: a factor of 7.6 shows as X 8.
  if (auto label = numLab()) label->setText(ns::format("X %.f", static_cast<double>(rate)));
  auto slider = this->slider();
  if (!slider) return;
  // A factor above a lowered largest one puts the slider at its end.
  slider->setValue(rate != 1.0f ? rate / static_cast<float>(tool.max()) : 0.0f);
  placeSliderViews(slider->value());
}

void AccController::sliderChanged(ui::Slider& slider) {
  UI_ASSERT_MAIN();
  auto& tool = *AccTool::share();
  float value = slider.value();
  // Slider value times the largest factor, floored at 1: with max 10, value 0.35 gives 3.5, while
  // value 0.05 gives 0.5, which becomes 1. The negated compare also turns NaN into 1.
  float factor = static_cast<float>(tool.max()) * value;
  if (!(factor > 1.0f)) factor = 1.0f;
  tool.setRate(factor);
  // Unlike the step buttons, a drag keeps its fractional factor and does not snap the slider back
  // through updateViewsShow.
  placeSliderViews(value);
  if (auto label = numLab()) label->setText(ns::format("X %.f", static_cast<double>(factor)));
}

void AccController::addBtnClick() {
  UI_ASSERT_MAIN();
  ns::log("点击加");
  auto& tool = *AccTool::share();
  double r = tool.rate();
  // The step grows with the factor: +1 up to 9, +5 above 9 up to 29, +20 above 29 up to 49, +50
  // above 49. So 9 goes to 10 and 10 goes to 15. A negative factor matches no branch.
  if (r >= 0 && r <= 9) tool.setRate(static_cast<float>(r + 1));
  else if (r > 9 && r <= 29) tool.setRate(static_cast<float>(r + 5));
  else if (r > 29 && r <= 49) tool.setRate(static_cast<float>(r + 20));
  else if (r > 49) tool.setRate(static_cast<float>(r + 50));
  // Capped at the largest factor: with max 20, 29 + 5 = 34 becomes 20.
  if (tool.rate() >= static_cast<float>(tool.max())) tool.setRate(static_cast<float>(tool.max()));
  updateViewsShow();
}

void AccController::downBtnClick() {
  UI_ASSERT_MAIN();
  ns::log("点击减");
  auto& tool = *AccTool::share();
  double r = tool.rate();
  // The thresholds sit one above the plus button's, so the steps retrace them: 15 − 5 = 10, 10 − 1
  // = 9, 40 − 10 = 30, 60 − 50 = 10.
  if (r >= 0 && r <= 10) tool.setRate(static_cast<float>(r - 1));
  else if (r > 10 && r <= 30) tool.setRate(static_cast<float>(r - 5));
  else if (r > 30 && r <= 50) tool.setRate(static_cast<float>(r - 10));
  else if (r > 50) tool.setRate(static_cast<float>(r - 50));
  // Floored at 1: from 1, the minus step gives 0, which becomes 1.
  if (tool.rate() <= 1.0f) tool.setRate(1.0f);
  updateViewsShow();
}

void AccController::goBtnClick(ui::Button& button) {
  UI_ASSERT_MAIN();
  // The button is toggled first and do_rating is taken from its new state; the scaled clock picks
  // this up on its next call.
  button.setSelected(!button.isSelected());
  AccTool::share()->setDo_rating(button.isSelected());
}

void AccController::topBtnClick() {
  UI_ASSERT_MAIN();
  // A tap on the backdrop hides the panel and shows the floating control again.
  if (auto control = AccTouch::getInstance()) control->hideCenterVc();
  AccTouch::showAssistiveTouch();
}

// Goes through the facade, which asserts the main thread and acts on the installed control.
void AccController::closeClick() { acc::acc_hiddenOperation(); }

OBJC_REGISTER(AccController, UIViewController) {}

}  // namespace accelerator
