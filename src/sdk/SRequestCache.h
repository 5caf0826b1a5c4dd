// A persisted retry record: a game-service request (method, address, parameters as sent) kept
// under "SRequestCache" with its identifier and the number of transport failures so far.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/SRequest.h"

class SRequestCache;
using SRequestCacheRef = std::shared_ptr<SRequestCache>;

class SRequestCache : public SRequest {
 public:
  OBJC_CLASS(SRequestCache)

  // The request's method, address and parameters without its callbacks.
  static SRequestCacheRef requestWithIdentifier(const std::string& identifier, const SRequest& request);
  // A record from its persisted form; null when the form lacks the identifier, the address or
  // the parameters (such a record cannot be sent or written back).
  static SRequestCacheRef requestWithDictionary(const ns::Value& dictionary);
  // {"reqId", "url", "params", "httpMode", "retryCount"}; absent when the record cannot be written.
  // Parameters the user defaults could not hold where the queue keeps them are left out, each
  // named in *leftOut with the reason.
  std::optional<ns::Dictionary> dictionaryValue(std::vector<std::string>* leftOut = nullptr) const;
  // Where the queue keeps a parameter's value within its user default: the queue, the record, its
  // parameters.
  static constexpr int kParameterPlace = 3;

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  std::uint64_t retryTimes() const { return retryTimes_; }
  void setRetryTimes(std::uint64_t times) { retryTimes_ = times; }
  // Already sent in this pass; never stored.
  bool requested() const { return requested_; }
  void setRequested(bool requested) { requested_ = requested; }

 private:
  std::string identifier_;
  std::uint64_t retryTimes_ = 0;
  bool requested_ = false;
};
