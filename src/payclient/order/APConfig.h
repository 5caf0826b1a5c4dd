// The SDK configuration the gateway hands out, kept in user defaults: the success page of H5
// trade-pay orders, the interval between configuration fetches and the wallet schemes tried
// with dynamic launch.
#pragma once

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class APConfig : public objc::Object {
 public:
  OBJC_CLASS(APConfig)

  // Nothing happens unless the value is a dictionary; an answer without the entries stores the
  // default interval "10" and removes the stored scheme list.
  static void updateConfig(const ns::Value& config);

  const ns::Dictionary& configContent() const { return configContent_; }
  void setConfigContent(const ns::Dictionary& content) { configContent_ = content; }

 private:
  ns::Dictionary configContent_;
};
