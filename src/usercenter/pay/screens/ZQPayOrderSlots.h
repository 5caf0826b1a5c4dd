// The game's order as one pay-center entry holds it: what the game asked for (role, server,
// amount, product texts, extension string, result callbacks) and what the pay center derives from
// it (the amount after coupon and discount, the amount after the coupon alone, the chosen coupon).
// Each entry owns its own (ZQPayEntry::order), so nothing of one order reaches the next.
#pragma once

#include <optional>
#include <string>

#include "usercenter/account/session/UserCenterNeighbours.h"

struct ZQPayOrderSlots {
  std::string orderRoleId;
  std::string orderServerId;
  // The amount in yuan as the game passed it; every result callback reports this one.
  std::string orderMoney;
  // After coupon and discount.
  std::optional<std::string> orderRealMoney;
  // After the coupon only (what voucher pay charges).
  std::optional<std::string> orderVoucherMoney;
  std::string orderCpExtend;
  std::string orderProductName;
  std::string orderProductDesc;
  ZQPaySuccessCallback orderSuccessBlock;
  ZQPayFailedCallback orderFailedBlock;
  std::optional<std::string> orderCouponId;
};
