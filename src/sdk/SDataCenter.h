// What the rest of the game-service SDK reads about the application: the game parameters, the
// debug switch, the game's root view controller, the SDK parameter file from the "SResources"
// bundle, the game-service API base for the marketing area and the server's language code.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "sdk/SAppInfo.h"

namespace ui {
class ViewController;
}

class SDataCenter;
using SDataCenterRef = std::shared_ptr<SDataCenter>;

class SDataCenter {
 public:
  static SDataCenterRef getInstance();

  // The parameter file ("sdkParams.json", then "SSdkParams.json" in "SResources.bundle"),
  // read until one parses and then kept; absent while neither can be read.
  std::optional<ns::Dictionary> getSDKParams();
  // The file's "platform" member, else the whole file.
  std::optional<ns::Dictionary> getPlatformSDKParams();
  // The file's "share" member (a list of network configurations), or absent.
  ns::Value getShareSDKParams();

  // The API base (ending in "/") for the marketing area of appInfo. Configuration, first match
  // wins: the host's base (setApiURLOverride), the parameter file's "apiBases" entry for the
  // area ("1", "2", "3", "4", "100", "default"), its "apiBase", the built-in https bases.
  std::string getApiURL();
  // "zh-tw", "en", "th", "kr" for languages 1 to 4; "zh-cn" for any other.
  std::string getLanguageString() const;

  // A base used for every marketing area (the host's configuration). Only absolute http(s)
  // addresses are taken; anything else is logged and ignored. nullopt clears it.
  bool setApiURLOverride(const std::optional<std::string>& base);
  // The host watched to learn that the network is back: the host's setting, the parameter
  // file's "probeHost", or a well-known public web host.
  std::string getProbeHost();
  void setProbeHostOverride(const std::optional<std::string>& host);

  const SAppInfoRef& appInfo() const { return appInfo_; }
  void setAppInfo(SAppInfoRef appInfo) { appInfo_ = std::move(appInfo); }
  bool debugEnabled() const { return debugEnabled_; }
  void setDebugEnabled(bool enabled) { debugEnabled_ = enabled; }
  const std::shared_ptr<ui::ViewController>& appRootViewController() const { return rootViewController_; }
  void setAppRootViewController(std::shared_ptr<ui::ViewController> controller) {
    rootViewController_ = std::move(controller);
  }
  const std::optional<ns::Dictionary>& sdkParams() const { return sdkParams_; }

  // The built-in base of a marketing area.
  static std::string defaultApiURL(std::uint64_t marketingArea);
  // Whether text is an absolute http or https address with a host.
  static bool isWebAddress(const std::string& text);

  // A fresh data centre for the next test (the process-wide one is otherwise never replaced).
  static void resetForTesting();

 private:
  SAppInfoRef appInfo_;
  bool debugEnabled_ = false;
  std::shared_ptr<ui::ViewController> rootViewController_;
  std::optional<ns::Dictionary> sdkParams_;
  std::optional<std::string> apiOverride_;
  std::optional<std::string> probeHostOverride_;
};
