// The user-center server's answers to the pay orders as response models (ZQBaseResponse
// subclasses): the web-page order (NotifyServer), the wallet-app order (APayInfo) and the
// platform-coin and voucher payments (PtbPay, DiscountPayWay). Values are kept as received.
#pragma once

#include <memory>

#include "usercenter/account/net/ZQBaseResponse.h"

// A web pay order: the page to open ("c", or "data" for the official WeChat order) and the
// server's text ("b").
class NotifyServer : public ZQBaseResponse {
 public:
  OBJC_CLASS(NotifyServer)

  ns::Value messge;
  ns::Value url;

  // "b" message, "z" code, "c" page.
  static std::shared_ptr<NotifyServer> responseWithDic(const ns::Value& dic);
};

// A wallet-app order: the server-signed order string ("c").
class APayInfo : public ZQBaseResponse {
 public:
  OBJC_CLASS(APayInfo)

  ns::Value signStr;

  static std::shared_ptr<APayInfo> responseWithDic(const ns::Value& dic);
};

// A platform-coin payment: "z" code, "c" message, "b" order id.
class PtbPay : public ZQBaseResponse {
 public:
  OBJC_CLASS(PtbPay)

  ns::Value orderID;

  static std::shared_ptr<PtbPay> responseWithDic(const ns::Value& dic);
};

// A voucher payment: "z" code, "c" message, "b" order id.
class DiscountPayWay : public ZQBaseResponse {
 public:
  OBJC_CLASS(DiscountPayWay)

  ns::Value orderID;

  static std::shared_ptr<DiscountPayWay> responseWithDic(const ns::Value& dic);
};
