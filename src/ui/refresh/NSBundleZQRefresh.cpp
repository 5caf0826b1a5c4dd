#include "ui/refresh/NSBundleZQRefresh.h"

#include <optional>
#include <string>

#include "ui/hud/HudImageRendering.h"

namespace {

// Made on first use and kept for the process (main thread only, as the controls are).
struct Cache {
  std::optional<std::shared_ptr<ns::Bundle>> bundle;
  std::optional<ui::ImageRef> arrow;
  std::optional<std::shared_ptr<ns::Bundle>> language;
};

// The refresh bundle sits inside the SDK's resource bundle when the app carries one, else at the
// top of the main bundle.
std::string refreshBundleName() {
  auto sdk = ns::Bundle::mainBundle()->pathForResource("ZQSDK", "bundle");
  return sdk && !sdk->empty() ? "ZQSDK.bundle/ZQRefresh" : "ZQRefresh";
}

Cache& cache() {
  static Cache* c = new Cache;
  return *c;
}

}  // namespace

std::shared_ptr<ns::Bundle> NSBundleZQRefresh::ZQ_refreshBundle() {
  auto& c = cache();
  if (!c.bundle) {
    // Every class of the program lives in the main bundle.
    auto owner = ns::Bundle::bundleForClass("ZQRefreshComponent");
    auto path = owner ? owner->pathForResource(refreshBundleName(), "bundle") : std::nullopt;
    c.bundle = path ? ns::Bundle::bundleWithPath(*path) : nullptr;
  }
  return *c.bundle;
}

ui::ImageRef NSBundleZQRefresh::ZQ_arrowImage() {
  auto& c = cache();
  if (!c.arrow) {
    ui::ImageRef image;
    if (auto bundle = ZQ_refreshBundle())
      if (auto path = bundle->pathForResource("arrow@2x", "png"))
        image = hudImageWithRenderingMode(ui::Image::imageWithContentsOfFile(*path), HudImageRenderingMode::AlwaysTemplate);
    c.arrow = image;
  }
  return *c.arrow;
}

std::string NSBundleZQRefresh::languageForPreferredLanguage(const std::string& language) {
  if (language.rfind("en", 0) == 0) return "en";
  if (language.rfind("zh", 0) == 0) return language.find("Hans") != std::string::npos ? "zh-Hans" : "zh-Hant";
  return "en";
}

std::string NSBundleZQRefresh::ZQ_localizedStringForKey(const std::string& key) { return ZQ_localizedStringForKey(key, ""); }

std::string NSBundleZQRefresh::ZQ_localizedStringForKey(const std::string& key, const std::string& value) {
  auto& c = cache();
  if (!c.language) {
    auto languages = ns::Bundle::preferredLanguages();
    std::string language = languageForPreferredLanguage(languages.empty() ? "" : languages.front());
    std::shared_ptr<ns::Bundle> found;
    if (auto bundle = ZQ_refreshBundle())
      if (auto path = bundle->pathForResource(language, "lproj")) found = ns::Bundle::bundleWithPath(*path);
    c.language = found;
  }
  std::string text = *c.language ? (*c.language)->localizedStringForKey(key, value) : (value.empty() ? key : value);
  return ns::Bundle::mainBundle()->localizedStringForKey(key, text);
}

void NSBundleZQRefresh::resetForTesting() { cache() = Cache(); }
