// UIColor(XTExtention): colours from hexadecimal values as designers write them. Components are
// worked out in single precision, so they match the values the screens were designed with.
#pragma once

#include <cstdint>

#include "platform/graphics/Color.h"

class UIColorXTExtention {
 public:
  // 0xAARRGGBB: alpha AA / 255, or opaque when AA is 0 (so 0xRRGGBB reads as opaque).
  static ui::ColorRef fromHexValue(std::uint32_t hex);
  // 0xRRGGBB with the given alpha (any higher bits are ignored).
  static ui::ColorRef fromHexValue(std::uint32_t hex, double alpha);
  // 0xRGB, opaque.
  static ui::ColorRef fromShortHexValue(std::uint32_t hex);
  // 0xRGB with the given alpha; each digit d gives d / 15.
  static ui::ColorRef fromShortHexValue(std::uint32_t hex, double alpha);
};
