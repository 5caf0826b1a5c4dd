// What one gateway call names: the operation type written into the request, and the type the
// answer's result is decoded into.
#pragma once

#include <string>

#include "platform/core/Object.h"
#include "platform/runtime/Class.h"

class DTRpcMethod : public objc::Object {
 public:
  // The gateway operation type ("apay.security.errorLog.collect", ...).
  std::string operationType;
  // Carried for callers; the client does not read it.
  objc::ClassRef resultClass;
  // The result's type: a property type text (@"TSCENTERDeviceDataReportResult", @"NSString"), a
  // bare class name, or "B" for a boolean.
  std::string returnType;
  // The element class when the result is an array or a dictionary.
  objc::ClassRef elementClass;

  std::string className() const override { return "DTRpcMethod"; }
};
