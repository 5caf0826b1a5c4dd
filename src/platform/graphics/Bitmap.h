// Bitmap layouts: how four 8-bit components of a 32-bit pixel sit in memory (alpha position,
// premultiplication, byte order), and conversion between layouts. The host is little-endian, so
// "32-bit little, premultiplied alpha first" (0x2002) is B G R A in memory: the drawing engine's
// own ARGB32 format, which every conversion goes through.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cg {

using BitmapInfo = std::uint32_t;

enum ImageAlphaInfo : std::uint32_t {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast = 1,
  kCGImageAlphaPremultipliedFirst = 2,
  kCGImageAlphaLast = 3,
  kCGImageAlphaFirst = 4,
  kCGImageAlphaNoneSkipLast = 5,
  kCGImageAlphaNoneSkipFirst = 6,
  kCGImageAlphaOnly = 7,
};

inline constexpr BitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
inline constexpr BitmapInfo kCGBitmapByteOrderMask = 0x7000;
inline constexpr BitmapInfo kCGBitmapByteOrderDefault = 0;
inline constexpr BitmapInfo kCGBitmapByteOrder16Little = 0x1000;
inline constexpr BitmapInfo kCGBitmapByteOrder32Little = 0x2000;
inline constexpr BitmapInfo kCGBitmapByteOrder16Big = 0x3000;
inline constexpr BitmapInfo kCGBitmapByteOrder32Big = 0x4000;
inline constexpr BitmapInfo kCGBitmapByteOrder32Host = kCGBitmapByteOrder32Little;

// The two layouts images and canvases use: with alpha (8194) and opaque (8198).
inline constexpr BitmapInfo kBitmapPremultipliedFirstHost =
    kCGBitmapByteOrder32Host | kCGImageAlphaPremultipliedFirst;
inline constexpr BitmapInfo kBitmapSkipFirstHost = kCGBitmapByteOrder32Host | kCGImageAlphaNoneSkipFirst;

inline std::uint32_t alphaInfoOf(BitmapInfo info) { return info & kCGBitmapAlphaInfoMask; }
inline std::uint32_t byteOrderOf(BitmapInfo info) { return info & kCGBitmapByteOrderMask; }
// Alpha infos 1..4 carry alpha.
inline bool alphaInfoHasAlpha(std::uint32_t alphaInfo) { return alphaInfo >= 1 && alphaInfo <= 4; }

// Where each component of a 32-bit pixel sits in memory.
struct PixelLayout {
  int a = 0, r = 1, g = 2, b = 3;  // byte offsets within the pixel
  bool hasAlpha = true;            // false: the alpha byte is padding (treated as 255)
  bool premultiplied = true;
};

// False for layouts other than four 8-bit components in 32 bits with alpha info 1..6 and a byte
// order of default, 32-bit big or 32-bit little.
bool pixelLayoutFor(BitmapInfo info, PixelLayout* layout);
inline bool isNativeLayout(BitmapInfo info) {
  return info == kBitmapPremultipliedFirstHost || info == kBitmapSkipFirstHost;
}

// Converts a w x h block between layouts (both must be supported; see pixelLayoutFor).
// Writing an opaque layout from a source with alpha keeps the premultiplied colour (what drawing
// over a cleared opaque bitmap gives) and sets the padding byte to 255.
bool convertPixels(const std::uint8_t* src, std::size_t srcRowBytes, BitmapInfo srcInfo, std::uint8_t* dst,
                   std::size_t dstRowBytes, BitmapInfo dstInfo, std::size_t width, std::size_t height);

// Premultiplied <-> straight alpha of one 8-bit component.
inline std::uint8_t premultiplyComponent(std::uint32_t c, std::uint32_t a) {
  std::uint32_t t = c * a + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}
inline std::uint8_t unpremultiplyComponent(std::uint32_t c, std::uint32_t a) {
  if (a == 0) return 0;
  std::uint32_t v = (c * 255 + a / 2) / a;
  return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// In-place unpremultiplication of 32-bit pixels whose alpha byte is at `alphaOffset`.
void unpremultiplyPixels(std::uint8_t* data, std::size_t rowBytes, std::size_t width, std::size_t height,
                         int alphaOffset);

}  // namespace cg
