/*
 * Builds every game-service request. Each entry point ends in requestWithHttpMethodURL, which
 * assembles the parameters with requestParams, creates the SRequest, starts it and returns it.
 * urlForPath turns a path into an address from SDataCenter's API base, the app's short name and
 * the platform plugin's key. Both rely on plugin 0 of SPluginManager being an SPluginPlatform;
 * otherwise an exception is raised before any request exists.
 */
#include "sdk/SHttpUtils.h"

#include "platform/core/Clock.h"
#include "platform/core/Exception.h"
#include "platform/core/Format.h"
#include "platform/foundation/Bundle.h"
#include "platform/system/Device.h"
#include "platform/system/DeviceProfile.h"
#include "sdk/SDataCenter.h"
#include "sdk/SDevice.h"
#include "sdk/SPluginManager.h"
#include "sdk/SPluginPlatform.h"

namespace {

SPluginPlatformRef platformPlugin() {
  // An empty slot 0, or a plugin of another type, fails the cast and raises.
  auto plugin = std::dynamic_pointer_cast<SPluginPlatform>(SPluginManager::getInstance()->getPlugin(0));
  if (!plugin) objc::Exception::raise("request", "SPluginPlatform instance is nil");
  return plugin;
}

// An absent text becomes a nil value rather than an empty string.
ns::Value text(const std::optional<std::string>& s) { return s ? ns::Value(*s) : ns::Value(); }

ns::Value infoValue(const char* key) {
  auto bundle = ns::Bundle::mainBundle();
  return bundle ? bundle->objectForInfoDictionaryKey(key) : ns::Value();
}

}  // namespace

std::string SHttpUtils::urlForPath(const std::string& path) {
  auto plugin = platformPlugin();
  auto dataCenter = SDataCenter::getInstance();
  auto appInfo = dataCenter->appInfo();
  return ns::format("%@%@/%@/%@", dataCenter->getApiURL(), appInfo ? text(appInfo->shortName()) : ns::Value(), path,
                    text(plugin->getPlatformKey()));
}

ns::Dictionary SHttpUtils::requestParams(const std::optional<ns::Dictionary>& params, bool addPublicParams) {
  auto plugin = platformPlugin();
  ns::Dictionary p = params ? params->mutableCopy() : ns::Dictionary();
  // Without public parameters the result is just the caller's parameters, or an empty dictionary.
  if (!addPublicParams) return p;

  auto device = sys::Device::currentDevice();
  auto profile = sys::DeviceProfile::current();
  // The IDFA is read once and sent as both "udid" and "idfa"; likewise the OS version fills both
  // "os_vname" and "os_vcode".
  std::string idfa = SDevice::getIDFA();
  std::string osVersion = device->systemVersion();
  p.setValue(idfa, "udid");
  p.setValue(infoValue("CFBundleShortVersionString"), "vname");
  p.setValue(infoValue("CFBundleVersion"), "vcode");
  p.setValue(text(plugin->getPlatformSDKVersion()), "vcc");
  p.setValue(kQNSDKVersion, "vhc");
  p.setValue("ios", "os_platform");
  p.setValue(infoValue("CFBundleIdentifier"), "app_identifier");
  p.setValue(infoValue("CFBundleDisplayName"), "app_name");
  p.setValue(idfa, "idfa");
  p.setValue(SDevice::getMacAddress(), "mac");
  p.setValue(SDevice::getDeviceCode(), "device");
  p.setValue(osVersion, "os_vname");
  p.setValue(osVersion, "os_vcode");
  // E.g. a 375 by 667 screen gives "375.0*667.0".
  p.setValue(ns::format("%.1f*%.1f", profile->screenWidth, profile->screenHeight), "resolution");
  p.setValue(SDevice::getNetWorkType(), "net_env");
  p.setValue(text(SDevice::getCarrierName()), "net_market");
  p.setValue(SDevice::getIPAddress(), "cip");
  p.setValue("Apple", "os_brand");
  p.setValue(SDevice::getIDFV(), "idfv");
  p.setValue(SDataCenter::getInstance()->getLanguageString(), "lang");

  // The plugin's custom parameters are set after the public ones, so a custom key replaces a
  // public value of the same name.
  if (auto custom = plugin->getCustomRequestParams())
    for (const auto& [key, value] : custom->entries()) p.setObject(value, key);
  // A timestamp from the caller or the custom parameters is kept; only when neither gave one is
  // the wall-clock time added as whole-number text.
  if (!p.contains("timestamp"))
    p.setObject(ns::format("%ld", static_cast<long>(core::Clock::current().wallTime())), "timestamp");
  // These three are set last. "customChannelId" is preferred, and "s_channel_id" is used only when
  // it is nil.
  if (auto platform = plugin->getPlatformSDKParams()) {
    ns::Value channel = (*platform)["customChannelId"];
    if (channel.isNil()) channel = (*platform)["s_channel_id"];
    p.setValue(channel, "chid");
    p.setValue((*platform)["apple_id"], "appleid");
    p.setValue((*platform)["ht_app_key"], "appkey");
  }
  return p;
}

SRequestRef SHttpUtils::requestWithPath(const std::string& path, const std::optional<ns::Dictionary>& params,
                                        SRequest::Success success, SRequest::Failure failure) {
  // The short forms all send POST with the public parameters.
  return requestWithHttpMethodPath(SHttpMethodPost, path, params, std::move(success), std::move(failure), true);
}

SRequestRef SHttpUtils::requestWithURL(const std::string& url, const std::optional<ns::Dictionary>& params,
                                       SRequest::Success success, SRequest::Failure failure) {
  return requestWithHttpMethodURL(SHttpMethodPost, url, params, std::move(success), std::move(failure), true);
}

SRequestRef SHttpUtils::requestWithHttpMethodPath(unsigned long method, const std::string& path,
                                                  const std::optional<ns::Dictionary>& params, SRequest::Success success,
                                                  SRequest::Failure failure, bool addPublicParams) {
  return requestWithHttpMethodURL(method, urlForPath(path), params, std::move(success), std::move(failure),
                                  addPublicParams);
}

SRequestRef SHttpUtils::requestWithHttpMethodURL(unsigned long method, const std::string& url,
                                                 const std::optional<ns::Dictionary>& params, SRequest::Success success,
                                                 SRequest::Failure failure, bool addPublicParams) {
  auto request = std::make_shared<SRequest>(method, url, requestParams(params, addPublicParams), std::move(success),
                                            std::move(failure));
  // The request is started before it is returned to the caller.
  request->asyncExecute();
  return request;
}
