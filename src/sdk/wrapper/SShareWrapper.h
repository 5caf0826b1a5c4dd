// The share plugin of this application (tag 1): one adapter per network configured in the
// parameter file's "share" entry, created by class name; share requests are checked and handed to
// the adapter serving the target network. Without any adapter every share reports failure 1
// "未配置分享参数" through the share module. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/SBaseShare.h"
#include "sdk/SPluginShare.h"

class SShareWrapper : public SPluginShare {
 public:
  OBJC_CLASS(SShareWrapper)

  // Creates the configured adapters (all supported ones for the demo platform key).
  void initialize() override;
  void doShareWithContents(const std::optional<ns::Dictionary>& contents) override;
  void doShareWithContentsToSocial(const std::optional<ns::Dictionary>& contents, std::uint64_t toSocial) override;
  void doShareWithContentsToSocials(const std::optional<ns::Dictionary>& contents, const ns::Array& toSocials) override;
  void applicationOpenURLSourceApplicationAnnotation(const SApplicationRef& application, const ns::URLRef& url,
                                                     const std::optional<std::string>& sourceApplication,
                                                     const ns::Value& annotation) override;
  void applicationOpenURLOptions(const SApplicationRef& application, const ns::URLRef& url,
                                 const ns::Dictionary& options) override;

  // [{"socialId": 0, "className": "SShareWechat"}, ... QQ, Sina, Facebook], new at each call.
  static ns::Array getSupportedSocials();
  std::vector<SBaseShareRef>& getShareInstances() { return shareInstances_; }
  // Creates and configures the adapter of that network unless it exists; false when its class is
  // missing or refuses the configuration.
  bool addShareInstanceWithSocial(const ns::Dictionary& social, const std::optional<ns::Dictionary>& params);
  // The adapter of the network that serves the target, or null.
  SBaseShareRef getShareInstance(std::uint64_t toSocial) const;
  // Whether any adapter exists; reports the share failure when none does.
  bool isValid();
  // Whether the platform plugin's key is "demo".
  static bool isDemo();

 private:
  std::vector<SBaseShareRef> shareInstances_;
};
