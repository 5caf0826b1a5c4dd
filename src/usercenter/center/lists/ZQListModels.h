// The rows of the user center's paged lists, each filled by key from one "lists" entry of the
// server's answer: a server opening, a gift pack, a voucher and a trade listing. Texts stay as
// the server sent them (numbers arrive as their text).
#pragma once

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class ZQSuKaifuModel : public objc::Object {
 public:
  OBJC_CLASS(ZQSuKaifuModel)
  static constexpr double kNameWidth = 100;
  static constexpr double kNameFontSize = 14;
  ns::Value servername, day, hour;
  // The row's height: the name wrapped at 100 pt plus 20, computed once.
  double height();

 private:
  double height_ = 0;
};

class ZQSuGiftModel : public objc::Object {
 public:
  OBJC_CLASS(ZQSuGiftModel)
  static constexpr double kExcerptWidth = 205;
  static constexpr double kExcerptFontSize = 12;
  ns::Value ID, name, excerpt, getstatus, code, card_num, remain_num, part_num, percentage, instructions;
  // Heights of the claim row and of the code row, computed once each.
  double getCodeH();
  double copyH();
  bool hasCode() const;

 private:
  double excerptHeight() const;
  double getCodeH_ = 0, copyH_ = 0;
};

class ZQSuCouponModel : public objc::Object {
 public:
  OBJC_CLASS(ZQSuCouponModel)
  ns::Value status, gamename, av_time, use, coupon_money, pay_money;
};

class ZQSuTradeModel : public objc::Object {
 public:
  OBJC_CLASS(ZQSuTradeModel)
  ns::Value tradeId, prices, server, time, devicetype, gamename, title, pic1;
};
