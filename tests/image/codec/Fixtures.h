// Test images and encoded fixtures for the codec tests: patterns, flat-colour frames, pixel
// comparisons, and animated PNG files built chunk by chunk with chosen frame controls.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/codec/ZQPNGInfo.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"

namespace fixtures {

// Packs one pixel as 0xAARRGGBB: alpha goes into the top byte as given, and each colour byte is
// first premultiplied by alpha through cg::premultiplyComponent.
inline std::uint32_t premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return (std::uint32_t(a) << 24) | (std::uint32_t(cg::premultiplyComponent(r, a)) << 16) |
         (std::uint32_t(cg::premultiplyComponent(g, a)) << 8) | cg::premultiplyComponent(b, a);
}

// Pixels as 0xAARRGGBB premultiplied words, row-major from the top.
inline std::vector<std::uint32_t> words(const cg::ImageRef& img) {
  // The pixels are copied out as premultiplied-first host words, so each group of four bytes is
  // one 0xAARRGGBB value, and the whole buffer is copied in a single block.
  ns::Bytes p = img->copyPixels(cg::kBitmapPremultipliedFirstHost);
  std::vector<std::uint32_t> w(img->width() * img->height());
  std::memcpy(w.data(), p.data(), p.size());
  return w;
}

inline cg::ImageRef fromWords(std::size_t w, std::size_t h, const std::vector<std::uint32_t>& px,
                              cg::BitmapInfo info = cg::kBitmapPremultipliedFirstHost) {
  // Four bytes per word, copied as they sit in memory, so the words' host byte order matches the
  // default kBitmapPremultipliedFirstHost layout.
  ns::Bytes b(px.size() * 4);
  std::memcpy(b.data(), px.data(), b.size());
  return cg::makeImage(w, h, info, std::move(b));
}

inline cg::ImageRef solid(std::size_t w, std::size_t h, std::uint32_t word) {
  return fromWords(w, h, std::vector<std::uint32_t>(w * h, word));
}

// A smooth pattern, optionally with varying alpha.
inline cg::ImageRef pattern(std::size_t w, std::size_t h, bool alpha, unsigned seed = 0) {
  std::vector<std::uint32_t> px(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // With alpha, the value stays in 55..254, because the remainder is 0..199 and 55 is added.
      // For example, x=1, y=0, seed=0 gives 55+13=68.
      std::uint8_t a = alpha ? std::uint8_t(55 + (x * 13 + y * 7 + seed * 31) % 200) : 255;
      // Red ramps from 0 at the left edge to 255 at the right, and green does the same from top to
      // bottom. The divisor falls back to 1 for a one-pixel side, so it is never zero. For
      // example, with w=4 and x=3, red is 3*255/3=255. Blue wraps through the uint8_t cast.
      px[y * w + x] = premultiplied(std::uint8_t(x * 255 / (w > 1 ? w - 1 : 1)), std::uint8_t(y * 255 / (h > 1 ? h - 1 : 1)),
                                    std::uint8_t((x + y + seed * 40) * 5), a);
    }
  // Without alpha, the skip-first layout means the alpha byte is not read as alpha.
  return fromWords(w, h, px, alpha ? cg::kBitmapPremultipliedFirstHost : cg::kBitmapSkipFirstHost);
}

inline int maxDiff(const cg::ImageRef& a, const cg::ImageRef& b) {
  // 999 is larger than any byte difference (at most 255), so a missing image or a size mismatch
  // always compares as far apart.
  if (!a || !b || a->width() != b->width() || a->height() != b->height()) return 999;
  ns::Bytes pa = a->copyPixels(cg::kBitmapPremultipliedFirstHost), pb = b->copyPixels(cg::kBitmapPremultipliedFirstHost);
  int d = 0;
  // The largest absolute difference over every byte, so alpha and all three colours count alike.
  for (std::size_t i = 0; i < pa.size(); ++i) d = std::max(d, std::abs(int(pa[i]) - int(pb[i])));
  return d;
}

inline cg::DataRef encode(const char* type, const std::vector<cg::ImageRef>& images,
                          const ns::Dictionary& container = ns::Dictionary(), const std::vector<double>& delays = {},
                          bool rgba = false) {
  // Returns nullptr when no destination can be created or when finalize fails.
  auto dest = io::ImageDestination::createWithData(type, images.size());
  if (!dest) return nullptr;
  dest->setProperties(container);
  for (std::size_t i = 0; i < images.size(); ++i) {
    ns::Dictionary props, gif;
    // Every frame is written at quality 1.0. Only the first delays.size() frames get a GIF delay,
    // nested inside a GIF dictionary.
    props.setObject(ns::Value(1.0), io::kCGImageDestinationLossyCompressionQuality);
    if (rgba) props.setObject(ns::Value(true), io::kImageDestinationPNGAlwaysRGBA);
    if (i < delays.size()) {
      gif.setObject(ns::Value(delays[i]), io::kCGImagePropertyGIFDelayTime);
      props.setObject(ns::Value(gif), io::kCGImagePropertyGIFDictionary);
    }
    dest->addImage(images[i], props);
  }
  if (!dest->finalize()) return nullptr;
  return cg::makeData(dest->data());
}

inline ns::Dictionary gifLoop(int loop) {
  ns::Dictionary gif, props;
  gif.setObject(ns::Value(loop), io::kCGImagePropertyGIFLoopCount);
  props.setObject(ns::Value(gif), io::kCGImagePropertyGIFDictionary);
  return props;
}

// Appends v in big-endian order, the byte order PNG uses for lengths and numbers; be32 below reads
// it back.
inline void putBE32(ns::Bytes& o, std::uint32_t v) {
  o.push_back(std::uint8_t(v >> 24)), o.push_back(std::uint8_t(v >> 16)), o.push_back(std::uint8_t(v >> 8)),
      o.push_back(std::uint8_t(v));
}
inline std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Writes one PNG chunk: the length counts the body only, then the 4-byte type and the body follow,
// and the CRC covers type plus body. An empty IEND, for example, is 12 bytes.
inline void chunk(ns::Bytes& out, const char* type, const ns::Bytes& body) {
  putBE32(out, std::uint32_t(body.size()));
  ns::Bytes tb(type, type + 4);
  tb.insert(tb.end(), body.begin(), body.end());
  out.insert(out.end(), tb.begin(), tb.end());
  putBE32(out, std::uint32_t(crc32(0, tb.data(), uInt(tb.size()))));
}

// One frame of a hand-built animated PNG.
struct APNGFrame {
  // The image's own width and height go into this frame's fcTL, with x and y as its offset on the
  // canvas.
  cg::ImageRef image;  // its own size
  std::uint32_t x = 0, y = 0;
  // The delay is delayNum/delayDen seconds, 1/10 by default. The dispose and blend bytes are
  // written unchanged.
  std::uint16_t delayNum = 1, delayDen = 10;
  std::uint8_t dispose = 0, blend = 0;
};

struct APNGOptions {
  bool defaultImageIsFrame0 = true;  // frame 0's data as IDAT after its fcTL
  std::int64_t actlFrames = -1;      // -1: the real count
  std::uint32_t plays = 0;
  // Only the first sequenceOverride.size() numbers are replaced. The running count advances either
  // way, so later numbers carry on from the real position.
  std::vector<std::uint32_t> sequenceOverride{};  // replaces the running sequence numbers in order
  bool fdatRightAfterIDAT = false;              // an fdAT chunk directly after the IDAT run
};

// The IDAT payloads of one image encoded as 8-bit RGBA.
inline std::vector<ns::Bytes> idatsOf(const cg::ImageRef& img) {
  // Encoded with always-RGBA so the IDAT data matches the colour type 6 that buildAPNG declares.
  // Each chunk offset points at its length field, so the type is at +4 and the body at +8.
  cg::DataRef png = encode(io::kUTTypePNG, {img}, {}, {}, true);
  auto info = ZQParsePNGChunks(png->data(), png->size());
  std::vector<ns::Bytes> out;
  for (const auto& c : info->chunks)
    if (std::memcmp(png->data() + c.offset + 4, "IDAT", 4) == 0)
      out.emplace_back(png->data() + c.offset + 8, png->data() + c.offset + 8 + c.length);
  return out;
}

inline ns::Bytes buildAPNG(std::uint32_t canvasW, std::uint32_t canvasH, const std::vector<APNGFrame>& frames,
                           const APNGOptions& opt = APNGOptions()) {
  ns::Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  ns::Bytes ihdr;
  putBE32(ihdr, canvasW), putBE32(ihdr, canvasH);
  // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace all 0.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  ns::Bytes actl;
  // Lets a test declare a frame count that differs from the frames actually written.
  putBE32(actl, opt.actlFrames >= 0 ? std::uint32_t(opt.actlFrames) : std::uint32_t(frames.size()));
  putBE32(actl, opt.plays);
  chunk(out, "acTL", actl);
  std::uint32_t seq = 0;
  std::size_t seqUse = 0;
  // One counter is shared by fcTL and fdAT, so their numbers interleave. With two frames and
  // default options, the sequence is fcTL 0, IDAT (which carries no number), fcTL 1, fdAT 2.
  auto nextSeq = [&] {
    std::uint32_t s = seqUse < opt.sequenceOverride.size() ? opt.sequenceOverride[seqUse] : seq;
    ++seqUse;
    ++seq;
    return s;
  };
  auto fctl = [&](const APNGFrame& f) {
    ns::Bytes b;
    putBE32(b, nextSeq());
    putBE32(b, std::uint32_t(f.image->width())), putBE32(b, std::uint32_t(f.image->height()));
    putBE32(b, f.x), putBE32(b, f.y);
    b.push_back(std::uint8_t(f.delayNum >> 8)), b.push_back(std::uint8_t(f.delayNum));
    b.push_back(std::uint8_t(f.delayDen >> 8)), b.push_back(std::uint8_t(f.delayDen));
    b.push_back(f.dispose), b.push_back(f.blend);
    chunk(out, "fcTL", b);
  };
  auto fdats = [&](const cg::ImageRef& img) {
    for (const auto& d : idatsOf(img)) {
      ns::Bytes b;
      putBE32(b, nextSeq());
      b.insert(b.end(), d.begin(), d.end());
      chunk(out, "fdAT", b);
    }
  };
  std::size_t first = 0;
  // This branch reads frames[0], so frames must not be empty.
  if (opt.defaultImageIsFrame0) {
    fctl(frames[0]);
    for (const auto& d : idatsOf(frames[0].image)) chunk(out, "IDAT", d);
    first = 1;
  } else {
    // A default image that is no frame: a transparent canvas.
    cg::ImageRef blank = fromWords(canvasW, canvasH, std::vector<std::uint32_t>(std::size_t(canvasW) * canvasH, 0));
    // No fcTL precedes this IDAT, so the default image is not a frame, and the loop below starts
    // at frame 0.
    for (const auto& d : idatsOf(blank)) chunk(out, "IDAT", d);
  }
  // Adds an fdAT holding four zero bytes, and it uses up a sequence number.
  if (opt.fdatRightAfterIDAT) {
    ns::Bytes b;
    putBE32(b, nextSeq());
    b.insert(b.end(), {0, 0, 0, 0});
    chunk(out, "fdAT", b);
  }
  for (std::size_t i = first; i < frames.size(); ++i) {
    fctl(frames[i]);
    fdats(frames[i].image);
  }
  chunk(out, "IEND", {});
  return out;
}

// Every chunk's CRC, in order; false when the stream is not a sequence of whole chunks.
inline bool chunksValid(const ns::Bytes& png, std::vector<std::string>* types = nullptr) {
  // The 8-byte PNG signature must come first.
  if (png.size() < 8 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return false;
  std::size_t off = 8;
  // Each chunk needs at least 12 bytes: length, type and CRC.
  while (off + 12 <= png.size()) {
    std::uint32_t len = be32(&png[off]);
    // Widening to 64 bits keeps a huge declared length from wrapping the bound check.
    if (off + 12 + std::uint64_t(len) > png.size()) return false;
    std::uint32_t crc = std::uint32_t(crc32(0, &png[off + 4], uInt(len + 4)));
    if (crc != be32(&png[off + 8 + len])) return false;
    if (types) types->emplace_back(reinterpret_cast<const char*>(&png[off + 4]), 4);
    off += 12 + len;
  }
  // Any trailing bytes too short to form a whole chunk make the stream invalid.
  return off == png.size();
}

}  // namespace fixtures
