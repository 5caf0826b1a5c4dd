// A game-service SDK module: the game's side of one plugin (tag 0 platform, tag 1 share). It owns
// the one callback through which the SDK reports results (SDKActionCode events) to the game, and
// queues the results reported before the game set it; it can call its plugin's operations by name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

// What the game receives: an SDKActionCode and its result dictionary (may be absent).
using SDKCallback = std::function<void(std::int64_t action, const std::optional<ns::Dictionary>& result)>;

// One result reported while the module had no callback.
class SCallBackCache : public objc::Object {
 public:
  OBJC_CLASS(SCallBackCache)
  SCallBackCache() = default;
  SCallBackCache(std::int64_t action, const std::optional<ns::Dictionary>& result);

  std::int64_t action() const { return action_; }
  void setAction(std::int64_t action) { action_ = action; }
  const std::optional<ns::Dictionary>& result() const { return result_; }
  // Keeps an immutable copy.
  void setResult(const std::optional<ns::Dictionary>& result);

 private:
  std::int64_t action_ = 0;
  std::optional<ns::Dictionary> result_;
};
using SCallBackCacheRef = std::shared_ptr<SCallBackCache>;

class SModule;
using SModuleRef = std::shared_ptr<SModule>;

class SModule : public objc::Object {
 public:
  OBJC_CLASS(SModule)

  // initWithTag:
  explicit SModule(std::int64_t tag = 0) : tag_(tag) {}

  std::int64_t tag() const { return tag_; }
  const SDKCallback& callback() const { return callback_; }
  // Keeps the callback; a callback that exists receives the queued results at once, in order.
  void setCallback(SDKCallback callback);
  const std::vector<SCallBackCacheRef>& callBackCaches() const { return callBackCaches_; }
  void setCallBackCaches(std::vector<SCallBackCacheRef> caches) { callBackCaches_ = std::move(caches); }

  // The plugins' entry: delivers the queue and then this result, or queues it while the game has
  // set no callback.
  void callbackWithAction(std::int64_t action, const std::optional<ns::Dictionary>& result);
  // Delivers every queued result in order and empties the queue (only with a callback).
  void runCallBackCaches();

  // Whether the module's plugin exists and has the operation of that selector name.
  bool isFunctionSupported(const std::optional<std::string>& selector) const;
  // Calls the plugin's operation by name (with a nil or the given argument); nothing when it is
  // not supported. Results are dropped.
  void callFunction(const std::optional<std::string>& selector);
  void callFunction(const std::optional<std::string>& selector, const ns::Value& param);

  // The plugin tag served: 1 for the share module, else 0.
  std::int64_t getPluginTag() const { return tag_ == 1 ? 1 : 0; }

 private:
  std::int64_t tag_;
  SDKCallback callback_;
  std::vector<SCallBackCacheRef> callBackCaches_;
};
