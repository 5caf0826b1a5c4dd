// One coupon the coupon picker lists: its name, id, the order amount from which it applies, its
// value in yuan, its validity text, whether it is usable now ("av" "1") and its game ("gid" 0:
// every game). Numbers from the server are kept as the text they were written as (ns::answerText);
// an id that is no text (absent, null, a number with no exact text) is empty, and such a coupon is
// never applied.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class ZQCouponsModel : public objc::Object {
 public:
  OBJC_CLASS(ZQCouponsModel)

  std::string gamename;
  std::string cid;
  std::string coupon_name;
  std::string pay_money;
  std::string coupon_money;
  std::string av_time;
  std::string av;
  std::string gid;

  static std::shared_ptr<ZQCouponsModel> initWithDictionary(const ns::Value& dic);
};
