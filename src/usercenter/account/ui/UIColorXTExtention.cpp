/*
 * Builds colours from packed hex integers, reading 8-bit channels from 0xAARRGGBB or 4-bit
 * channels from 0xRGB.
 */
#include "usercenter/account/ui/UIColorXTExtention.h"

ui::ColorRef UIColorXTExtention::fromHexValue(std::uint32_t hex) {
  const std::uint32_t aa = (hex >> 24) & 0xFF;
  // An alpha byte of 0 means opaque, so a fully transparent colour cannot be given this way.
  // Example: 0x80FF0000 gives red at alpha 128/255 ≈ 0.502.
  const float alpha = aa != 0 ? static_cast<float>(aa) / 255.0f : 1.0f;
  return fromHexValue(hex, alpha);
}

ui::ColorRef UIColorXTExtention::fromHexValue(std::uint32_t hex, double alpha) {
  const float red = static_cast<float>((hex >> 16) & 0xFF) / 255.0f;
  const float green = static_cast<float>((hex >> 8) & 0xFF) / 255.0f;
  const float blue = static_cast<float>(hex & 0xFF) / 255.0f;
  return ui::Color::colorWithRed(red, green, blue, alpha);
}

ui::ColorRef UIColorXTExtention::fromShortHexValue(std::uint32_t hex) { return fromShortHexValue(hex, 1.0); }

ui::ColorRef UIColorXTExtention::fromShortHexValue(std::uint32_t hex, double alpha) {
  // Each 4-bit digit is divided by 15. Example: 0xF08 gives red 1, green 0 and blue 8/15 ≈ 0.533.
  const float red = static_cast<float>((hex >> 8) & 0xF) / 15.0f;
  const float green = static_cast<float>((hex >> 4) & 0xF) / 15.0f;
  const float blue = static_cast<float>(hex & 0xF) / 15.0f;
  return ui::Color::colorWithRed(red, green, blue, alpha);
}
