// The business context: the JSON that names the calling application and this SDK to the
// provider, and its insertion into order strings (merged with a context the order already has).
#pragma once

#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class BizContext : public objc::Object {
 public:
  OBJC_CLASS(BizContext)

  // The SDK application key ("appkey"), also sent to the gateway as "app_key".
  static constexpr const char* kAppKey = "5830179264018375";
  // The SDK version inside "sv" ("h.a.3.5.7") and the cashier's user-agent mark.
  static constexpr const char* kSdkVersion = "3.5.7";

  // {"appkey", "ty", "sv", "sc" (url-pay only), "an", "av"}, new on every call.
  ns::Dictionary getBizContextDict() const;
  // The compact JSON text of getBizContextDict().
  std::string description() const override;
  // The first "{...}" of the text read as a JSON object laid over the default dictionary, as
  // compact JSON; nullopt when there is none or it is not an object.
  std::optional<std::string> getBizContextWithExBizContext(const std::string& text) const;

  static std::string getBizContext();
  // The order with "bizcontext" appended (or merged into the one it carries).
  static std::string appendBizContextIntoOrderStr(const std::string& order);
};
