/*
 * Reads the device risk id from the risk-control SDK, found by class name at run time, through a
 * slot that tests can swap for a double.
 */
#include "payclient/device/RiskToken.h"

#include "platform/core/NoDestructor.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/KeyValueCoding.h"

namespace {

std::string askRiskSdk(const std::string& tid) {
  objc::ClassRef risk = objc::getClass("ASSSecureSdk");
  if (!risk) return "";
  ns::Dictionary parameters{{"tid", tid}, {"userid", ""}};
  risk->performSelector("initToken:parameters:callback:", {ns::Value(0), parameters, ns::Value()});
  ns::Value result = risk->performSelector("getTokenResult");
  if (result.isNil()) return "";
  ns::Value vkeyid = objc::valueForKey(result, "vkeyid");
  const std::string* text = vkeyid.string();
  return text ? *text : std::string();
}

}  // namespace

objc::SwappableFunction<RiskToken::Vkeyid>& RiskToken::vkeyid() {
  // A function-local static, built on the first call and shared by every later caller, so a double
  // swapped in here is what all callers get.
  static core::NoDestructor<objc::SwappableFunction<Vkeyid>> slot("+[ASSSecureSdk getTokenResult].vkeyid", askRiskSdk);
  return *slot;
}
