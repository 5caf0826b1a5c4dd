/*
 * Stores appearance-proxy colours in one process-wide map keyed by (view class, container class,
 * key). The map is guarded by a mutex and is never freed.
 */
#include "ui/hud/HudAppearance.h"

#include <map>
#include <mutex>
#include <tuple>

namespace {
using Key = std::tuple<std::string, std::string, std::string>;
std::mutex proxiesMutex;
std::map<Key, ui::ColorRef>& proxies() {
  static auto* table = new std::map<Key, ui::ColorRef>;
  return *table;
}
}  // namespace

void HudAppearance::setColor(const std::string& viewClass, const std::string& containerClass, const std::string& key,
                             const ui::ColorRef& color) {
  std::lock_guard lock(proxiesMutex);
  Key k{viewClass, containerClass, key};
  // A null colour erases the entry, so color() afterwards returns nullptr, exactly as if the value
  // had never been set.
  if (color) proxies()[k] = color;
  else proxies().erase(k);
}

ui::ColorRef HudAppearance::color(const std::string& viewClass, const std::string& containerClass,
                                  const std::string& key) {
  std::lock_guard lock(proxiesMutex);
  auto it = proxies().find(Key{viewClass, containerClass, key});
  return it == proxies().end() ? nullptr : it->second;
}

void HudAppearance::reset() {
  std::lock_guard lock(proxiesMutex);
  proxies().clear();
}
