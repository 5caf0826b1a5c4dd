// The game's share module (tag 1): share requests carried to the share plugin; the module's
// callback receives the share results.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "sdk/SModule.h"
#include "sdk/SPluginShare.h"

class QNSDKShare;
using QNSDKShareRef = std::shared_ptr<QNSDKShare>;

class QNSDKShare : public SModule {
 public:
  OBJC_CLASS(QNSDKShare)

  // The shared module, registered with SModuleManager when it is made.
  static QNSDKShareRef getInstance();

  QNSDKShare() : SModule(1) {}

  void doShareWithContents(const std::optional<ns::Dictionary>& contents);
  void doShareWithContentsToSocial(const std::optional<ns::Dictionary>& contents, std::uint64_t toSocial);
  void doShareWithContentsToSocials(const std::optional<ns::Dictionary>& contents, const ns::Array& toSocials);

  // The share plugin; raises objc::Exception "getPlugin" when there is none.
  SPluginShareRef getPlugin();

  static void resetForTesting();
};
