// The risk-control SDK's stored device identity: the server's device id, the fingerprint hash it
// was given for, the token and the server's time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace risk {

class ASSStorageModel {
 public:
  std::optional<std::string> apdid;
  std::optional<std::string> staticInfoHash;
  std::optional<std::string> localToken;
  std::optional<std::string> timeStamp;

  // From an accepted report answer ("apdid", "time", "token") and the hash it was sent for.
  static std::shared_ptr<ASSStorageModel> storageModelWithResponse(const ns::Dictionary& answer,
                                                                   const std::string& hash);
  // {"apdid", "statichash", "token", "time"}, missing values as "".
  ns::Dictionary dictionaryDescription() const;
  std::optional<std::string> jsonDescription() const;
};

using ASSStorageModelRef = std::shared_ptr<ASSStorageModel>;

}  // namespace risk
