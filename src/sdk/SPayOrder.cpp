/*
 * Reads the order answer layer by layer and stops at the first missing one: a non-dictionary
 * answer leaves every field empty, and a success without "data" or "sdk" keeps what was read
 * before it.
 */
#include "sdk/SPayOrder.h"

#include "platform/foundation/AnswerFields.h"
#include "sdk/SValueReaders.h"

OBJC_REGISTER(SPayOrder, SHttpEntityBase) {}

SPayOrder::SPayOrder(const ns::Value& response) : SHttpEntityBase(response) {
  if (!response.dictionary()) return;
  title_ = STextValue(response["title"]).value_or("");
  // The title is read before the success check so a refusal's alert still has it.
  if (!success()) return;
  auto data = SDictionaryValue(response["data"]);
  if (!data) return;
  ns::Value d(*data);
  orderId_ = STextValue(d["orderno"]);
  customServerId_ = STextValue(d["sid"]);
  jsonSDK_ = SDictionaryValue(d["sdk"]);
  if (!jsonSDK_) return;
  ns::Value sdk(*jsonSDK_);
  payCode_ = STextValue(sdk["code"]);
  productId_ = STextValue(sdk["product_id"]);
  wpu_ = STextValue(sdk["wpu"]);
  uow_ = STextValue(sdk["uow"]);
  opensInBrowser_ = ns::answerFlag(sdk["uow"]).value_or(false);
}
