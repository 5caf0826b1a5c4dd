/*
 * Builds the share plugin's adapters from the data center's share parameters, and routes share
 * requests and open-URL callbacks to them. initialize reads an array of entries and matches each
 * entry's socialId against the four supported networks. It creates each matching adapter by class
 * name through the runtime. With no entries, the demo platform gets every supported adapter
 * without parameters, and any other platform only gets a log line. Each share call runs the base
 * class's handling first and then isValid, but only the single-target share is handed on to an
 * adapter, the one getShareInstance picks for the target.
 */
#include "sdk/wrapper/SShareWrapper.h"

#include "platform/core/Format.h"
#include "sdk/SDKLog.h"
#include "sdk/SDKMainThread.h"
#include "sdk/SDataCenter.h"
#include "sdk/SModuleManager.h"
#include "sdk/SPluginManager.h"
#include "sdk/SPluginPlatform.h"
#include "sdk/SShareError.h"
#include "sdk/SValueReaders.h"

OBJC_REGISTER(SShareWrapper, SPluginShare) {}

ns::Array SShareWrapper::getSupportedSocials() {
  ns::Array socials;
  const char* names[] = {"SShareWechat", "SShareQQ", "SShareSina", "SShareFacebook"};
  // Each socialId is the index into names, so 0 is SShareWechat, 1 SShareQQ, 2 SShareSina and 3
  // SShareFacebook.
  for (int i = 0; i < 4; ++i) socials.addObject(ns::Dictionary{{"socialId", i}, {"className", names[i]}});
  return socials;
}

void SShareWrapper::initialize() {
  SDK_ASSERT_MAIN();
  ns::Value configuration = SDataCenter::getInstance()->getShareSDKParams();
  auto entries = configuration.array();
  // A configuration that is empty or not an array falls through to the demo check below.
  if (entries && entries->count() > 0) {
    auto supported = getSupportedSocials();
    for (const auto& entry : entries->values()) {
      auto params = entry.dictionary();
      // Entries that are not dictionaries are skipped. An entry whose socialId matches none of 0–3
      // creates nothing. A second entry with the same socialId meets the class-name check in
      // addShareInstanceWithSocial, and its params are never applied.
      if (!params) continue;
      for (const auto& social : supported.values()) {
        if (SIntegerValue(entry["socialId"]) == SIntegerValue(social["socialId"]))
          addShareInstanceWithSocial(*social.dictionary(), params);
      }
    }
    // Returning here keeps the demo path from adding unconfigured adapters next to the configured
    // ones.
    return;
  }
  if (isDemo()) {
    auto supported = getSupportedSocials();
    for (const auto& social : supported.values()) addShareInstanceWithSocial(*social.dictionary(), std::nullopt);
  } else {
    SDKLog("未配置分享参数(未使用分享模块请忽略此警告)");
  }
}

bool SShareWrapper::addShareInstanceWithSocial(const ns::Dictionary& social, const std::optional<ns::Dictionary>& params) {
  SDK_ASSERT_MAIN();
  ns::Value s(social);
  std::string className = s["className"].str();
  // An adapter is identified by its class name: asking again for an existing network returns true
  // and leaves that adapter's configuration as it was.
  for (const auto& adapter : shareInstances_)
    if (adapter->className() == className) return true;
  auto cls = objc::getClass(className);
  // The class must be registered and derive from SBaseShare; otherwise adapter stays null and the
  // failure is logged below.
  auto adapter = cls && cls->isSubclassOf("SBaseShare") ? std::dynamic_pointer_cast<SBaseShare>(cls->createInstance())
                                                        : nullptr;
  if (!adapter) {
    SDKLog(ns::format("不支持id=%i的分享", static_cast<int>(SIntegerValue(s["socialId"]))));
    return false;
  }
  // An adapter that refuses its socialId and params is dropped, so shareInstances_ only ever holds
  // adapters whose init succeeded.
  if (!adapter->initWithSocial(static_cast<std::uint64_t>(SIntegerValue(s["socialId"])), params)) {
    SDKLog(ns::format("分享平台%@初始化失败，未导入对应的Framework或初始化参数有误", className));
    return false;
  }
  shareInstances_.push_back(adapter);
  return true;
}

SBaseShareRef SShareWrapper::getShareInstance(std::uint64_t toSocial) const {
  std::uint64_t social;
  // Maps the target to a network id. For example, targets 0 and 1 give 0, targets 2 and 3 give 1,
  // 4 gives 2 and 5 gives 3, and anything above 5 gives null without searching. The adapter
  // returned is the one whose social field equals that id.
  if (toSocial <= 1) {
    social = 0;
  } else if (toSocial <= 3) {
    social = 1;
  } else if (toSocial == 4) {
    social = 2;
  } else if (toSocial == 5) {
    social = 3;
  } else {
    return nullptr;
  }
  for (const auto& adapter : shareInstances_)
    if (adapter->social == social) return adapter;
  return nullptr;
}

bool SShareWrapper::isValid() {
  if (!shareInstances_.empty()) return true;
  // With no adapters, the failure goes to module 1 as action 1. If that module is not found,
  // nothing is reported, but false is still returned.
  if (auto module = SModuleManager::getInstance()->getModule(1))
    module->callbackWithAction(1, SShareError::getShareFailure(std::string("未配置分享参数"))->getPropertys());
  return false;
}

bool SShareWrapper::isDemo() {
  auto platform = std::dynamic_pointer_cast<SPluginPlatform>(SPluginManager::getInstance()->getPlugin(0));
  // The keys are compared as optionals, so a platform with no key counts as not demo.
  return platform && platform->getPlatformKey() == std::optional<std::string>("demo");
}

void SShareWrapper::doShareWithContents(const std::optional<ns::Dictionary>& contents) {
  SDK_ASSERT_MAIN();
  SPluginShare::doShareWithContents(contents);
  // The result is unused; the call only reports the failure when no adapter exists.
  isValid();
}

void SShareWrapper::doShareWithContentsToSocial(const std::optional<ns::Dictionary>& contents, std::uint64_t toSocial) {
  SDK_ASSERT_MAIN();
  SPluginShare::doShareWithContentsToSocial(contents, toSocial);
  // When no adapter serves the target, the request ends here silently; isValid only reports the
  // case where no adapters exist at all.
  if (!isValid()) return;
  if (auto adapter = getShareInstance(toSocial)) adapter->doShareWithContents(contents, toSocial);
}

void SShareWrapper::doShareWithContentsToSocials(const std::optional<ns::Dictionary>& contents,
                                                 const ns::Array& toSocials) {
  SDK_ASSERT_MAIN();
  SPluginShare::doShareWithContentsToSocials(contents, toSocials);
  isValid();
}

void SShareWrapper::applicationOpenURLSourceApplicationAnnotation(const SApplicationRef& application,
                                                                  const ns::URLRef& url,
                                                                  const std::optional<std::string>& sourceApplication,
                                                                  const ns::Value& annotation) {
  SDK_ASSERT_MAIN();
  // The loop runs over a copy, so it stays valid even if shareInstances_ changes during an
  // adapter's callback.
  auto adapters = shareInstances_;
  for (const auto& adapter : adapters)
    adapter->applicationOpenURLSourceApplicationAnnotation(application, url, sourceApplication, annotation);
}

void SShareWrapper::applicationOpenURLOptions(const SApplicationRef& application, const ns::URLRef& url,
                                              const ns::Dictionary& options) {
  SDK_ASSERT_MAIN();
  auto adapters = shareInstances_;
  for (const auto& adapter : adapters) adapter->applicationOpenURLOptions(application, url, options);
}
