// The game-service server's answer envelope {"errno", "errmsg", "data"}: errno 0 is success; an
// answer without "errno" counts as 0; when no answer dictionary could be read the envelope holds
// -1 and "Parse error". The errno is read wholly (ns::resultCode): one in any other form ("E1001",
// "", "0x1f", 0.5, true, null) is the refusal kUnreadableCode, never 0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class SHttpEntityBase;
using SHttpEntityBaseRef = std::shared_ptr<SHttpEntityBase>;

class SHttpEntityBase : public objc::Object {
 public:
  OBJC_CLASS(SHttpEntityBase)

  SHttpEntityBase() = default;
  // initWithResponse: reads the parsed answer.
  explicit SHttpEntityBase(const ns::Value& response);
  virtual ~SHttpEntityBase() = default;

  // A new entity read from the same answer.
  virtual SHttpEntityBaseRef copy() const { return std::make_shared<SHttpEntityBase>(response_); }

  // The code of an errno that is not wholly an integer.
  static constexpr std::int64_t kUnreadableCode = -1;

  std::int64_t code() const { return code_; }
  // "errmsg"; absent when the answer has none.
  const std::optional<std::string>& message() const { return message_; }
  bool success() const { return code_ == 0; }
  const ns::Value& response() const { return response_; }
  // "data" when it is a dictionary.
  const std::optional<ns::Dictionary>& jsonData() const { return jsonData_; }

 private:
  std::int64_t code_ = -1;
  std::optional<std::string> message_ = std::string("Parse error");
  ns::Value response_;
  std::optional<ns::Dictionary> jsonData_;
};
