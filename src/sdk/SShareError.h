// The share results' errors: a cancel (10) and a failure (11, with its own text or "分享失败").
#pragma once

#include <optional>
#include <string>

#include "sdk/SError.h"

class SShareError : public SError {
 public:
  static SErrorRef getShareCancel() { return SError::errorWithCode(10, "分享取消"); }
  static SErrorRef getShareFailure() { return SError::errorWithCode(11, "分享失败"); }
  static SErrorRef getShareFailure(const std::optional<std::string>& message) {
    return SError::errorWithCode(11, message.value_or("分享失败"));
  }
};
