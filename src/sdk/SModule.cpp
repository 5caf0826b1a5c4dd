#include "sdk/SModule.h"

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "sdk/SDKMainThread.h"
#include "sdk/SPluginManager.h"

OBJC_REGISTER(SCallBackCache, NSObject) {}
OBJC_REGISTER(SModule, NSObject) {}

SCallBackCache::SCallBackCache(std::int64_t action, const std::optional<ns::Dictionary>& result) : action_(action) {
  setResult(result);
}

void SCallBackCache::setResult(const std::optional<ns::Dictionary>& result) {
  if (result) result_ = result->copy();
  else result_.reset();
}

void SModule::setCallback(SDKCallback callback) {
  SDK_ASSERT_MAIN();
  callback_ = std::move(callback);
  if (callback_) runCallBackCaches();
}

void SModule::callbackWithAction(std::int64_t action, const std::optional<ns::Dictionary>& result) {
  if (!ns::RunLoop::isMainThread()) {
    // The callback and its queue belong to the main thread: a result reported elsewhere is
    // carried there, in the order reported.
    std::optional<ns::Dictionary> copy = result ? std::optional<ns::Dictionary>(result->copy()) : std::nullopt;
    auto self = sharedFromThis<SModule>();
    dispatch::async(dispatch::main(), [self, action, copy] { self->callbackWithAction(action, copy); });
    return;
  }
  if (callback_) {
    runCallBackCaches();
    SDKCallback callback = callback_;  // the game may replace it from inside
    callback(action, result);
  } else {
    callBackCaches_.push_back(std::make_shared<SCallBackCache>(action, result));
  }
}

void SModule::runCallBackCaches() {
  // One entry at a time from the front: a result reported from inside a delivery then still
  // waits behind the older ones.
  while (callback_ && !callBackCaches_.empty()) {
    SCallBackCacheRef entry = callBackCaches_.front();
    callBackCaches_.erase(callBackCaches_.begin());
    SDKCallback callback = callback_;
    callback(entry->action(), entry->result());
  }
}

bool SModule::isFunctionSupported(const std::optional<std::string>& selector) const {
  if (!selector) return false;
  auto plugin = SPluginManager::getInstance()->getPlugin(getPluginTag());
  return plugin && plugin->respondsToSelector(*selector);
}

void SModule::callFunction(const std::optional<std::string>& selector) { callFunction(selector, ns::Value()); }

void SModule::callFunction(const std::optional<std::string>& selector, const ns::Value& param) {
  if (!isFunctionSupported(selector)) return;
  if (auto plugin = SPluginManager::getInstance()->getPlugin(getPluginTag())) plugin->performSelector(*selector, param);
}
