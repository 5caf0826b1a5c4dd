// Where and how a gateway call is sent (DTRpcConfig), and the choice of configuration for a
// call (DTRpcConfigManager): a configuration stored for the call's operation type, else a
// one-shot configuration left on the calling thread, else the global one.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/URL.h"

class DTRpcConfig : public objc::Object {
 public:
  // Whether the call switches the application's network activity indicator on while it runs.
  bool networkActivityIndicatorVisible = true;
  // Whether the request body may be sent gzip-compressed (only bodies of 160 bytes or more are).
  bool requestGZip = false;
  ns::URLRef gatewayURL;
  // When set, the configuration belongs to that operation type only.
  std::string operationType;
  double timeout = 10.0;
  // Carried and copied; the client does not read it.
  ns::Dictionary userInfo;

  // A new configuration with a copy of the URL and of the dictionary and the same other fields.
  std::shared_ptr<DTRpcConfig> copy() const;

  std::string className() const override { return "DTRpcConfig"; }
};
using DTRpcConfigRef = std::shared_ptr<DTRpcConfig>;

// The scopes of configForScope / setConfig.
enum : long { DTRpcConfigScopeGlobal = 0, DTRpcConfigScopeThread = 1 };

class DTRpcConfigManager : public objc::Object {
 public:
  DTRpcConfigManager();

  // Scope 0: the global configuration; scope 1: the calling thread's one-shot configuration
  // (left in place); any other scope: none.
  DTRpcConfigRef configForScope(long scope) const;
  // A configuration with an operation type goes into the per-type table whatever the scope;
  // otherwise scope 0 replaces the global one and scope 1 sets the calling thread's slot.
  void setConfig(const DTRpcConfigRef& config, long scope);
  // The configuration a call with this operation type uses: the per-type entry, else the
  // thread's slot (which the call then empties), else the global configuration.
  DTRpcConfigRef preferredConfig(const std::string& operationType);
  DTRpcConfigRef preferredConfig() { return preferredConfig(std::string()); }

  DTRpcConfigRef globalConfig() const;
  std::unordered_map<std::string, DTRpcConfigRef> operationTypeConfigs() const;

  // The calling thread's one-shot configuration slot.
  static DTRpcConfigRef localRpcConfig();
  static void setLocalRpcConfig(DTRpcConfigRef config);

  std::string className() const override { return "DTRpcConfigManager"; }

 private:
  mutable std::mutex mutex_;
  DTRpcConfigRef global_;
  std::unordered_map<std::string, DTRpcConfigRef> byType_;
};
