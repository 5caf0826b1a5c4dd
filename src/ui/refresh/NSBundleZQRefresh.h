// Where the refresh controls' resources live: the bundle "ZQRefresh" (inside the user centre's
// "ZQSDK.bundle" when the app carries it), its arrow image (a template, so it takes its view's
// tint) and its texts in "en", "zh-Hans" and "zh-Hant", chosen once per process from the user's
// first preferred language. A text the application localises itself under the same key wins.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/UIImage.h"

class NSBundleZQRefresh {
 public:
  // nullptr when the app carries no refresh bundle.
  static std::shared_ptr<ns::Bundle> ZQ_refreshBundle();
  // nullptr without the bundle or its image.
  static ui::ImageRef ZQ_arrowImage();
  static std::string ZQ_localizedStringForKey(const std::string& key);
  static std::string ZQ_localizedStringForKey(const std::string& key, const std::string& value);

  // The language folder for a preferred language: "en" for English, "zh-Hans" for Chinese
  // naming Hans, "zh-Hant" for any other Chinese, "en" for everything else.
  static std::string languageForPreferredLanguage(const std::string& language);

  // Forgets the bundle, image and language made so far, for tests that start a new app.
  static void resetForTesting();
};
