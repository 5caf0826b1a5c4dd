// One order handed to the wallet app: the server-signed order, the pay way, and the handler that
// hears the wallet's results for it. The try belongs to whoever handed the order over (the pay
// entry holds it): once the holder lets it go, a result of that order reaches nobody. Main thread
// only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "usercenter/pay/net/PayReplyModels.h"

struct ZQWalletTry {
  using Handler = std::function<void(unsigned long payWay, const std::string& message, const ns::ErrorRef& error)>;

  // The order to pay; its `signStr` is the order string.
  std::shared_ptr<APayInfo> apayInfo;
  // 0: the provider's wallet app; other values start nothing.
  unsigned long payWay = 0;
  // Hears each result of this order while the try is held.
  Handler block;
  // The payment client's own callback has answered this order (it answers an order once).
  bool clientAnswered = false;
};
