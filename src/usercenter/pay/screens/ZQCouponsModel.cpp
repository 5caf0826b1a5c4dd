/*
 * Builds one coupon from a server entry, each field read as text from the key of the same name;
 * anything but a dictionary gives a coupon whose fields are all empty.
 */
#include "usercenter/pay/screens/ZQCouponsModel.h"

#include "usercenter/account/session/ValueText.h"

std::shared_ptr<ZQCouponsModel> ZQCouponsModel::initWithDictionary(const ns::Value& dic) {
  auto model = std::make_shared<ZQCouponsModel>();
  if (!dic.isDictionary()) return model;
  auto text = [&dic](const char* key) { return ValueText::textOfValue(dic[key]); };
  model->gamename = text("gamename");
  model->cid = text("cid");
  model->coupon_name = text("coupon_name");
  model->pay_money = text("pay_money");
  model->coupon_money = text("coupon_money");
  model->av_time = text("av_time");
  model->av = text("av");
  model->gid = text("gid");
  return model;
}

OBJC_REGISTER(ZQCouponsModel, NSObject) {}
