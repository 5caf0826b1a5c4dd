/*
 * Finds an image by name in a bundle, tries scale variants and file types in order, and caches
 * each decoded image under its bundle and name. The cache is a process-wide map guarded by one
 * mutex, and purgeNamedImages empties it.
 */
#include "platform/ui/ImageNamed.h"

#include <map>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {
std::mutex cacheMutex;
std::map<std::string, ImageRef>& cache() {
  // The map is allocated once and never destroyed.
  static auto* c = new std::map<std::string, ImageRef>;
  return *c;
}
}  // namespace

ImageRef imageNamed(const std::string& name, const std::shared_ptr<ns::Bundle>& bundleRef) {
  if (name.empty()) return nullptr;
  auto bundle = bundleRef ? bundleRef : ns::Bundle::mainBundle();
  if (!bundle) return nullptr;
  // The bundle path is part of the key, so the same name in two bundles is cached separately.
  std::string key = bundle->bundlePath() + "\n" + name;
  {
    std::lock_guard lock(cacheMutex);
    auto it = cache().find(key);
    if (it != cache().end()) return it->second;
  }
  std::string dir, base = name, ext;
  if (auto slash = base.rfind('/'); slash != std::string::npos) {
    dir = base.substr(0, slash);
    base = base.substr(slash + 1);
  }
  // "icons/close.png" splits into dir "icons", base "close" and ext "png". A leading dot, as in
  // ".hidden", is not taken as an extension.
  if (auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) {
    ext = base.substr(dot + 1);
    base = base.substr(0, dot);
  }
  // A name that already says its scale is taken as it is.
  int screen = static_cast<int>(Screen::mainScreen()->scale() + 0.5);
  std::vector<int> scales;
  if (screen >= 3) scales = {3, 2, 1};
  else if (screen == 2) scales = {2, 3, 1};
  else scales = {1, 2, 3};
  std::vector<std::string> types = ext.empty() ? std::vector<std::string>{"png", "jpg", "jpeg"} : std::vector<std::string>{ext};
  // "logo@2x" counts as scaled, and its digit gives the image scale 2. For such names only the
  // first pass runs.
  bool scaled = base.size() > 3 && base[base.size() - 3] == '@' && base.back() == 'x';
  for (int s : scales) {
    std::string file = scaled || s == 1 ? base : base + "@" + std::to_string(s) + "x";
    for (auto& t : types) {
      auto path = bundle->pathForResource(file, t, dir);
      if (!path) continue;
      auto data = ns::FileManager::defaultManager()->contentsAtPath(*path);
      if (!data) continue;
      double scale = scaled ? (base[base.size() - 2] - '0') : s;
      ImageRef image = Image::imageWithData(*data, scale);
      // Files that are missing or fail to decode are not cached, so the lookup is repeated on the
      // next ask.
      if (!image) continue;
      std::lock_guard lock(cacheMutex);
      cache()[key] = image;
      return image;
    }
    if (scaled) break;
  }
  return nullptr;
}

void purgeNamedImages() {
  std::lock_guard lock(cacheMutex);
  cache().clear();
}

}  // namespace ui
