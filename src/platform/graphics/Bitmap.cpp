/*
 * Maps a bitmap-info word to the byte offsets of alpha, red, green and blue in a 32-bit pixel, and
 * converts pixel blocks between two such layouts. pixelLayoutFor is the gate: convertPixels
 * refuses unless both layouts pass it. For each row, conversion does one of three things. It
 * copies plainly when the bytes already mean the same thing, reshuffles bytes between
 * straight-alpha layouts, or goes through premultiplied ARGB values.
 */
#include "platform/graphics/Bitmap.h"

#include <cstring>

namespace cg {

bool pixelLayoutFor(BitmapInfo info, PixelLayout* layout) {
  std::uint32_t alpha = alphaInfoOf(info);
  std::uint32_t order = byteOrderOf(info);
  if (info & ~(kCGBitmapAlphaInfoMask | kCGBitmapByteOrderMask)) return false;  // float components
  if (alpha < 1 || alpha > 6) return false;
  if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big &&
      order != kCGBitmapByteOrder32Little)
    return false;
  // Example for 0x2002 (32-bit little, premultiplied first): alpha first puts a r g b at 0 1 2 3,
  // and the little-endian flip turns that into 3 2 1 0, so memory reads B G R A.
  bool alphaFirst = alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaFirst ||
                    alpha == kCGImageAlphaNoneSkipFirst;
  // Big-endian (and default) order: the components stand in memory in the order named.
  int pos[4];  // a r g b in word order
  if (alphaFirst) {
    pos[0] = 0, pos[1] = 1, pos[2] = 2, pos[3] = 3;
  } else {
    // Alpha last: r g b sit at 0 1 2, and alpha or padding sits at 3.
    pos[0] = 3, pos[1] = 0, pos[2] = 1, pos[3] = 2;
  }
  if (order == kCGBitmapByteOrder32Little) {
    for (int& p : pos) p = 3 - p;
  }
  PixelLayout l;
  l.a = pos[0], l.r = pos[1], l.g = pos[2], l.b = pos[3];
  l.hasAlpha = alphaInfoHasAlpha(alpha);
  l.premultiplied = alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaPremultipliedLast;
  if (layout) *layout = l;
  return true;
}

bool convertPixels(const std::uint8_t* src, std::size_t srcRowBytes, BitmapInfo srcInfo, std::uint8_t* dst,
                   std::size_t dstRowBytes, BitmapInfo dstInfo, std::size_t width, std::size_t height) {
  PixelLayout s, d;
  if (!pixelLayoutFor(srcInfo, &s) || !pixelLayoutFor(dstInfo, &d)) return false;
  // A difference in premultiplication only matters when the layouts carry alpha; two opaque
  // layouts with matching offsets are copied as is.
  const bool sameBytes = s.a == d.a && s.r == d.r && s.g == d.g && s.b == d.b &&
                         s.hasAlpha == d.hasAlpha && (s.premultiplied == d.premultiplied || !s.hasAlpha);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* sp = src + y * srcRowBytes;
    std::uint8_t* dp = dst + y * dstRowBytes;
    if (sameBytes) {
      // Source and destination may be one buffer: memmove allows the overlap, and identical
      // pointers skip the copy.
      if (sp != dp) std::memmove(dp, sp, width * 4);
      // The padding byte is forced to 255 even on a plain copy, so an opaque destination never
      // keeps stray bytes there.
      if (!d.hasAlpha)
        for (std::size_t x = 0; x < width; ++x) dp[x * 4 + d.a] = 255;
      continue;
    }
    if (s.hasAlpha && d.hasAlpha && !s.premultiplied && !d.premultiplied) {
      // Straight to straight: only the order changes.
      for (std::size_t x = 0; x < width; ++x, sp += 4, dp += 4) {
        std::uint8_t out[4];
        out[d.a] = sp[s.a], out[d.r] = sp[s.r], out[d.g] = sp[s.g], out[d.b] = sp[s.b];
        std::memcpy(dp, out, 4);
      }
      continue;
    }
    for (std::size_t x = 0; x < width; ++x, sp += 4, dp += 4) {
      // An opaque source's padding byte is ignored, and alpha is taken as 255.
      std::uint32_t a = s.hasAlpha ? sp[s.a] : 255;
      std::uint32_t r = sp[s.r], g = sp[s.g], b = sp[s.b];
      if (s.hasAlpha && !s.premultiplied) {
        r = premultiplyComponent(r, a);
        g = premultiplyComponent(g, a);
        b = premultiplyComponent(b, a);
      }
      // Now premultiplied (a, r, g, b).
      if (!d.hasAlpha) {
        std::uint8_t out[4];
        out[d.a] = 255, out[d.r] = r, out[d.g] = g, out[d.b] = b;
        std::memcpy(dp, out, 4);
        continue;
      }
      // Unpremultiplying loses precision at low alpha: r 10 at a 20 gives (10*255 + 10) / 20 =
      // 128.
      if (!d.premultiplied) {
        r = unpremultiplyComponent(r, a);
        g = unpremultiplyComponent(g, a);
        b = unpremultiplyComponent(b, a);
      }
      std::uint8_t out[4];
      out[d.a] = a, out[d.r] = r, out[d.g] = g, out[d.b] = b;
      std::memcpy(dp, out, 4);
    }
  }
  return true;
}

void unpremultiplyPixels(std::uint8_t* data, std::size_t rowBytes, std::size_t width, std::size_t height,
                         int alphaOffset) {
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* p = data + y * rowBytes;
    for (std::size_t x = 0; x < width; ++x, p += 4) {
      std::uint32_t a = p[alphaOffset];
      // Pixels at alpha 255 would come out unchanged, so they are skipped; alpha 0 makes every
      // colour byte 0 through unpremultiplyComponent.
      if (a == 255) continue;
      for (int i = 0; i < 4; ++i)
        if (i != alphaOffset) p[i] = unpremultiplyComponent(p[i], a);
    }
  }
}

}  // namespace cg
