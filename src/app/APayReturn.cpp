// The application carries the payment provider's client; the user-center SDK hands it wallet
// orders and the wallet's return URL through the account side's slots.
#include "payclient/road/APaySDK.h"
#include "platform/runtime/LoadHooks.h"
#include "usercenter/account/session/UserCenterNeighbours.h"

OBJC_LOAD_HOOK(objc::LoadOrderModelMapping + 61, "payment return URL") {
  UserCenterNeighbours::processOrderWithPaymentResult().exchange(
      [](const ns::URLRef& url, std::function<void(const ns::Value& resultDic)> standby) {
        APaySDK::defaultService()->processOrderWithPaymentResult(url, [standby](const ns::Dictionary& result) {
          if (standby) standby(result);
        });
      });
  UserCenterNeighbours::payOrder().exchange(
      [](const std::string& order, const std::string& scheme, std::function<void(const ns::Value& resultDic)> callback) {
        APaySDK::defaultService()->payOrder(order, scheme, [callback](const ns::Dictionary& result) {
          if (callback) callback(result);
        });
      });
}
