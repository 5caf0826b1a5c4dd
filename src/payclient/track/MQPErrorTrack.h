// One error met by a payment: its kind ("ex" business, "ne" network, "cs" crash, "wr" warning),
// a short code and a longer detail.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/runtime/Class.h"

class MQPErrorTrack : public objc::Object {
 public:
  OBJC_CLASS(MQPErrorTrack)

  enum Kind : int { Business = 1, Network = 2, Crash = 3, Warning = 4 };

  MQPErrorTrack() = default;
  MQPErrorTrack(int kind, std::optional<std::string> code, std::optional<std::string> detail);

  // "type,code,detail,-" with each value cleaned (MQPTrackUtil::safeString).
  std::string description() const override;

  const std::optional<std::string>& errorType() const { return errorType_; }
  const std::optional<std::string>& errorCode() const { return errorCode_; }
  const std::optional<std::string>& errorDetail() const { return errorDetail_; }

 private:
  std::optional<std::string> errorType_, errorCode_, errorDetail_;
};
