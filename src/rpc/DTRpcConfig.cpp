/*
 * Copies configurations and picks the one each call uses. setConfig files a configuration by
 * operation type or by scope. preferredConfig looks first in the per-type table, then in the
 * calling thread's one-shot slot, then takes the global configuration. The global pointer and the
 * per-type table share one mutex. The thread slot is thread_local, so each thread sees only its
 * own.
 */
#include "rpc/DTRpcConfig.h"

std::shared_ptr<DTRpcConfig> DTRpcConfig::copy() const {
  auto c = std::make_shared<DTRpcConfig>();
  c->networkActivityIndicatorVisible = networkActivityIndicatorVisible;
  c->requestGZip = requestGZip;
  // The URL is rebuilt from its absolute string, so the copy holds a URL object of its own; a null
  // URL stays null.
  if (gatewayURL) c->gatewayURL = ns::URL::URLWithString(gatewayURL->absoluteString());
  c->operationType = operationType;
  c->timeout = timeout;
  c->userInfo = userInfo.mutableCopy();
  return c;
}

namespace {
// There is one slot per thread: a configuration set here is seen only by calls made on that same
// thread.
thread_local DTRpcConfigRef tLocalConfig;
}

DTRpcConfigRef DTRpcConfigManager::localRpcConfig() { return tLocalConfig; }
void DTRpcConfigManager::setLocalRpcConfig(DTRpcConfigRef config) { tLocalConfig = std::move(config); }

DTRpcConfigManager::DTRpcConfigManager() : global_(std::make_shared<DTRpcConfig>()) {}

DTRpcConfigRef DTRpcConfigManager::configForScope(long scope) const {
  std::lock_guard lock(mutex_);
  if (scope == DTRpcConfigScopeGlobal) return global_;
  if (scope == DTRpcConfigScopeThread) return tLocalConfig;
  return nullptr;
}

void DTRpcConfigManager::setConfig(const DTRpcConfigRef& config, long scope) {
  // A null configuration changes nothing in any scope.
  if (!config) return;
  std::lock_guard lock(mutex_);
  if (!config->operationType.empty()) {
    // A later configuration with the same operation type replaces the earlier one.
    byType_[config->operationType] = config;
    return;
  }
  if (scope == DTRpcConfigScopeGlobal) global_ = config;
  else if (scope == DTRpcConfigScopeThread) tLocalConfig = config;
}

DTRpcConfigRef DTRpcConfigManager::preferredConfig(const std::string& operationType) {
  // Read under the lock: a per-type entry may be stored from another thread at the same time.
  std::lock_guard lock(mutex_);
  if (!operationType.empty()) {
    auto it = byType_.find(operationType);
    if (it != byType_.end()) return it->second;
  }
  // std::exchange hands back the thread's configuration and leaves the slot null, so it serves one
  // call only; the next call on this thread falls back to the global configuration unless a new
  // one is set.
  if (tLocalConfig) return std::exchange(tLocalConfig, nullptr);
  return global_;
}

DTRpcConfigRef DTRpcConfigManager::globalConfig() const {
  std::lock_guard lock(mutex_);
  return global_;
}

std::unordered_map<std::string, DTRpcConfigRef> DTRpcConfigManager::operationTypeConfigs() const {
  std::lock_guard lock(mutex_);
  return byType_;
}
