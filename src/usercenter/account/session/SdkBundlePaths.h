// NSString(URLEncode)'s paths inside the SDK's resource bundle "ZQSDK.bundle", where the SDK's
// screens find their images, layouts and pages.
#pragma once

#include <string>
#include <string_view>

namespace SdkBundlePaths {

// "ZQSDK.bundle/<text>" when the app carries the SDK bundle, else the text.
std::string getImagePath(std::string_view text);
// The SDK bundle's path, or the main bundle's when the SDK bundle is missing.
std::string getBundlePath();

}  // namespace SdkBundlePaths
