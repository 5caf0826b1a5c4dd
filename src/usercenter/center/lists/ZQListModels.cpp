/*
 * Registers each list model's text properties under the answer keys that fill them, and measures
 * and caches the row heights of the server-open and gift models. Every property goes through
 * textProperty, whose setter copies the whole value unchanged, so numbers stay as the server's
 * text. A height is measured from one field's text wrapped at a fixed width and font, plus a fixed
 * margin. It is kept in a member whose 0 means not yet measured.
 */
#include "usercenter/center/lists/ZQListModels.h"

#include "platform/ui/Font.h"
#include "usercenter/account/ui/UIViewLabelHeight.h"
#include "usercenter/center/screens/ReplyValues.h"

namespace {

// Objective-C type encoding given to every registered property, so each is declared as an
// object-typed string.
constexpr const char* kText = "@\"NSString\"";

// Registers text properties filled by the key of the same name.
template <class Model>
void textProperty(objc::ClassBuilder<Model>& cls, const char* name, ns::Value Model::*member) {
  cls.property(name, kText, [member](const Model& m) { return m.*member; },
               [member](Model& m, const ns::Value& v) {
                 // Any value is accepted as it is and the setter always reports no failure, so a
                 // key with an unexpected type still fills the field.
                 m.*member = v;
                 return objc::SetFailure::None;
               });
}

}  // namespace

// Because 20 is added to the measured label height, a stored height is not 0 after the first call,
// so measuring runs once; e.g. a name wrapping to 34 pt gives 54.
double ZQSuKaifuModel::height() {
  if (height_ == 0)
    height_ = UIViewLabelHeight::getLabelHeightByWidth(kNameWidth, replyText(servername),
                                                       ui::Font::systemFontOfSize(kNameFontSize)) + 20;
  return height_;
}

// True when the code field yields non-empty text from replyText, whatever type the server sent.
bool ZQSuGiftModel::hasCode() const { return !replyText(code).empty(); }

double ZQSuGiftModel::excerptHeight() const {
  return UIViewLabelHeight::getLabelHeightByWidth(kExcerptWidth, replyText(excerpt),
                                                  ui::Font::systemFontOfSize(kExcerptFontSize));
}

double ZQSuGiftModel::getCodeH() {
  // Same once-only cache as height(); e.g. an excerpt measuring 30 pt gives 129 here and 114.5
  // from copyH().
  if (getCodeH_ == 0) getCodeH_ = excerptHeight() + 99;
  return getCodeH_;
}

double ZQSuGiftModel::copyH() {
  if (copyH_ == 0) copyH_ = excerptHeight() + 84.5;
  return copyH_;
}

// Each key matches the field's own name, so a "lists" entry fills the model by key.
OBJC_REGISTER(ZQSuKaifuModel, NSObject) {
  textProperty(cls, "servername", &ZQSuKaifuModel::servername);
  textProperty(cls, "day", &ZQSuKaifuModel::day);
  textProperty(cls, "hour", &ZQSuKaifuModel::hour);
}

OBJC_REGISTER(ZQSuGiftModel, NSObject) {
  textProperty(cls, "ID", &ZQSuGiftModel::ID);
  textProperty(cls, "name", &ZQSuGiftModel::name);
  textProperty(cls, "excerpt", &ZQSuGiftModel::excerpt);
  textProperty(cls, "getstatus", &ZQSuGiftModel::getstatus);
  textProperty(cls, "code", &ZQSuGiftModel::code);
  textProperty(cls, "card_num", &ZQSuGiftModel::card_num);
  textProperty(cls, "remain_num", &ZQSuGiftModel::remain_num);
  textProperty(cls, "part_num", &ZQSuGiftModel::part_num);
  textProperty(cls, "percentage", &ZQSuGiftModel::percentage);
  textProperty(cls, "instructions", &ZQSuGiftModel::instructions);
}

OBJC_REGISTER(ZQSuCouponModel, NSObject) {
  textProperty(cls, "status", &ZQSuCouponModel::status);
  textProperty(cls, "gamename", &ZQSuCouponModel::gamename);
  textProperty(cls, "av_time", &ZQSuCouponModel::av_time);
  textProperty(cls, "use", &ZQSuCouponModel::use);
  textProperty(cls, "coupon_money", &ZQSuCouponModel::coupon_money);
  textProperty(cls, "pay_money", &ZQSuCouponModel::pay_money);
}

OBJC_REGISTER(ZQSuTradeModel, NSObject) {
  textProperty(cls, "tradeId", &ZQSuTradeModel::tradeId);
  textProperty(cls, "prices", &ZQSuTradeModel::prices);
  textProperty(cls, "server", &ZQSuTradeModel::server);
  textProperty(cls, "time", &ZQSuTradeModel::time);
  textProperty(cls, "devicetype", &ZQSuTradeModel::devicetype);
  textProperty(cls, "gamename", &ZQSuTradeModel::gamename);
  textProperty(cls, "title", &ZQSuTradeModel::title);
  textProperty(cls, "pic1", &ZQSuTradeModel::pic1);
}
