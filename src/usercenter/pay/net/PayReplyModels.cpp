/*
 * Turns a decoded answer dictionary into the response model of each pay order, copying the wanted
 * keys as they came, and registers the models' text properties with the runtime. Each model is
 * made new, so a missing key or a non-dictionary answer still gives a model, with those fields
 * nil.
 */
#include "usercenter/pay/net/PayReplyModels.h"

namespace {

constexpr const char* kText = "@\"NSString\"";

// Reads `key` only from a dictionary: any other value, such as nil or an array, gives an empty
// value instead of being indexed.
ns::Value entry(const ns::Value& dic, const char* key) { return dic.isDictionary() ? dic[key] : ns::Value(); }

}  // namespace

std::shared_ptr<NotifyServer> NotifyServer::responseWithDic(const ns::Value& dic) {
  auto model = std::make_shared<NotifyServer>();
  model->messge = entry(dic, "b");
  model->code = entry(dic, "z");
  model->url = entry(dic, "c");
  return model;
}

std::shared_ptr<APayInfo> APayInfo::responseWithDic(const ns::Value& dic) {
  auto model = std::make_shared<APayInfo>();
  model->signStr = entry(dic, "c");
  return model;
}

std::shared_ptr<PtbPay> PtbPay::responseWithDic(const ns::Value& dic) {
  auto model = std::make_shared<PtbPay>();
  model->code = entry(dic, "z");
  model->mesage = entry(dic, "c");
  model->orderID = entry(dic, "b");
  return model;
}

std::shared_ptr<DiscountPayWay> DiscountPayWay::responseWithDic(const ns::Value& dic) {
  auto model = std::make_shared<DiscountPayWay>();
  model->code = entry(dic, "z");
  model->mesage = entry(dic, "c");
  model->orderID = entry(dic, "b");
  return model;
}

OBJC_REGISTER(NotifyServer, ZQBaseResponse) {
  cls.property("messge", &NotifyServer::messge, kText);
  cls.property("url", &NotifyServer::url, kText);
}

OBJC_REGISTER(APayInfo, ZQBaseResponse) { cls.property("signStr", &APayInfo::signStr, kText); }

OBJC_REGISTER(PtbPay, ZQBaseResponse) { cls.property("orderID", &PtbPay::orderID, kText); }

OBJC_REGISTER(DiscountPayWay, ZQBaseResponse) { cls.property("orderID", &DiscountPayWay::orderID, kText); }
