/*
 * Fills the two news cells from a ZQSuHomeMsgModel. Both cells share the tag drawing, and each
 * keeps the model it was given. The outlets are registered by name so their nibs can connect them.
 * The message cell shows or collapses its picture column depending on whether the item has a
 * picture address.
 */
#include "usercenter/center/screens/ZQSuHomeCell.h"

#include "platform/core/Format.h"
#include "platform/foundation/URL.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/account/session/UserCenterNeighbours.h"

// Matches the tag's text exactly, so any other text, or an empty tag, gets the blue colour.
ui::ColorRef ZQSuHomeCell::tagColor(const ns::Value& tag) {
  if (ValueText::textOfValue(tag) == "活动") return ui::Color::colorWithRed(239 / 255.0, 86 / 255.0, 81 / 255.0, 1);
  return ui::Color::colorWithRed(90 / 255.0, 185 / 255.0, 253 / 255.0, 1);
}

void ZQSuHomeCell::fillTag(ui::Label& label, const ns::Value& tag) {
  label.setText(ValueText::textOfValue(tag));
  label.setBackgroundColor(tagColor(tag));
}

// The model is stored before the null check, so model() returns whatever was last set, null
// included.
void ZQSuHomeCell::setModel(const std::shared_ptr<ZQSuHomeMsgModel>& model) {
  model_ = model;
  if (!model) return;
  if (auto label = tagL.lock()) fillTag(*label, model->tag);
  if (auto label = contentL.lock()) label->setText(ValueText::textOfValue(model->post_title));
}

void ZQSuHomeMsgCell::setModel(const std::shared_ptr<ZQSuHomeMsgModel>& model) {
  model_ = model;
  if (!model) return;
  if (auto label = tagL.lock()) ZQSuHomeCell::fillTag(*label, model->tag);
  // An empty address collapses the picture column. For example, a picture gives a width constraint
  // of 70 and a visible icon, while no picture gives a width of 0 and a hidden icon.
  const std::string pic = ValueText::textOfValue(model->pic);
  auto icon = iconView.lock();
  auto width = imageW.lock();
  if (!pic.empty()) {
    if (width) width->setConstant(kImageWidth);
    if (icon) {
      icon->setHidden(false);
      // Requests the picture at 70 by 70 points, the same size as the column.
      UserCenterNeighbours::setImageWithURL()(icon, ns::URL::URLWithString(pic), nullptr, kImageWidth, kImageWidth);
    }
  } else {
    if (width) width->setConstant(0);
    if (icon) icon->setHidden(true);
  }
  // The title starts after the tag drawn over its first characters.
  if (auto label = contentL.lock())
    label->setText(ns::format("           %@", ValueText::textOfValue(model->post_title)));
  // The time is shown as the server sent it, with no formatting.
  if (auto label = timeL.lock()) label->setText(ValueText::textOfValue(model->time));
}

// The names must match the outlet names in the nib of the same name, or the weak outlets stay
// empty and the matching lines in setModel do nothing.
OBJC_REGISTER(ZQSuHomeCell, UITableViewCell) {
  cls.property("tagL", &ZQSuHomeCell::tagL);
  cls.property("contentL", &ZQSuHomeCell::contentL);
}

OBJC_REGISTER(ZQSuHomeMsgCell, UITableViewCell) {
  cls.property("tagL", &ZQSuHomeMsgCell::tagL);
  cls.property("iconView", &ZQSuHomeMsgCell::iconView);
  cls.property("imageW", &ZQSuHomeMsgCell::imageW);
  cls.property("contentL", &ZQSuHomeMsgCell::contentL);
  cls.property("timeL", &ZQSuHomeMsgCell::timeL);
}
