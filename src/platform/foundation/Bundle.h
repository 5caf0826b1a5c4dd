// A bundle is a directory of resources with an optional Info.plist: the application itself (the
// main bundle, a directory the host or the test harness names), resource bundles inside it
// ("SResources.bundle"), and language folders ("en.lproj"). Resources are found by name, type and
// sub-directory, localised ones through the device's preferred languages; localised texts come
// from ".strings" tables.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/URL.h"

namespace ns {

inline constexpr const char* kCFBundleIdentifierKey = "CFBundleIdentifier";
inline constexpr const char* kCFBundleVersionKey = "CFBundleVersion";
inline constexpr const char* kCFBundleExecutableKey = "CFBundleExecutable";
inline constexpr const char* kCFBundleNameKey = "CFBundleName";
inline constexpr const char* kCFBundleDevelopmentRegionKey = "CFBundleDevelopmentRegion";
inline constexpr const char* kCFBundleInfoDictionaryVersionKey = "CFBundleInfoDictionaryVersion";

class Bundle : public objc::Object {
 public:
  // The application's bundle. Until setMainBundlePath, the directory of the running executable.
  static std::shared_ptr<Bundle> mainBundle();
  // Makes `path` the main bundle (the host at start, the test harness per test).
  static void setMainBundlePath(const std::string& path);
  // The bundle at a directory (one instance per path), or nullptr when it is not a directory.
  static std::shared_ptr<Bundle> bundleWithPath(const std::string& path);
  // Every class of this program lives in the main bundle.
  static std::shared_ptr<Bundle> bundleForClass(const std::string& className);

  const std::string& bundlePath() const { return path_; }
  // Resources sit at the top of the bundle directory.
  const std::string& resourcePath() const { return path_; }
  URLRef bundleURL() const;

  // Info.plist (XML or binary) read once; empty when missing or unreadable.
  Dictionary infoDictionary() const;
  // The Info.plist value, or its localised form from an InfoPlist.strings table.
  Value objectForInfoDictionaryKey(const std::string& key) const;
  // "CFBundleIdentifier", or "" when the bundle has none.
  std::string bundleIdentifier() const;

  // Finds "<name>.<type>" (type may be empty, or the name may carry the extension) in the
  // sub-directory, first among the bundle's unlocalised resources, then in the language folders
  // in preferred order, then "Base.lproj", then the development language's folder. Directories
  // are resources too (nested bundles). An empty name with a type finds the first resource of
  // that type by name order.
  std::optional<std::string> pathForResource(const std::string& name, const std::string& type,
                                             const std::string& directory = "") const;
  // Looks only in the unlocalised resources and in "<localization>.lproj".
  std::optional<std::string> pathForResource(const std::string& name, const std::string& type,
                                             const std::string& directory, const std::string& localization) const;
  URLRef URLForResource(const std::string& name, const std::string& extension,
                        const std::string& subdirectory = "") const;
  // Every resource with the extension in the sub-directory ("" or "." for the top), unlocalised
  // ones first, then those of the preferred language folder; in name order.
  std::vector<std::string> pathsForResourcesOfType(const std::string& type, const std::string& directory = "") const;

  // The text for key in the table (empty table: "Localizable"); when the table lacks it, value,
  // or the key itself when value is empty.
  std::string localizedStringForKey(const std::string& key, const std::string& value = "",
                                    const std::string& table = "") const;

  // Language folders present ("en", "zh-Hans", "Base"), in name order.
  std::vector<std::string> localizations() const;
  // The folders used for lookups, best first (without "Base").
  std::vector<std::string> preferredLocalizations() const;
  // "CFBundleDevelopmentRegion", or "en".
  std::string developmentLocalization() const;
  // The best matches for the preferences among the localizations (the platform's choice rule):
  // the first preference with any match gives its matches, most specific first ("zh-Hans-CN"
  // matches "zh-Hans-CN", "zh-Hans", "zh_CN", "zh"); no match gives the fallback if present.
  static std::vector<std::string> preferredLocalizationsFromArray(const std::vector<std::string>& localizations,
                                                                  const std::vector<std::string>& preferences,
                                                                  const std::string& fallback = "en");
  // The preferred languages: the user defaults' "AppleLanguages" (the device profile's list in
  // the global domain, unless the app set its own), or ["en"].
  static std::vector<std::string> preferredLanguages();

  std::string className() const override { return "NSBundle"; }
  std::string description() const override;

  explicit Bundle(std::string path);

 private:
  std::vector<std::string> searchFolders(const std::string& localization, bool withLocalizations) const;
  std::optional<std::string> find(const std::string& name, const std::string& type, const std::string& directory,
                                  const std::vector<std::string>& folders) const;
  std::optional<Dictionary> table(const std::string& path) const;

  std::string path_;
  mutable std::mutex mutex_;
  mutable std::optional<Dictionary> info_;
  mutable std::optional<std::vector<std::string>> localizations_;
  mutable std::map<std::string, std::optional<Dictionary>> tables_;
};

}  // namespace ns
