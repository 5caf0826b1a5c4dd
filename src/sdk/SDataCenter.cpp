/*
 * Holds the SDK's process-wide configuration: a lazily made shared instance, plus parameters read
 * from JSON in the SResources bundle and cached once parsed. The API base and probe host each come
 * from an override, then the parameters, then a built-in default. Configured bases must be
 * absolute http(s) addresses with a host and get a trailing slash. The API base depends on
 * appInfo_ for the marketing area.
 */
#include "sdk/SDataCenter.h"

#include <mutex>

#include "platform/core/Format.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/URL.h"
#include "sdk/SDKLog.h"

namespace {

std::mutex gDataCenterInstanceMutex;
// This is allocated and never freed, so the reference stays usable during static destruction at
// exit.
SDataCenterRef& gDataCenterInstance = *new SDataCenterRef();

constexpr const char* kDefaultProbeHost = "www.example.com";

// Maps an area to its key in apiBases: the known areas map to their own number and every other
// area, 0 included, maps to "default". For example, area 7 looks up "default".
std::string areaKey(std::uint64_t area) {
  switch (area) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 100:
      return std::to_string(area);
    default:
      return "default";
  }
}

// A base always ends in "/", so paths can follow it directly.
std::string withSlash(std::string base) {
  if (base.empty() || base.back() != '/') base.push_back('/');
  return base;
}

// A non-string value yields nothing silently, while a string that is not an address is logged. In
// either case the caller moves on to its next source.
std::optional<std::string> configuredBase(const ns::Value& value, const char* where) {
  const std::string* text = value.string();
  if (!text) return std::nullopt;
  if (!SDataCenter::isWebAddress(*text)) {
    SDKLog(ns::format("-[SDataCenter getApiURL] ignoring %s \"%@\": not an absolute http(s) address", where, *text));
    return std::nullopt;
  }
  return withSlash(*text);
}

}  // namespace

SDataCenterRef SDataCenter::getInstance() {
  std::lock_guard lock(gDataCenterInstanceMutex);
  if (!gDataCenterInstance) gDataCenterInstance = std::make_shared<SDataCenter>();
  return gDataCenterInstance;
}

void SDataCenter::resetForTesting() {
  std::lock_guard lock(gDataCenterInstanceMutex);
  gDataCenterInstance = std::make_shared<SDataCenter>();
}

std::optional<ns::Dictionary> SDataCenter::getSDKParams() {
  // Only a parsed dictionary is cached. After a failure every later call searches the bundle again
  // and logs again.
  if (sdkParams_) return sdkParams_;
  auto main = ns::Bundle::mainBundle();
  auto resourcesPath = main ? main->pathForResource("SResources", "bundle") : std::nullopt;
  auto resources = resourcesPath ? ns::Bundle::bundleWithPath(*resourcesPath) : nullptr;
  if (!resources) return sdkParams_;
  // Tries sdkParams.json and then SSdkParams.json. The first one that parses to a dictionary wins,
  // and a bad file is logged before the next is tried.
  for (const char* name : {"sdkParams", "SSdkParams"}) {
    auto path = resources->pathForResource(name, "json");
    if (!path) continue;
    auto data = ns::FileManager::defaultManager()->contentsAtPath(*path);
    ns::ErrorRef error;
    ns::Value parsed = data ? ns::JSONSerialization::JSONObjectWithData(*data, ns::NSJSONReadingMutableContainers |
                                                                                   ns::NSJSONReadingMutableLeaves,
                                                                        &error)
                            : ns::Value();
    if (auto dictionary = parsed.dictionary()) {
      sdkParams_ = *dictionary;
      return sdkParams_;
    }
    // When the parser gave no error (a missing file, or JSON that is an array), one is made here
    // so the log line always has a description.
    if (!error) error = ns::Error::make(ns::NSCocoaErrorDomain, 3840, data ? "The parameter file is not a JSON object."
                                                                           : "The parameter file cannot be read.");
    SDKLog(ns::format("%s error is %@", "-[SDataCenter getSDKParams]", error->description()));
  }
  return sdkParams_;
}

std::optional<ns::Dictionary> SDataCenter::getPlatformSDKParams() {
  auto params = getSDKParams();
  if (!params) return std::nullopt;
  // A "platform" sub-dictionary is preferred, and without one the whole parameter set is returned.
  if (auto platform = (*params)["platform"].dictionary()) return platform;
  return params;
}

ns::Value SDataCenter::getShareSDKParams() {
  auto params = getSDKParams();
  return params ? (*params)["share"] : ns::Value();
}

std::string SDataCenter::defaultApiURL(std::uint64_t marketingArea) {
  switch (marketingArea) {
    case 1: return "https://sdk-tw.gameservice.example/api/";
    case 2: return "https://sdk-kr.gameservice.example/api/";
    case 3: return "https://sdk-global.gameservice.example/api/";
    case 4: return "https://sdk-na.gameservice.example/api/";
    case 100: return "https://sdk-100.gameservice.example/api/";
    default: return "https://sdk.gameservice.example/api/";
  }
}

bool SDataCenter::isWebAddress(const std::string& text) {
  auto url = ns::URL::URLWithString(text);
  if (!url) return false;
  auto scheme = url->scheme();
  if (!scheme) return false;
  std::string lower;
  for (char c : *scheme) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower != "http" && lower != "https") return false;
  auto host = url->host();
  return host && !host->empty();
}

std::string SDataCenter::getApiURL() {
  // The order is override, then the apiBases entry for the area, then apiBase, then the built-in
  // default. For example, area 2 with only apiBase configured uses apiBase.
  if (apiOverride_) return *apiOverride_;
  std::uint64_t area = appInfo_ ? appInfo_->marketingArea() : 0;
  if (auto params = getSDKParams()) {
    if (auto bases = (*params)["apiBases"].dictionary()) {
      if (auto base = configuredBase((*bases)[areaKey(area)], "apiBases")) return *base;
    }
    if (auto base = configuredBase((*params)["apiBase"], "apiBase")) return *base;
  }
  return defaultApiURL(area);
}

// nil clears the override. A string that is not an address is refused with false and leaves any
// earlier override in place.
bool SDataCenter::setApiURLOverride(const std::optional<std::string>& base) {
  if (!base) {
    apiOverride_.reset();
    return true;
  }
  if (!isWebAddress(*base)) {
    SDKLog(ns::format("-[SDataCenter setApiURLOverride:] ignoring \"%@\": not an absolute http(s) address", *base));
    return false;
  }
  apiOverride_ = withSlash(*base);
  return true;
}

std::string SDataCenter::getProbeHost() {
  if (probeHostOverride_) return *probeHostOverride_;
  if (auto params = getSDKParams()) {
    if (const std::string* host = (*params)["probeHost"].string(); host && !host->empty()) return *host;
  }
  return kDefaultProbeHost;
}

void SDataCenter::setProbeHostOverride(const std::optional<std::string>& host) {
  // An empty host clears the override just as nil does, so the probe host falls through to the
  // parameters.
  if (host && host->empty()) probeHostOverride_.reset();
  else probeHostOverride_ = host;
}

std::string SDataCenter::getLanguageString() const {
  switch (appInfo_ ? appInfo_->language() : 0) {
    case 1: return "zh-tw";
    case 2: return "en";
    case 3: return "th";
    case 4: return "kr";
    default: return "zh-cn";
  }
}
