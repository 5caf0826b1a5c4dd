// What comes back from outside the app: a wallet return URL's query (JSON or name={value}
// pairs), a cashier address converted to an order, and a cashier page's bridge command query and
// exit result. Must never crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzEnvironment.h"
#include "payclient/cashier/MQPWebVC.h"
#include "payclient/road/APaySDK.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  installFuzzEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  APaySDK::dictionaryFromRegular(text);
  APaySDK::isNewModelResult(text);
  APaySDK::valueFromResult(text, "trade_token", APaySDK::isNewModelResult(text));
  static auto sdk = std::make_shared<APaySDK>();
  sdk->fetchOrderInfoFromH5PayUrl(text);
  MQPWebVC::dictionaryFromString(text);
  MQPWebVC::exitResult(text);
  MQPWebVC::resultDicWithQuery(text);
  MQPWebVC::subStrInStr(text, "func=", std::string("&cbId="));
  return 0;
}
