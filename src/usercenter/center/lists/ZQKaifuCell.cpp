/*
 * Fills a server-open row's day, time and server labels from its model and registers the three
 * label outlets by name.
 */
#include "usercenter/center/lists/ZQKaifuCell.h"

#include "usercenter/center/screens/ReplyValues.h"

void ZQKaifuCell::setModel(const std::shared_ptr<ZQSuKaifuModel>& model) {
  model_ = model;
  // A null model is stored, but the labels keep whatever text they last showed.
  if (!model) return;
  if (auto l = dayL.lock()) l->setText(replyText(model->day));
  if (auto l = timeL.lock()) l->setText(replyText(model->hour));
  if (auto l = serverL.lock()) l->setText(replyText(model->servername));
}

OBJC_REGISTER(ZQKaifuCell, UITableViewCell) {
  cls.property("dayL", &ZQKaifuCell::dayL);
  cls.property("timeL", &ZQKaifuCell::timeL);
  cls.property("serverL", &ZQKaifuCell::serverL);
}
