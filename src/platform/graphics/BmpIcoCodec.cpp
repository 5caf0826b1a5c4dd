// Our own readers for device-independent bitmaps (BMP files and the bitmap members of icons), icon
// files (ICO and cursors, with PNG or bitmap members) and the PNG members of ICNS files; writers
// for BMP and ICO.
#include <algorithm>
#include <cstring>

#include "platform/graphics/Codecs.h"
#include "platform/graphics/ImageIO.h"

namespace io::codec {

namespace {

// The PNG file signature, matched at the start of ICO and ICNS members to tell PNG members from
// bitmaps.
constexpr std::uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// What readDIBHeader learns from a bitmap info header. height is already positive, with topDown
// recording the sign, and is halved for icons.
struct DIBHeader {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0, height = 0;
  std::uint32_t bpp = 0, compression = 0, colorsUsed = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // r g b a
  // paletteEntrySize is 3 for the 12-byte core header and 4 otherwise. afterPalette is the offset
  // just past the palette, where pixel rows begin unless told otherwise.
  std::size_t paletteOffset = 0, paletteEntries = 0, paletteEntrySize = 4;
  std::size_t afterPalette = 0;
  bool topDown = false;
};

// Parses the header at d and rejects anything decodeDIBAt cannot handle. Two families are
// accepted: the 12-byte core header with 16-bit fields, and info headers of 40 to 124 bytes with
// 32-bit fields.
bool readDIBHeader(const std::uint8_t* d, std::size_t n, bool icon, DIBHeader& h) {
  if (n < 12) return false;
  h.headerSize = le32(d);
  if (h.headerSize == 12) {
    h.width = le16(d + 4);
    h.height = std::int16_t(le16(d + 6));
    h.bpp = le16(d + 10);
    h.paletteEntrySize = 3;
  } else if (h.headerSize >= 40 && h.headerSize <= 124) {
    if (n < h.headerSize) return false;
    h.width = std::int32_t(le32(d + 4));
    h.height = std::int32_t(le32(d + 8));
    h.bpp = le16(d + 14);
    h.compression = le32(d + 16);
    h.colorsUsed = le32(d + 32);
    // Longer headers carry the colour masks themselves: from 52 bytes the r g b masks, and from 56
    // bytes the alpha mask too.
    if (h.headerSize >= 52) {
      h.masks[0] = le32(d + 40), h.masks[1] = le32(d + 44), h.masks[2] = le32(d + 48);
    }
    if (h.headerSize >= 56) h.masks[3] = le32(d + 52);
  } else {
    return false;
  }
  std::size_t off = h.headerSize;
  // A plain 40-byte header keeps its masks after the header (three for compression 3, four for 6),
  // and the palette starts after them. Example: compression 3 moves off from 40 to 52.
  if (h.headerSize == 40 && (h.compression == 3 || h.compression == 6)) {
    std::size_t count = h.compression == 6 ? 4 : 3;
    if (n < off + count * 4) return false;
    for (std::size_t i = 0; i < count; ++i) h.masks[i] = le32(d + off + i * 4);
    off += count * 4;
  }
  if (h.height < 0) {
    h.topDown = true;
    h.height = -h.height;
  }
  // Icon bitmaps record the colour rows and the AND-mask rows together, so a header saying 32x64
  // is a 32x32 icon.
  if (icon) h.height /= 2;
  if (h.width <= 0 || h.height <= 0 || !sizeAllowed(std::uint64_t(h.width), std::uint64_t(h.height))) return false;
  switch (h.bpp) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  if (h.compression != 0 && h.compression != 1 && h.compression != 2 && h.compression != 3 && h.compression != 6)
    return false;
  // Run-length compression 1 needs 8 bits per pixel and compression 2 needs 4; mask compression
  // needs 16 or 32.
  if ((h.compression == 1 && h.bpp != 8) || (h.compression == 2 && h.bpp != 4)) return false;
  if ((h.compression == 3 || h.compression == 6) && h.bpp != 16 && h.bpp != 32) return false;
  h.paletteOffset = off;
  if (h.bpp <= 8) {
    std::size_t maxEntries = std::size_t(1) << h.bpp;
    // A colorsUsed of 0, or one not below the full count, means a full palette. Example: 8 bpp
    // with colorsUsed 16 gives 16 entries, and with 0 gives 256.
    h.paletteEntries = h.colorsUsed && h.colorsUsed < maxEntries ? h.colorsUsed : maxEntries;
    off += h.paletteEntries * h.paletteEntrySize;
  }
  h.afterPalette = off;
  return true;
}

// Extracts a masked field scaled to 8 bits.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0, bits = 0;
  // Finds the lowest set bit (shift) and the run of set bits above it (bits); mask bits beyond
  // that first run are not scaled. Example: 0x03E0 gives shift 5 and bits 5.
  explicit Field(std::uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  std::uint8_t get(std::uint32_t v) const {
    if (!mask) return 0;
    std::uint32_t x = (v & mask) >> shift;
    std::uint32_t maxv = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    // Rounds the field to 0..255. Example: a 5-bit value of 31 gives 255, and 16 gives (16*255 +
    // 15) / 31 = 132.
    return std::uint8_t(maxv ? (std::uint64_t(x) * 255 + maxv / 2) / maxv : 0);
  }
};

// `pixelOffset`: where the pixel rows start, counted from the DIB header.
cg::ImageRef decodeDIBAt(const std::uint8_t* d, std::size_t n, bool icon, std::size_t pixelOffset,
                         DecodeMeter& meter) {
  DIBHeader h;
  if (!readDIBHeader(d, n, icon, h)) return nullptr;
  const std::size_t w = std::size_t(h.width), ht = std::size_t(h.height);
  // Output pixels and the palette are charged to the meter before anything is allocated; a refused
  // charge or a meter that says stop gives no image.
  DecodeCharge charge(&meter, std::uint64_t(w) * ht * 4 + h.paletteEntries * 4);
  if (!charge.ok() || !meter.goOn()) return nullptr;
  std::vector<std::uint8_t> palette(h.paletteEntries * 4, 0);  // B G R x
  for (std::size_t i = 0; i < h.paletteEntries; ++i) {
    std::size_t o = h.paletteOffset + i * h.paletteEntrySize;
    // When the palette is cut off by the end of the data, its remaining entries stay black. Only
    // three bytes are copied per entry.
    if (o + 3 > n) break;
    std::memcpy(&palette[i * 4], d + o, 3);
  }
  ns::Bytes px(w * ht * 4, 0);  // straight B G R A, top-down
  // Bottom-up files fill from the last row. Example: file row 0 of a 10-row image lands in output
  // row 9.
  auto rowOut = [&](std::size_t fileRow) {
    std::size_t y = h.topDown ? fileRow : ht - 1 - fileRow;
    return &px[y * w * 4];
  };
  // An index beyond the palette leaves the pixel at all zeros (transparent). A valid index makes
  // it opaque.
  auto putIndex = [&](std::uint8_t* out, std::size_t idx) {
    if (idx < h.paletteEntries) {
      std::memcpy(out, &palette[idx * 4], 3);
      out[3] = 255;
    }
  };
  bool useAlpha = false;
  // Rows are padded to 4 bytes. Example: 3 pixels at 24 bpp take 72 bits, rounded up to 96 bits,
  // which is a 12-byte stride.
  const std::uint64_t stride = ((std::uint64_t(w) * h.bpp + 31) / 32) * 4;
  if (h.compression == 1 || h.compression == 2) {
    // Run-length encoded rows, bottom-up; untouched pixels stay transparent.
    std::size_t p = pixelOffset, x = 0, row = 0;
    const bool four = h.compression == 2;
    while (p + 1 < n && row < ht) {
      // Each pair is a count and a value. A zero count makes the second byte an escape: 0 ends the
      // row, 1 ends the bitmap, 2 is a delta, and 3 or more is a literal run of that many indices.
      std::uint8_t a = d[p], b = d[p + 1];
      p += 2;
      if (a > 0) {
        for (std::size_t i = 0; i < a && x < w; ++i, ++x)
          putIndex(rowOut(row) + x * 4, four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
      } else if (b == 0) {
        x = 0, ++row;
      } else if (b == 1) {
        break;
      } else if (b == 2) {
        if (p + 1 >= n) break;
        x += d[p], row += d[p + 1];
        p += 2;
      } else {
        std::size_t count = b;
        std::size_t bytes = four ? (count + 1) / 2 : count;
        if (p + bytes > n) break;
        for (std::size_t i = 0; i < count && x < w; ++i, ++x) {
          std::uint8_t v = four ? ((i & 1) ? (d[p + i / 2] & 0x0F) : (d[p + i / 2] >> 4)) : d[p + i];
          putIndex(rowOut(row) + x * 4, v);
        }
        // Literal runs are padded to an even byte count. Example: 3 nibbles take 2 bytes, and 3
        // bytes take 4.
        p += (bytes + 1) & ~std::size_t(1);
      }
    }
  } else {
    Field fr, fg, fb, fa;
    if (h.compression == 3 || h.compression == 6) {
      fr = Field(h.masks[0]), fg = Field(h.masks[1]), fb = Field(h.masks[2]), fa = Field(h.masks[3]);
    } else if (h.bpp == 16) {
      // Uncompressed 16-bit pixels are 5-5-5. 32-bit pixels are B G R x, and their top byte is
      // read as alpha only for icons or when the header gives an alpha mask.
      fr = Field(0x7C00), fg = Field(0x03E0), fb = Field(0x001F);
    } else if (h.bpp == 32) {
      fr = Field(0x00FF0000), fg = Field(0x0000FF00), fb = Field(0x000000FF);
      if (icon || h.masks[3]) fa = Field(h.masks[3] ? h.masks[3] : 0xFF000000u);
    }
    useAlpha = fa.mask != 0;
    for (std::size_t row = 0; row < ht; ++row) {
      std::uint64_t start = pixelOffset + row * stride;
      if (start + stride > n) break;  // rows not present stay transparent
      const std::uint8_t* s = d + start;
      std::uint8_t* out = rowOut(row);
      for (std::size_t x = 0; x < w; ++x, out += 4) {
        switch (h.bpp) {
          case 1: putIndex(out, (s[x >> 3] >> (7 - (x & 7))) & 1); break;
          case 4: putIndex(out, (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4)); break;
          case 8: putIndex(out, s[x]); break;
          case 24: out[0] = s[x * 3], out[1] = s[x * 3 + 1], out[2] = s[x * 3 + 2], out[3] = 255; break;
          case 16: case 32: {
            std::uint32_t v = h.bpp == 16 ? le16(s + x * 2) : le32(s + x * 4);
            out[0] = fb.get(v), out[1] = fg.get(v), out[2] = fr.get(v);
            out[3] = useAlpha ? fa.get(v) : 255;
            break;
          }
        }
      }
    }
    if (useAlpha) {
      // Icons of 32 bits with an all-zero alpha channel rely on the AND mask instead.
      bool any = false;
      // The scan stops at the first nonzero alpha. If there is none, the channel is treated as
      // absent and every pixel becomes opaque.
      for (std::size_t i = 0; i < w * ht && !any; ++i) any = px[i * 4 + 3] != 0;
      if (!any) {
        useAlpha = false;
        for (std::size_t i = 0; i < w * ht; ++i) px[i * 4 + 3] = 255;
      }
    }
    // The AND mask follows the colour rows, with one bit per pixel and rows padded to 4 bytes
    // (width 20 gives 4 bytes). A set bit clears the pixel to transparent.
    if (icon && !useAlpha) {
      const std::uint64_t maskStride = ((std::uint64_t(w) + 31) / 32) * 4;
      const std::uint64_t maskStart = pixelOffset + stride * ht;
      for (std::size_t row = 0; row < ht; ++row) {
        std::uint64_t start = maskStart + row * maskStride;
        if (start + maskStride > n) break;
        std::uint8_t* out = rowOut(row);
        for (std::size_t x = 0; x < w; ++x)
          if ((d[start + (x >> 3)] >> (7 - (x & 7))) & 1) std::memset(out + x * 4, 0, 4);
      }
      useAlpha = true;
    }
  }
  // RLE images always count as having alpha, since pixels the runs never reach stay transparent.
  if (h.compression == 1 || h.compression == 2) useAlpha = true;
  // To the native layout.
  bool opaque = !useAlpha;
  // Premultiplies into the native layout. Alpha 255 needs no change, and an opaque image only has
  // its alpha bytes set to 255.
  for (std::size_t i = 0; i < w * ht; ++i) {
    std::uint8_t* p = &px[i * 4];
    if (opaque) {
      p[3] = 255;
    } else if (p[3] != 255) {
      p[0] = cg::premultiplyComponent(p[0], p[3]);
      p[1] = cg::premultiplyComponent(p[1], p[3]);
      p[2] = cg::premultiplyComponent(p[2], p[3]);
    }
  }
  return cg::makeImage(w, ht, opaque ? cg::kBitmapSkipFirstHost : cg::kBitmapPremultipliedFirstHost, std::move(px));
}

// The per-frame properties every decoder here reports: pixel width, pixel height and whether there
// is alpha.
ns::Dictionary sizeProperties(std::size_t w, std::size_t h, bool alpha) {
  ns::Dictionary d;
  d.setObject(ns::Value(static_cast<unsigned long long>(w)), kCGImagePropertyPixelWidth);
  d.setObject(ns::Value(static_cast<unsigned long long>(h)), kCGImagePropertyPixelHeight);
  d.setObject(ns::Value(alpha), kCGImagePropertyHasAlpha);
  return d;
}

class BMPDecoder : public Decoder {
 public:
  void update(const cg::DataRef& data, bool, DecodeMeter&) override {
    data_ = data;
    const auto& d = *data;
    known_ = false;
    // Only the 14-byte file header and the DIB header are read here, and pixels wait for decode().
    // Data shorter than 26 bytes, or not starting with BM, gives zero frames.
    if (d.size() < 14 + 12 || d[0] != 'B' || d[1] != 'M') return;
    offBits_ = le32(&d[10]);
    known_ = readDIBHeader(d.data() + 14, d.size() - 14, false, header_);
  }
  std::size_t count() const override { return known_ ? 1 : 0; }
  ns::Dictionary frameProperties(std::size_t) const override {
    // Alpha is reported only for an alpha mask or RLE, so a 32-bit bitmap without a mask decodes
    // opaque.
    return sizeProperties(std::size_t(header_.width), std::size_t(header_.height),
                          header_.masks[3] != 0 || header_.compression == 1 || header_.compression == 2);
  }
  cg::ImageRef decode(std::size_t index, DecodeMeter& meter) override {
    if (index != 0 || !known_) return nullptr;
    // The offset is counted from the file start, while d begins after the 14-byte file header.
    // Example: 54 becomes 40. A value below 14 falls back to just past the palette.
    std::size_t pixelOffset = offBits_ >= 14 ? offBits_ - 14 : header_.afterPalette;
    return decodeDIBAt(data_->data() + 14, data_->size() - 14, false, pixelOffset, meter);
  }

 private:
  cg::DataRef data_;
  bool known_ = false;
  std::uint32_t offBits_ = 0;
  DIBHeader header_;
};

// One frame of an icon file: where its bytes lie, its pixel size, and whether those bytes are PNG
// or a bitmap.
struct Member {
  std::size_t offset = 0, size = 0, width = 0, height = 0;
  bool png = false;
};

cg::ImageRef decodeMember(const ns::Bytes& d, const Member& m, DecodeMeter& meter) {
  const std::uint8_t* p = d.data() + m.offset;
  // Bitmap members are decoded as icons, so their height is halved and the AND mask applies.
  if (m.png) return decodePNGBytes(p, m.size, meter);
  return decodeDIB(p, m.size, true, meter);
}

// Width and height come from the IHDR chunk, which must follow the signature at byte 12. False if
// the member is not PNG or its size is not allowed.
bool pngMemberSize(const std::uint8_t* p, std::size_t n, Member& m) {
  if (n < 24 || std::memcmp(p, kPNGSignature, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
  m.png = true;
  m.width = be32(p + 16);
  m.height = be32(p + 20);
  return sizeAllowed(m.width, m.height);
}

// A file of icon members (ICO, ICNS), whose members are its frames: at most kMaxFrames are listed
// (a file of more is read as its first member that reads), and the table of them is charged as a
// frame table while it is made. A table the meter refuses, or a listing no longer wanted, leaves
// the file unread.
class MemberDecoder : public Decoder {
 public:
  std::size_t count() const override { return members_.size(); }
  ns::Dictionary frameProperties(std::size_t i) const override {
    return sizeProperties(members_[i].width, members_[i].height, true);
  }
  cg::ImageRef decode(std::size_t i, DecodeMeter& meter) override {
    if (i >= members_.size()) return nullptr;
    return decodeMember(*data_, members_[i], meter);
  }

 protected:
  cg::DataRef data_;
  std::vector<Member> members_;
};

class ICODecoder : public MemberDecoder {
 public:
  void update(const cg::DataRef& data, bool, DecodeMeter& meter) override {
    data_ = data;
    members_.clear();
    const auto& d = *data;
    // An icon directory starts with 0, then type 1 (icon) or 2 (cursor), then a 16-bit member
    // count.
    if (d.size() < 6 || le16(&d[0]) != 0 || (le16(&d[2]) != 1 && le16(&d[2]) != 2)) return;
    const std::size_t n = le16(&d[4]);
    const bool overBound = n > kMaxFrames;
    // Over the bound only one record is charged, because the loop then stops at the first member
    // that reads.
    DecodeCharge listed(&meter, std::uint64_t(overBound ? 1 : n) * kFrameRecordBytes);
    if (!listed.ok()) return;
    for (std::size_t i = 0; i < n; ++i) {
      if (i % 64 == 63 && !meter.goOn()) {
        members_.clear();
        return;
      }
      // Entries are 16 bytes each from offset 6, with size at +8 and offset at +12. Example: entry
      // 2 is at 38.
      std::size_t e = 6 + i * 16;
      if (e + 16 > d.size()) break;
      Member m;
      m.size = le32(&d[e + 8]);
      m.offset = le32(&d[e + 12]);
      // Checking size against d.size() minus offset keeps offset plus size from overflowing.
      if (m.offset > d.size() || m.size > d.size() - m.offset || m.size < 12) continue;  // not (yet) present
      const std::uint8_t* p = &d[m.offset];
      // A member's size comes from its PNG or DIB header; the directory's own width and height
      // bytes are not used.
      if (!pngMemberSize(p, m.size, m)) {
        DIBHeader h;
        if (!readDIBHeader(p, m.size, true, h)) continue;
        m.width = std::size_t(h.width);
        m.height = std::size_t(h.height);
      }
      members_.push_back(m);
      if (overBound) break;
    }
  }
};

// The PNG members of an ICNS file.
class ICNSDecoder : public MemberDecoder {
 public:
  void update(const cg::DataRef& data, bool, DecodeMeter& meter) override {
    data_ = data;
    members_.clear();
    const auto& d = *data;
    if (d.size() < 8 || std::memcmp(d.data(), "icns", 4) != 0) return;
    // Counted first (to one past the bound), so the table is charged once at its size.
    std::size_t found = 0;
    // This pass stops once the count passes kMaxFrames, so found is at most kMaxFrames + 1.
    walk(d, meter, [&](const Member&) { return ++found <= kMaxFrames; });
    const bool overBound = found > kMaxFrames;
    DecodeCharge listed(&meter, std::uint64_t(overBound ? 1 : found) * kFrameRecordBytes);
    if (!listed.ok() || !meter.goOn()) return;
    walk(d, meter, [&](const Member& m) {
      members_.push_back(m);
      return !overBound;
    });
    // A stop during the second walk leaves the list empty rather than partial.
    if (!meter.goOn()) members_.clear();
  }

 private:
  // Calls `take` with each PNG member in order while it answers true.
  template <typename Take>
  static void walk(const ns::Bytes& d, DecodeMeter& meter, Take&& take) {
    // The walk goes no further than the smaller of the header's total length and the data's end.
    std::uint64_t total = std::min<std::uint64_t>(be32(&d[4]), d.size());
    std::uint64_t off = 8;
    // Each entry has a 4-byte type and a 4-byte big-endian length that includes those 8 bytes.
    // Example: an entry at 8 with length 1000 holds 992 bytes starting at 16, and the next entry
    // is at 1008.
    for (std::size_t step = 1; off + 8 <= total; ++step) {
      if (step % 1024 == 0 && !meter.goOn()) return;
      std::uint64_t len = be32(&d[std::size_t(off) + 4]);
      // A length under 8 would never advance the walk, and one running past total cannot be read,
      // so either ends the walk.
      if (len < 8 || off + len > total) break;
      Member m;
      m.offset = std::size_t(off + 8);
      m.size = std::size_t(len - 8);
      if (pngMemberSize(&d[m.offset], m.size, m) && !take(m)) return;
      off += len;
    }
  }
};

// Little-endian writers; put32 writes the low half first.
void put16(ns::Bytes& o, std::uint32_t v) {
  o.push_back(std::uint8_t(v));
  o.push_back(std::uint8_t(v >> 8));
}
void put32(ns::Bytes& o, std::uint32_t v) {
  put16(o, v & 0xFFFF);
  put16(o, v >> 16);
}

}  // namespace

std::unique_ptr<Decoder> makeBMPDecoder() { return std::make_unique<BMPDecoder>(); }
std::unique_ptr<Decoder> makeICODecoder() { return std::make_unique<ICODecoder>(); }
std::unique_ptr<Decoder> makeICNSDecoder() { return std::make_unique<ICNSDecoder>(); }

cg::ImageRef decodeDIB(const std::uint8_t* data, std::size_t size, bool icon, DecodeMeter& meter) {
  DIBHeader h;
  if (!readDIBHeader(data, size, icon, h)) return nullptr;
  return decodeDIBAt(data, size, icon, h.afterPalette, meter);
}

bool encodeBMP(const cg::Image& image, ns::Bytes& out) {
  const std::size_t w = image.width(), h = image.height();
  const bool alpha = image.hasAlpha();
  // Straight B G R A (alpha first, little-endian word order).
  ns::Bytes px = image.copyPixels(cg::kCGBitmapByteOrder32Little | cg::kCGImageAlphaFirst);
  // With alpha, a 108-byte header carries the masks. Without alpha, a 40-byte header is used with
  // 24-bit rows padded to 4 bytes (width 5 gives 15 bytes, padded to 16).
  const std::uint32_t headerSize = alpha ? 108 : 40;
  const std::size_t stride = alpha ? w * 4 : ((w * 3 + 3) & ~std::size_t(3));
  const std::uint64_t imageSize = std::uint64_t(stride) * h;
  // The whole file must fit the header's signed 32-bit size fields.
  if (imageSize + 14 + headerSize > 0x7FFFFFFF) return false;
  ns::Bytes o;
  o.reserve(std::size_t(imageSize) + 200);
  o.push_back('B'), o.push_back('M');
  put32(o, std::uint32_t(14 + headerSize + imageSize));
  put32(o, 0);
  put32(o, 14 + headerSize);
  put32(o, headerSize);
  put32(o, std::uint32_t(w));
  put32(o, std::uint32_t(h));  // bottom-up
  put16(o, 1);
  put16(o, alpha ? 32 : 24);
  // Compression 3 with alpha, so the four masks written below take effect.
  put32(o, alpha ? 3 : 0);
  put32(o, std::uint32_t(imageSize));
  put32(o, 2835), put32(o, 2835);  // 72 dpi
  put32(o, 0), put32(o, 0);
  if (alpha) {
    put32(o, 0x00FF0000), put32(o, 0x0000FF00), put32(o, 0x000000FF), put32(o, 0xFF000000);
    put32(o, 0x73524742);  // "sRGB"
    for (int i = 0; i < 12; ++i) put32(o, 0);  // endpoints and gamma
  }
  // Rows are written bottom-up, so the first row written is the image's last row.
  for (std::size_t r = 0; r < h; ++r) {
    const std::uint8_t* s = &px[(h - 1 - r) * w * 4];
    if (alpha) {
      o.insert(o.end(), s, s + w * 4);
    } else {
      for (std::size_t x = 0; x < w; ++x) o.insert(o.end(), s + x * 4, s + x * 4 + 3);
      o.resize(o.size() + (stride - w * 3), 0);
    }
  }
  out.insert(out.end(), o.begin(), o.end());
  return true;
}

bool encodeICO(const std::vector<EncodeFrame>& frames, ns::Bytes& out) {
  // The directory's count field is 16 bits, so at most 65535 frames fit.
  if (frames.empty() || frames.size() > 65535) return false;
  std::vector<ns::Bytes> members;
  for (auto& f : frames) {
    ns::Bytes png;
    if (!encodePNG(*f.image, png, true)) return false;
    members.push_back(std::move(png));
  }
  ns::Bytes o;
  put16(o, 0), put16(o, 1), put16(o, std::uint32_t(frames.size()));
  // Member data follows the 6-byte header and one 16-byte entry per frame. Example: with 3 frames
  // the first member starts at 54.
  std::uint64_t offset = 6 + 16 * frames.size();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::size_t w = frames[i].image->width(), h = frames[i].image->height();
    // Sizes of 256 or more are written as 0, which ICO readers take as 256.
    o.push_back(w >= 256 ? 0 : std::uint8_t(w));
    o.push_back(h >= 256 ? 0 : std::uint8_t(h));
    o.push_back(0), o.push_back(0);
    put16(o, 1), put16(o, 32);
    put32(o, std::uint32_t(members[i].size()));
    put32(o, std::uint32_t(offset));
    offset += members[i].size();
    // Offsets must stay within a positive 32-bit value, or the whole encode fails.
    if (offset > 0x7FFFFFFF) return false;
  }
  for (auto& m : members) o.insert(o.end(), m.begin(), m.end());
  out.insert(out.end(), o.begin(), o.end());
  return true;
}

}  // namespace io::codec
