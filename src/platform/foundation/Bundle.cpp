/*
 * Models an app bundle directory and looks up its resources and localized strings. A process-wide
 * registry hands out one shared Bundle per path, plus a main bundle. Each Bundle reads its
 * Info.plist, its list of .lproj folders and its parsed .strings tables once, and caches them
 * under its own mutex. Lookups run through searchFolders, which orders the root, the preferred
 * localizations' folders, Base and the development localization, and then find, which returns the
 * first match in that order. Preferred localizations come from matching the language tags
 * (language, script, region) of the user's languages against the bundle's folder names.
 */
#include "platform/foundation/Bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/StringsTable.h"
#include "platform/foundation/UserDefaults.h"

namespace ns {

namespace {

// byPath holds weak references, so a Bundle lives only while some caller keeps it; main is held
// strongly.
struct Registry {
  std::mutex mutex;
  std::string mainPath;
  std::shared_ptr<Bundle> main;
  std::map<std::string, std::weak_ptr<Bundle>> byPath;
};

Registry& registry() {
  // Allocated and never freed, so lookups during static destruction still find it.
  static auto* r = new Registry;
  return *r;
}

std::string executableDirectory() {
  char buf[4096];
  // readlink writes no terminating zero, so n gives the length; on failure the current directory
  // stands in.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  return stringByDeletingLastPathComponent(std::string(buf, static_cast<std::size_t>(n)));
}

std::string normalized(const std::string& path) { return stringByAppendingPathComponent(path, ""); }

bool exists(const std::string& path, bool* isDir = nullptr) {
  return FileManager::defaultManager()->fileExistsAtPath(path, isDir);
}

// ---- language tags

struct Tag {
  // Lower-cased subtags, each empty when absent.
  std::string language, script, region;
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Tag parseTag(const std::string& text) {
  // Never destroyed: read by any thread until the process's last moment.
  static const std::map<std::string, std::string>& legacy = *new std::map<std::string, std::string>{
      {"english", "en"}, {"japanese", "ja"}, {"french", "fr"},  {"german", "de"},
      {"spanish", "es"}, {"italian", "it"},  {"dutch", "nl"},   {"korean", "ko"},
      {"chinese", "zh"}, {"thai", "th"},     {"russian", "ru"}, {"portuguese", "pt"},
  };
  std::string t = text;
  // "_" and "-" both separate subtags, so "zh_TW" and "zh-TW" parse alike.
  std::replace(t.begin(), t.end(), '_', '-');
  std::vector<std::string> parts;
  std::size_t i = 0;
  // The <= takes the part after the last separator; empty parts, as in "en--US", are skipped by j
  // > i.
  while (i <= t.size()) {
    std::size_t j = t.find('-', i);
    if (j == std::string::npos) j = t.size();
    if (j > i) parts.push_back(lower(t.substr(i, j - i)));
    i = j + 1;
  }
  Tag tag;
  if (parts.empty()) return tag;
  tag.language = parts[0];
  if (auto it = legacy.find(tag.language); it != legacy.end()) tag.language = it->second;
  // The first four-letter subtag is the script and the first two- or three-letter one is the
  // region; others are ignored: "zh-Hant-TW" gives zh, hant, tw.
  for (std::size_t k = 1; k < parts.size(); ++k) {
    if (parts[k].size() == 4 && tag.script.empty())
      tag.script = parts[k];
    else if ((parts[k].size() == 2 || parts[k].size() == 3) && tag.region.empty())
      tag.region = parts[k];
  }
  // Chinese is written in two scripts; a region alone implies one.
  if (tag.language == "zh" && tag.script.empty()) {
    // "zh-TW" gets hant, and "zh" or "zh-CN" gets hans, so a Chinese tag always carries a script
    // when matched.
    tag.script = (tag.region == "tw" || tag.region == "hk" || tag.region == "mo") ? "hant" : "hans";
  }
  return tag;
}

// How closely a localization serves a preference: 0 exact, 1 same language and script without
// region, 2 same language and script, any region; -1 not at all.
int matchLevel(const Tag& pref, const Tag& loc) {
  // Scripts conflict only when both are present. "en-US" against "en" is 1, "en" against "en-GB"
  // is 2, and "zh-HK" (hant) against "zh-Hant" is 1.
  if (pref.language.empty() || pref.language != loc.language) return -1;
  if (!pref.script.empty() && !loc.script.empty() && pref.script != loc.script) return -1;
  if (pref.script == loc.script && pref.region == loc.region) return 0;
  if (loc.region.empty()) return 1;
  return 2;
}

}  // namespace

// ---- registry

std::shared_ptr<Bundle> Bundle::mainBundle() {
  std::string path;
  {
    std::lock_guard lock(registry().mutex);
    if (registry().main) return registry().main;
    // Without setMainBundlePath, the main bundle is the executable's directory.
    path = registry().mainPath.empty() ? executableDirectory() : registry().mainPath;
  }
  // Built outside the lock; the second check after relocking makes racing callers all return the
  // first bundle stored.
  auto b = std::make_shared<Bundle>(normalized(path));
  std::lock_guard lock(registry().mutex);
  if (!registry().main) {
    registry().main = b;
    registry().byPath[b->bundlePath()] = b;
  }
  return registry().main;
}

// Replaces the main bundle outright; callers still holding the old one keep it.
void Bundle::setMainBundlePath(const std::string& path) {
  auto b = std::make_shared<Bundle>(normalized(path));
  std::lock_guard lock(registry().mutex);
  registry().mainPath = b->bundlePath();
  registry().main = b;
  registry().byPath[b->bundlePath()] = b;
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::string& path) {
  bool isDir = false;
  // Only an existing directory gives a bundle; anything else gives nullptr.
  if (path.empty() || !exists(path, &isDir) || !isDir) return nullptr;
  std::string key = normalized(path);
  std::lock_guard lock(registry().mutex);
  // operator[] inserts an empty entry for a new path, and lock() on it gives null.
  if (auto b = registry().byPath[key].lock()) return b;
  auto b = std::make_shared<Bundle>(key);
  // Dead entries are pruned on each creation, so the paths of released bundles do not pile up.
  std::erase_if(registry().byPath, [](const auto& entry) { return entry.second.expired(); });
  registry().byPath[key] = b;
  return b;
}

std::shared_ptr<Bundle> Bundle::bundleForClass(const std::string&) { return mainBundle(); }

Bundle::Bundle(std::string path) : path_(std::move(path)) {}

URLRef Bundle::bundleURL() const { return URL::fileURLWithPath(path_, true); }

std::string Bundle::description() const { return format("NSBundle <%@> (loaded)", path_); }

// ---- Info.plist

Dictionary Bundle::infoDictionary() const {
  std::lock_guard lock(mutex_);
  // A missing or unreadable Info.plist leaves an empty dictionary cached, so the file is read at
  // most once.
  if (!info_) {
    std::string file = path_ + "/Info.plist";
    info_ = Dictionary().copy();
    if (exists(file)) {
      ErrorRef error;
      Value v = PropertyListSerialization::readFromFile(file, NSPropertyListImmutable, nullptr, &error);
      if (auto d = v.dictionary())
        info_ = *d;
      else
        ns::Log("NSBundle: unreadable %@: %@", file, error ? error->localizedDescription() : std::string());
    }
  }
  return *info_;
}

Value Bundle::objectForInfoDictionaryKey(const std::string& key) const {
  // A value from InfoPlist.strings, found through the localization search, wins over the
  // Info.plist one.
  if (auto path = find("InfoPlist", "strings", "", searchFolders("", true))) {
    if (auto t = table(*path)) {
      Value v = (*t)[key.c_str()];
      if (!v.isNil()) return v;
    }
  }
  return infoDictionary()[key.c_str()];
}

std::string Bundle::bundleIdentifier() const { return infoDictionary()[kCFBundleIdentifierKey].str(); }

// ---- localizations

std::vector<std::string> Bundle::localizations() const {
  std::lock_guard lock(mutex_);
  // Computed once, so .lproj folders added later are not seen. Names are kept without ".lproj".
  if (!localizations_) {
    std::vector<std::string> out;
    if (auto names = FileManager::defaultManager()->contentsOfDirectoryAtPath(path_)) {
      for (auto& n : *names) {
        const std::string& s = n.str();
        bool isDir = false;
        if (pathExtension(s) == "lproj" && exists(path_ + "/" + s, &isDir) && isDir)
          out.push_back(stringByDeletingPathExtension(s));
      }
    }
    localizations_ = out;
  }
  return *localizations_;
}

std::string Bundle::developmentLocalization() const {
  std::string dev = infoDictionary()[kCFBundleDevelopmentRegionKey].str();
  return dev.empty() ? "en" : dev;
}

std::vector<std::string> Bundle::preferredLanguages() {
  std::vector<std::string> out;
  // The app's own defaults may override the device's list, as on the phone; before a sandbox
  // exists there are no app defaults to read (and no reason to create a container for them).
  if (Sandbox::isConfigured()) {
    if (auto a = UserDefaults::standardUserDefaults()->stringArrayForKey("AppleLanguages")) out = *a;
  } else if (auto a = UserDefaults::globalDomain()["AppleLanguages"].array()) {
    // Without a sandbox the global domain's list is read, and entries that are not text are
    // skipped.
    for (auto& l : *a)
      if (l.string()) out.push_back(*l.string());
  }
  // Never empty: "en" when no list is set.
  if (out.empty()) out.push_back("en");
  return out;
}

std::vector<std::string> Bundle::preferredLocalizationsFromArray(const std::vector<std::string>& localizations,
                                                                 const std::vector<std::string>& preferences,
                                                                 const std::string& fallback) {
  std::vector<std::string> candidates;
  // Base is left out of matching; searchFolders adds it on its own.
  for (auto& l : localizations)
    if (l != "Base") candidates.push_back(l);
  // The first preference with any match decides. Its matches are sorted by level, stably, so equal
  // levels keep the input order: with preferences "fr-CA", "en" and folders en, fr, fr-CA, the
  // result is fr-CA, fr.
  for (auto& pref : preferences) {
    Tag p = parseTag(pref);
    std::vector<std::pair<int, std::string>> matches;
    for (auto& l : candidates) {
      int level = matchLevel(p, parseTag(l));
      if (level >= 0) matches.emplace_back(level, l);
    }
    if (!matches.empty()) {
      std::stable_sort(matches.begin(), matches.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<std::string> out;
      for (auto& m : matches) out.push_back(m.second);
      return out;
    }
  }
  // When no preference matched, this returns the fallback as written, then any candidate of its
  // language, then the first candidate, and otherwise nothing.
  if (std::find(candidates.begin(), candidates.end(), fallback) != candidates.end()) return {fallback};
  // A development language written another way ("English" for "en").
  Tag f = parseTag(fallback);
  for (auto& l : candidates)
    if (matchLevel(f, parseTag(l)) >= 0) return {l};
  if (!candidates.empty()) return {candidates.front()};
  return {};
}

std::vector<std::string> Bundle::preferredLocalizations() const {
  std::vector<std::string> sorted = localizations();
  // Sorted so that equal matches come in name order, not in directory listing order.
  std::sort(sorted.begin(), sorted.end());
  return preferredLocalizationsFromArray(sorted, preferredLanguages(), developmentLocalization());
}

std::vector<std::string> Bundle::searchFolders(const std::string& localization, bool withLocalizations) const {
  // The bundle root is searched first in every case.
  std::vector<std::string> folders = {""};
  auto add = [&](const std::string& loc) {
    std::string f = loc + ".lproj";
    // Each folder is added at most once, and only if it exists as a directory.
    if (std::find(folders.begin(), folders.end(), f) != folders.end()) return;
    bool isDir = false;
    if (exists(path_ + "/" + f, &isDir) && isDir) folders.push_back(f);
  };
  // An explicit localization searches only the root and that one folder.
  if (!localization.empty()) {
    add(localization);
    return folders;
  }
  if (!withLocalizations) return folders;
  auto locs = localizations();
  if (locs.empty()) return folders;
  // After the root, the order is the preferred localizations, then Base, then the development
  // localization.
  for (auto& l : preferredLocalizations()) add(l);
  add("Base");
  std::string dev = developmentLocalization();
  add(dev);
  // The development language may be named differently from its folder ("English").
  Tag devTag = parseTag(dev);
  for (auto& l : locs)
    if (l != "Base" && matchLevel(devTag, parseTag(l)) == 0) add(l);
  return folders;
}

// ---- resources

std::optional<std::string> Bundle::find(const std::string& name, const std::string& type, const std::string& directory,
                                        const std::vector<std::string>& folders) const {
  std::string ext = type;
  // ".png" and "png" name the same type.
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  // A name or a type is needed.
  if (name.empty() && ext.empty()) return std::nullopt;
  for (auto& f : folders) {
    std::string base = path_;
    if (!f.empty()) base += "/" + f;
    if (!directory.empty() && directory != ".") base = stringByAppendingPathComponent(base, directory);
    // With no name, the result is the first file with the type in the folder's listing order.
    if (name.empty()) {
      if (auto names = FileManager::defaultManager()->contentsOfDirectoryAtPath(base)) {
        for (auto& n : *names)
          if (pathExtension(n.str()) == ext) return base + "/" + n.str();
      }
      continue;
    }
    std::string file = ext.empty() ? name : name + "." + ext;
    std::string candidate = stringByAppendingPathComponent(base, file);
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                   const std::string& directory) const {
  return find(name, type, directory, searchFolders("", true));
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                   const std::string& directory, const std::string& localization) const {
  if (localization.empty()) return pathForResource(name, type, directory);
  return find(name, type, directory, searchFolders(localization, true));
}

URLRef Bundle::URLForResource(const std::string& name, const std::string& extension,
                              const std::string& subdirectory) const {
  auto path = pathForResource(name, extension, subdirectory);
  if (!path) return nullptr;
  bool isDir = false;
  // The check only decides whether the URL is marked as a directory; the file was already found
  // just above.
  exists(*path, &isDir);
  return URL::fileURLWithPath(*path, isDir);
}

std::vector<std::string> Bundle::pathsForResourcesOfType(const std::string& type, const std::string& directory) const {
  std::string ext = type;
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  // Only the root and the first preferred localization's folder are searched, not Base or the
  // development folder. An empty type takes every entry.
  std::vector<std::string> folders = {""};
  auto preferred = preferredLocalizations();
  if (!preferred.empty()) folders.push_back(preferred.front() + ".lproj");
  std::vector<std::string> out;
  for (auto& f : folders) {
    std::string base = path_;
    if (!f.empty()) base += "/" + f;
    if (!directory.empty() && directory != ".") base = stringByAppendingPathComponent(base, directory);
    auto names = FileManager::defaultManager()->contentsOfDirectoryAtPath(base);
    if (!names) continue;
    for (auto& n : *names) {
      const std::string& s = n.str();
      if (ext.empty() || pathExtension(s) == ext) out.push_back(base + "/" + s);
    }
  }
  return out;
}

// ---- strings

std::optional<Dictionary> Bundle::table(const std::string& path) const {
  {
    std::lock_guard lock(mutex_);
    auto it = tables_.find(path);
    if (it != tables_.end()) return it->second;
  }
  // The file is read and parsed outside the lock; a table that is missing or fails to parse is
  // cached as nullopt and not tried again.
  std::optional<Dictionary> parsed;
  if (auto bytes = FileManager::defaultManager()->contentsAtPath(path)) {
    ErrorRef error;
    parsed = StringsTable::parse(*bytes, &error);
    if (!parsed) {
      ns::Log("NSBundle: cannot read strings table %@: %@", path,
              error ? error->userInfo()[NSDebugDescriptionErrorKey].str(error->localizedDescription())
                    : std::string());
    }
  }
  std::lock_guard lock(mutex_);
  tables_[path] = parsed;
  return parsed;
}

std::string Bundle::localizedStringForKey(const std::string& key, const std::string& value,
                                          const std::string& table) const {
  // An empty table name means Localizable.
  std::string name = table.empty() ? "Localizable" : table;
  if (auto path = find(name, "strings", "", searchFolders("", true))) {
    if (auto t = this->table(*path)) {
      Value v = (*t)[key.c_str()];
      // Only a text value counts; any other entry falls back like a missing key.
      if (auto s = v.string()) return *s;
    }
  }
  // Returns the default value, or the key itself when no default is given.
  return value.empty() ? key : value;
}

}  // namespace ns
