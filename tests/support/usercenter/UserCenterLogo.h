// The SDK logo the user-center server serves at "/appview/kefu/sdk_logo" (the login window
// shows it): a PNG of a fixed size in pixels, whatever the query ("ag", "time") says.
#pragma once

#include <cstddef>

#include "platform/core/Value.h"
#include "support/platform/LoopbackServer.h"

namespace uctest {

inline constexpr const char* kSdkLogoPath = "/appview/kefu/sdk_logo";
inline constexpr std::size_t kSdkLogoPixelWidth = 240;
inline constexpr std::size_t kSdkLogoPixelHeight = 96;

// An opaque RGBA PNG of that size: an orange band over white.
ns::Bytes sdkLogoPNG();
void addSdkLogoRoute(testing::LoopbackServer& server);
// An opaque white RGBA PNG of any size, small however large (a 8192 x 8192 one is about 260 KB).
ns::Bytes whitePNG(std::size_t width, std::size_t height);

}  // namespace uctest
