// What a trust evaluation checks besides the chain: the basic X.509 policy checks only the chain;
// the SSL policy also checks the certificate's purpose and, when given, the host name.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"

namespace sec {

class Policy;
using PolicyRef = std::shared_ptr<Policy>;
using SecPolicyRef = PolicyRef;

class Policy : public objc::Object {
 public:
  enum class Kind { BasicX509, SSL };

  // `server`: the chain belongs to a server (a client is checked for client authentication).
  // `hostName`: a DNS name or an IP literal ("127.0.0.1", "::1" or "[::1]"); none skips the check.
  static PolicyRef createSSL(bool server, std::optional<std::string> hostName);
  static PolicyRef createBasicX509();

  Kind kind() const { return kind_; }
  bool isServer() const { return server_; }
  const std::optional<std::string>& hostName() const { return hostName_; }

  std::string className() const override { return "SecPolicy"; }
  std::string description() const override;

  Policy(Kind kind, bool server, std::optional<std::string> hostName);

 private:
  Kind kind_;
  bool server_;
  std::optional<std::string> hostName_;
};

SecPolicyRef SecPolicyCreateSSL(bool server, std::optional<std::string> hostName);
SecPolicyRef SecPolicyCreateBasicX509();

}  // namespace sec
