/*
 * Fills the gift-pack list's two row kinds from a ZQSuGiftModel: the claim row sets its button's
 * state, border colour and a bar whose width follows the share left, and the copy row shows the
 * code and passes it to the copy block on a tap. Each row keeps the model it shows, and its
 * outlets are weak, so a missing outlet only leaves its part unset. The registrations expose the
 * outlets and the tap methods to the UI runtime by name.
 */
#include "usercenter/center/lists/ZQGiftCells.h"

#include <algorithm>

#include "platform/core/Format.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/ui/Action.h"
#include "usercenter/center/screens/ReplyValues.h"

namespace {

const cg::Color kOrange = cg::Color::rgb(1, 127 / 255.0, 0, 1);
const cg::Color kLightGrey = cg::Color::gray(2 / 3.0, 1);

}  // namespace

void ZQGetGiftCell::setModel(const std::shared_ptr<ZQSuGiftModel>& model) {
  model_ = model;
  if (!model) return;
  const std::string percentage = replyText(model->percentage);
  if (auto button = getBtn.lock()) {
    // A getstatus that is missing or does not read as a flag counts as not claimed.
    const bool claimed = ns::answerFlag(model->getstatus).value_or(false);
    // A pack counts as gone only when its share text is exactly "0" and it is not already claimed.
    const bool none = !claimed && percentage == "0";
    button->setEnabled(!claimed && !none);
    // Titles are set only for the disabled state, so an enabled button keeps the title it came
    // with.
    if (claimed) button->setTitle(std::string("已领取"), ui::ControlStateDisabled);
    else if (none) button->setTitle(std::string("已抢完"), ui::ControlStateDisabled);
    button->layer()->setBorderColor(claimed || none ? kLightGrey : kOrange);
  }
  if (auto l = typeL.lock()) l->setText(replyText(model->name));
  if (auto l = contentL.lock()) l->setText(replyText(model->excerpt));
  if (auto bar = lineView.lock()) {
    cg::Rect frame = bar->frame();
    // The share left, read wholly as a number from 0 to 100: "35abc" draws no bar, "1e400" a full one.
    const double share = std::clamp(ns::answerNumber(ns::Value(percentage)).value_or(0), 0.0, 100.0);
    // For example, a share of 35 gives a bar 35 * 150 / 100 = 52.5 points wide.
    frame.size.width = share * kBarWidth / 100;
    bar->setFrame(frame);
  }
  if (auto l = residueL.lock()) l->setText(ns::format("剩余:%@%%", percentage));
  if (auto l = countL.lock()) l->setText(ns::format("已有%@人领取", replyText(model->part_num)));
}

void ZQGetGiftCell::btnClick(const ui::ButtonRef& sender) {
  // With no block set, a tap does nothing.
  if (getCodeBlock_) getCodeBlock_(sender);
}

void ZQCopyGiftCell::setModel(const std::shared_ptr<ZQSuGiftModel>& model) {
  model_ = model;
  if (!model) return;
  if (auto l = typeL.lock()) l->setText(replyText(model->name));
  if (auto l = codeL.lock()) l->setText(replyText(model->code));
  if (auto l = contentL.lock()) l->setText(replyText(model->excerpt));
}

void ZQCopyGiftCell::copyBtnClick(const ui::ButtonRef&) {
  // The block gets the model's code text, not the label's, and nothing is sent before a model is
  // set.
  if (copyBlock_ && model_) copyBlock_(replyText(model_->code));
}

OBJC_REGISTER(ZQGetGiftCell, UITableViewCell) {
  cls.property("typeL", &ZQGetGiftCell::typeL);
  cls.property("contentL", &ZQGetGiftCell::contentL);
  cls.property("countL", &ZQGetGiftCell::countL);
  cls.property("residueL", &ZQGetGiftCell::residueL);
  cls.property("lineView", &ZQGetGiftCell::lineView);
  cls.property("getBtn", &ZQGetGiftCell::getBtn);
}

OBJC_REGISTER(ZQCopyGiftCell, UITableViewCell) {
  cls.property("typeL", &ZQCopyGiftCell::typeL);
  cls.property("codeL", &ZQCopyGiftCell::codeL);
  cls.property("contentL", &ZQCopyGiftCell::contentL);
}

UI_METHODS(ZQGetGiftCell) { methods.add("btnClick:", &ZQGetGiftCell::btnClick); }
UI_METHODS(ZQCopyGiftCell) { methods.add("copyBtnClick:", &ZQCopyGiftCell::copyBtnClick); }
