/*
 * Looks up the SDK's resource bundle "ZQSDK.bundle" in the main bundle and builds paths on it,
 * falling back to the bare text or to the main bundle's path when the app does not carry it.
 */
#include "usercenter/account/session/SdkBundlePaths.h"

#include <optional>

#include "platform/core/Format.h"
#include "platform/foundation/Bundle.h"

namespace {

// An empty path counts as missing, so both callers take their fallback.
std::optional<std::string> sdkBundlePath() {
  auto path = ns::Bundle::mainBundle()->pathForResource("ZQSDK", "bundle");
  if (!path || path->empty()) return std::nullopt;
  return path;
}

}  // namespace

std::string SdkBundlePaths::getImagePath(std::string_view text) {
  // The result is relative: "close.png" becomes "ZQSDK.bundle/close.png", not the absolute bundle
  // path.
  if (sdkBundlePath()) return ns::format("%@.bundle/%@", "ZQSDK", std::string(text));
  return std::string(text);
}

std::string SdkBundlePaths::getBundlePath() {
  if (auto path = sdkBundlePath()) return *path;
  return ns::Bundle::mainBundle()->bundlePath();
}
