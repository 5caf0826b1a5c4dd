/*
 * Fills a coupon card from its model and keeps the model so the card's button can hand it back
 * through couponsBlock; the labels, button and background come as weak outlets from the nib.
 */
#include "usercenter/pay/screens/ZQCouponsCell.h"

#include "platform/core/Format.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/ui/Action.h"
#include "platform/ui/RuntimeSupport.h"
#include "usercenter/account/ui/UIButtonFillColor.h"

namespace {

// Takes 0–255 channels as in the design, e.g. (48, 146, 246) becomes about (0.19, 0.57, 0.96),
// always opaque.
ui::ColorRef rgb(double r, double g, double b) { return ui::Color::colorWithRed(r / 255, g / 255, b / 255, 1); }

void setText(const std::weak_ptr<ui::Label>& label, const std::string& text) {
  if (auto l = label.lock()) l->setText(text);
}

}  // namespace

void ZQCouponsCell::setModel(const std::shared_ptr<ZQCouponsModel>& model) {
  // The model is stored before the null check, so a null model clears it and a later tap forwards
  // nothing, while the views keep their old text.
  model_ = model;
  if (!model) return;
  if (auto button = btn.lock()) {
    // A coupon that names no id could not be named to the pay: it is never chosen.
    button->setEnabled(ns::answerFlag(ns::Value(model->av)).value_or(false) && !model->cid.empty());
    UIButtonFillColor::setBackgroundColor(*button, rgb(48, 146, 246), ui::ControlStateNormal);
    UIButtonFillColor::setBackgroundColor(*button, rgb(170, 170, 170), ui::ControlStateDisabled);
    button->layer()->setCornerRadius(5);
    button->layer()->setBackgroundColor(rgb(40, 144, 249)->CGColor());
    if (auto title = button->titleLabel()) title->setLineBreakMode(ui::LineBreakMode::WordWrapping);
  }
  setText(nameL, model->coupon_name);
  setText(couponsL, ns::format("%@元", model->coupon_money));
  setText(moneyL, ns::format("满%@元可用", model->pay_money));
  setText(timeL, ns::format("有效期:%@", model->av_time));
  // A game id that is not wholly one names no game.
  setText(showL, ns::answerCount(ns::Value(model->gid)).value_or(0) != 0 ? "专用券" : "通用券");
  if (auto background = bgView.lock()) background->layer()->setCornerRadius(5);
  setBackgroundColor(ui::Color::clearColor());
}

void ZQCouponsCell::btnClick() {
  // Forwards only when both a handler and a model are set.
  if (couponsBlock && model_) couponsBlock(model_);
}

// Names each outlet so the nib can connect it.
OBJC_REGISTER(ZQCouponsCell, UITableViewCell) {
  cls.property("nameL", &ZQCouponsCell::nameL);
  cls.property("couponsL", &ZQCouponsCell::couponsL);
  cls.property("moneyL", &ZQCouponsCell::moneyL);
  cls.property("timeL", &ZQCouponsCell::timeL);
  cls.property("showL", &ZQCouponsCell::showL);
  cls.property("btn", &ZQCouponsCell::btn);
  cls.property("bgView", &ZQCouponsCell::bgView);
}

UI_METHODS(ZQCouponsCell) { methods.add("btnClick", &ZQCouponsCell::btnClick); }
