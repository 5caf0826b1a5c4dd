// The fixture libraries' entry points and small helpers shared by the loader tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dyld/Image.h"
#include "platform/dyld/SymbolSlots.h"

extern "C" {
int dyldFixtureTarget(void);
int dyldFixtureLazyOnly(void);
int dyldFixtureAddressed(void);
int dyldFixtureLazyCall(void);
int dyldFixtureLazyCallLazyOnly(void);
void* dyldFixtureLazyAddress(void);
int dyldFixtureNowCall(void);
void* dyldFixtureNowAddress(void);
}

namespace dyldtest {

inline std::string baseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The loaded image whose file name is `file`, if any.
inline std::optional<dyld::Image> imageNamed(std::string_view file) {
  for (auto& image : dyld::loadedImages())
    if (baseName(image.name) == file) return image;
  return std::nullopt;
}

inline std::optional<dyld::SymbolSlot> slotNamed(const dyld::ImageSymbols& symbols, dyld::SlotKind kind,
                                                 std::string_view name) {
  std::optional<dyld::SymbolSlot> found;
  symbols.forEachSlot(kind, [&](const dyld::SymbolSlot& slot) {
    if (slot.name == name && !found) found = slot;
  });
  return found;
}

// The permissions column of /proc/self/maps ("r--p") for the mapping holding `address`.
std::string protectionAt(const void* address);

}  // namespace dyldtest
