// TIFF through libtiff over memory: every directory is a frame; pixels come out as libtiff's
// RGBA raster in stored row order, with the orientation tag reported as a property.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/graphics/Codecs.h"
#include "platform/graphics/ImageIO.h"

namespace io::codec {

namespace {

// Stretches of the file (offset, length) that libtiff is shown as zeros, sorted by offset.
using Blanks = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

struct Memory {
  const std::uint8_t* data = nullptr;
  ns::Bytes* out = nullptr;  // set when writing
  std::size_t size = 0;
  std::uint64_t pos = 0;
  const Blanks* blanks = nullptr;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  if (n < 0 || m->pos >= m->size) return 0;
  std::size_t take = std::min<std::uint64_t>(std::uint64_t(n), m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, take);
  if (m->blanks) {
    const std::uint64_t end = m->pos + take;
    // Blanks are 4 bytes long: one starting 4 before the read is the first that can reach it.
    auto it = std::lower_bound(m->blanks->begin(), m->blanks->end(),
                               std::make_pair(m->pos - std::min<std::uint64_t>(m->pos, 4), std::uint64_t(0)));
    for (; it != m->blanks->end() && it->first < end; ++it) {
      const std::uint64_t from = std::max(it->first, m->pos), to = std::min(it->first + it->second, end);
      if (from < to) std::memset(static_cast<std::uint8_t*>(buf) + (from - m->pos), 0, std::size_t(to - from));
    }
  }
  m->pos += take;
  return tmsize_t(take);
}
tmsize_t writeProc(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  if (!m->out || n < 0) return -1;
  std::uint64_t end = m->pos + std::uint64_t(n);
  if (end > (std::uint64_t(1) << 31)) return -1;
  if (end > m->out->size()) m->out->resize(std::size_t(end));
  std::memcpy(m->out->data() + m->pos, buf, std::size_t(n));
  m->pos = end;
  m->data = m->out->data();
  m->size = m->out->size();
  return n;
}
toff_t seekProc(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  std::uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  std::uint64_t target = base + off;
  if (target > (std::uint64_t(1) << 40)) return toff_t(-1);
  m->pos = target;
  return m->pos;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Memory*>(h)->size; }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}
int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffHandle {
  TIFF* tif = nullptr;
  TIFFOpenOptions* opts = nullptr;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
    if (opts) TIFFOpenOptionsFree(opts);
  }
};

// libtiff loads the data of every tag of each directory it reads, whatever the tag (colour
// profiles, XMP, private tags; several may point at the same bytes). Walking the directories first,
// every tag a decode does not use is shown to libtiff with a count of zero, so it loads none of
// their data; a directory whose used tags carry more than kMaxTagBytes, whose strip or tile tables
// would be larger than kMaxStripTableBytes, or that would take the tags not loaded past
// kMaxBlanks, ends the file there, as does one that cannot be read whole. A file of more
// directories than kMaxFrames is read as its first directory alone.
constexpr std::uint64_t kMaxTagBytes = 64 << 10;
constexpr std::uint64_t kMaxStripTableBytes = 16 << 20;
constexpr std::uint64_t kMaxEntries = 4096;  // libtiff's own bound on a directory
constexpr std::uint64_t kEntryBytes = 48;    // what libtiff keeps of each entry while it reads one
constexpr std::size_t kMaxBlanks = 8192;     // tags not loaded, over all directories

struct Layout {
  Blanks blanks;
  // For each directory libtiff may read, in order: what its strip or tile tables hold in memory.
  std::vector<std::uint64_t> stripTableBytes;
};

bool tagIsUsed(std::uint16_t tag) {
  switch (tag) {
    case TIFFTAG_SUBFILETYPE: case TIFFTAG_IMAGEWIDTH: case TIFFTAG_IMAGELENGTH: case TIFFTAG_BITSPERSAMPLE:
    case TIFFTAG_COMPRESSION: case TIFFTAG_PHOTOMETRIC: case TIFFTAG_FILLORDER: case TIFFTAG_STRIPOFFSETS:
    case TIFFTAG_ORIENTATION: case TIFFTAG_SAMPLESPERPIXEL: case TIFFTAG_ROWSPERSTRIP:
    case TIFFTAG_STRIPBYTECOUNTS: case TIFFTAG_MINSAMPLEVALUE: case TIFFTAG_MAXSAMPLEVALUE:
    case TIFFTAG_PLANARCONFIG: case TIFFTAG_T4OPTIONS: case TIFFTAG_T6OPTIONS: case TIFFTAG_PREDICTOR:
    case TIFFTAG_COLORMAP: case TIFFTAG_TILEWIDTH: case TIFFTAG_TILELENGTH: case TIFFTAG_TILEOFFSETS:
    case TIFFTAG_TILEBYTECOUNTS: case TIFFTAG_INKSET: case TIFFTAG_EXTRASAMPLES: case TIFFTAG_SAMPLEFORMAT:
    case TIFFTAG_SMINSAMPLEVALUE: case TIFFTAG_SMAXSAMPLEVALUE: case TIFFTAG_JPEGTABLES: case TIFFTAG_JPEGPROC:
    case TIFFTAG_JPEGIFOFFSET: case TIFFTAG_JPEGIFBYTECOUNT: case TIFFTAG_JPEGRESTARTINTERVAL:
    case TIFFTAG_JPEGQTABLES: case TIFFTAG_JPEGDCTABLES: case TIFFTAG_JPEGACTABLES:
    case TIFFTAG_YCBCRCOEFFICIENTS: case TIFFTAG_YCBCRSUBSAMPLING: case TIFFTAG_YCBCRPOSITIONING:
    case TIFFTAG_REFERENCEBLACKWHITE:
      return true;
    default:
      return false;
  }
}

bool tagIsStripTable(std::uint16_t tag) {
  return tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEOFFSETS ||
         tag == TIFFTAG_TILEBYTECOUNTS;
}

std::uint64_t typeBytes(std::uint16_t type) {
  switch (type) {
    case TIFF_BYTE: case TIFF_ASCII: case TIFF_SBYTE: case TIFF_UNDEFINED: return 1;
    case TIFF_SHORT: case TIFF_SSHORT: return 2;
    case TIFF_LONG: case TIFF_SLONG: case TIFF_FLOAT: case TIFF_IFD: return 4;
    case TIFF_RATIONAL: case TIFF_SRATIONAL: case TIFF_DOUBLE: case TIFF_LONG8: case TIFF_SLONG8: case TIFF_IFD8:
      return 8;
    default: return 0;  // libtiff reads no data of a type it does not know
  }
}

Layout scanLayout(const std::uint8_t* d, std::size_t n) {
  Layout out;
  if (n < 8 || !((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M'))) return out;
  const bool le = d[0] == 'I';
  auto u16 = [&](std::uint64_t at) -> std::uint64_t { return le ? le16(d + at) : be16(d + at); };
  auto u32 = [&](std::uint64_t at) -> std::uint64_t { return le ? le32(d + at) : be32(d + at); };
  // Only classic TIFF is read (the sniffing takes no BigTIFF): 12-byte entries, 4 bytes in place.
  if (u16(2) != 42) return out;
  const std::uint64_t countBytes = 2, entrySize = 12, inlineBytes = 4;
  std::uint64_t ifd = u32(4);
  std::set<std::uint64_t> seen;
  std::size_t firstBlanks = 0;
  for (std::size_t dir = 0; dir <= kMaxFrames && ifd != 0; ++dir) {
    if (!seen.insert(ifd).second || ifd > n || n - ifd < countBytes) break;
    const std::uint64_t entries = u16(ifd);
    if (entries > kMaxEntries || n - ifd - countBytes < entries * entrySize + inlineBytes) break;
    // The first value of an entry, when it is a number held in place.
    auto number = [&](std::uint64_t at, std::uint64_t fallback) {
      const std::uint16_t type = std::uint16_t(u16(at + 2));
      if (type == TIFF_SHORT) return u16(at + 4 + inlineBytes);
      if (type == TIFF_LONG) return u32(at + 4 + inlineBytes);
      return fallback;
    };
    std::uint64_t used = entries * kEntryBytes, width = 0, height = 0, rowsPerStrip = ~std::uint64_t(0);
    std::uint64_t tileWidth = 0, tileHeight = 0, samples = 1, planar = 1;
    Blanks dirBlanks;
    for (std::uint64_t i = 0; i < entries; ++i) {
      const std::uint64_t at = ifd + countBytes + i * entrySize;
      const std::uint16_t tag = std::uint16_t(u16(at));
      const std::uint64_t bytes = u32(at + 4) * typeBytes(std::uint16_t(u16(at + 2)));
      switch (tag) {
        case TIFFTAG_IMAGEWIDTH: width = number(at, 0); break;
        case TIFFTAG_IMAGELENGTH: height = number(at, 0); break;
        case TIFFTAG_ROWSPERSTRIP: rowsPerStrip = number(at, rowsPerStrip); break;
        case TIFFTAG_TILEWIDTH: tileWidth = number(at, 0); break;
        case TIFFTAG_TILELENGTH: tileHeight = number(at, 0); break;
        case TIFFTAG_SAMPLESPERPIXEL: samples = number(at, 1); break;
        case TIFFTAG_PLANARCONFIG: planar = number(at, 1); break;
        default: break;
      }
      if (bytes <= inlineBytes || tagIsStripTable(tag)) continue;
      if (tagIsUsed(tag)) used += bytes;
      else dirBlanks.emplace_back(at + 4, 4);
    }
    // libtiff sizes the tables by the picture, whatever their tags' counts: offsets and byte
    // counts of eight bytes for each strip or tile of each plane.
    auto across = [](std::uint64_t total, std::uint64_t part) { return part ? total / part + (total % part != 0) : 0; };
    auto times = [](std::uint64_t a, std::uint64_t b) {
      std::uint64_t product;
      return __builtin_mul_overflow(a, b, &product) ? ~std::uint64_t(0) : product;
    };
    std::uint64_t strips = tileWidth || tileHeight ? times(across(width, tileWidth), across(height, tileHeight))
                                                   : across(height, std::max<std::uint64_t>(rowsPerStrip, 1));
    if (planar == PLANARCONFIG_SEPARATE) strips = times(strips, samples);
    const std::uint64_t tables = times(strips, 16);
    if (used > kMaxTagBytes || tables > kMaxStripTableBytes || out.blanks.size() + dirBlanks.size() > kMaxBlanks)
      break;
    out.blanks.insert(out.blanks.end(), dirBlanks.begin(), dirBlanks.end());
    out.stripTableBytes.push_back(tables);
    if (dir == 0) firstBlanks = out.blanks.size();
    const std::uint64_t next = ifd + countBytes + entries * entrySize;
    ifd = u32(next);
  }
  if (out.stripTableBytes.size() > kMaxFrames) {
    out.stripTableBytes.resize(1);
    out.blanks.resize(firstBlanks);
  }
  std::sort(out.blanks.begin(), out.blanks.end());
  return out;
}

// What a single allocation of libtiff's may take: no more than what is left of the decode's grant.
tmsize_t singleAllocationLimit(const DecodeMeter* meter) {
  std::uint64_t limit = kMaxPixels * 4;
  if (meter) limit = std::min(limit, meter->limit() - std::min(meter->limit(), meter->inUse()));
  return tmsize_t(std::max<std::uint64_t>(limit, 1));  // zero would mean no limit
}

// `meter`: the decode's, when reading.
bool openTiff(TiffHandle& h, Memory& m, const char* mode, const DecodeMeter* meter) {
  h.opts = TIFFOpenOptionsAlloc();
  if (!h.opts) return false;
  TIFFOpenOptionsSetMaxSingleMemAlloc(h.opts, singleAllocationLimit(meter));
  TIFFOpenOptionsSetErrorHandlerExtR(h.opts, quietHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(h.opts, quietHandler, nullptr);
  h.tif = TIFFClientOpenExt("memory", mode, &m, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                            unmapProc, h.opts);
  return h.tif != nullptr;
}

struct DirInfo {
  std::uint32_t width = 0, height = 0;
  int orientation = 1;
  bool hasAlpha = false;
  std::uint64_t stripTableBytes = 0;
};

class TIFFDecoder : public Decoder {
 public:
  void update(const cg::DataRef& data, bool, DecodeMeter& meter) override {
    data_ = data;
    dirs_.clear();
    layout_ = scanLayout(data->data(), data->size());
    // The table of directories is charged as a frame table; one that does not fit, or a listing
    // no longer wanted, leaves the file unread.
    DecodeCharge listed(&meter, std::uint64_t(layout_.stripTableBytes.size()) * kFrameRecordBytes);
    if (!listed.ok()) layout_ = Layout();
    if (layout_.stripTableBytes.empty()) return;
    Memory m{data->data(), nullptr, data->size(), 0, &layout_.blanks};
    TiffHandle h;
    if (!openTiff(h, m, "rm", &meter)) return;
    // Directories past a broken one are not reached.
    for (std::size_t dir = 0; dir < layout_.stripTableBytes.size(); ++dir) {
      if (dir % 64 == 63 && !meter.goOn()) {
        dirs_.clear();
        return;
      }
      DirInfo d;
      d.stripTableBytes = layout_.stripTableBytes[dir];
      std::uint16_t orient = 1, extra = 0;
      std::uint16_t* extraTypes = nullptr;
      TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &d.width);
      TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &d.height);
      if (TIFFGetField(h.tif, TIFFTAG_ORIENTATION, &orient) && orient >= 1 && orient <= 8) d.orientation = orient;
      if (TIFFGetField(h.tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes) && extra > 0) d.hasAlpha = true;
      if (sizeAllowed(d.width, d.height)) dirs_.push_back(d);
      if (dir + 1 == layout_.stripTableBytes.size() || !TIFFReadDirectory(h.tif)) break;
    }
  }
  std::size_t count() const override { return dirs_.size(); }
  std::uint64_t bufferBytes(std::size_t index) const override {
    if (index >= dirs_.size()) return 0;
    return std::uint64_t(dirs_[index].width) * dirs_[index].height * 4 * 2 + dirs_[index].stripTableBytes;
  }
  ns::Dictionary frameProperties(std::size_t index) const override {
    const DirInfo& d = dirs_[index];
    ns::Dictionary p;
    p.setObject(ns::Value(static_cast<unsigned long long>(d.width)), kCGImagePropertyPixelWidth);
    p.setObject(ns::Value(static_cast<unsigned long long>(d.height)), kCGImagePropertyPixelHeight);
    p.setObject(ns::Value(d.orientation), kCGImagePropertyOrientation);
    p.setObject(ns::Value(d.hasAlpha), kCGImagePropertyHasAlpha);
    return p;
  }
  cg::ImageRef decode(std::size_t index, DecodeMeter& meter) override {
    if (index >= dirs_.size()) return nullptr;
    Memory m{data_->data(), nullptr, data_->size(), 0, &layout_.blanks};
    TiffHandle h;
    if (!openTiff(h, m, "rm", &meter)) return nullptr;
    // Find the index-th readable directory again.
    std::size_t seen = 0;
    for (std::size_t dir = 0; dir < layout_.stripTableBytes.size(); ++dir) {
      std::uint32_t w = 0, hgt = 0;
      TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w);
      TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &hgt);
      if (sizeAllowed(w, hgt)) {
        if (seen == index) break;
        ++seen;
      }
      if (dir + 1 == layout_.stripTableBytes.size() || !TIFFReadDirectory(h.tif)) return nullptr;
    }
    const DirInfo& d = dirs_[index];
    // The raster, the bitmap made of it and the library's strip or tile buffer.
    DecodeCharge charge(&meter, bufferBytes(index) + std::uint64_t(d.width) * d.height * 4);
    if (!charge.ok() || !meter.goOn()) return nullptr;
    std::vector<std::uint32_t> raster(std::size_t(d.width) * d.height);
    char emsg[1024];
    if (!TIFFRGBAImageOK(h.tif, emsg)) return nullptr;
    // Stored row order: ask for the file's own orientation so libtiff flips nothing.
    int req = d.orientation <= 4 ? d.orientation : ORIENTATION_TOPLEFT;
    if (!TIFFReadRGBAImageOriented(h.tif, d.width, d.height, raster.data(), req, 0)) return nullptr;
    ns::Bytes px(raster.size() * 4);
    bool opaque = true;
    for (std::size_t i = 0; i < raster.size(); ++i) {
      std::uint32_t v = raster[i];
      std::uint8_t* p = &px[i * 4];
      p[0] = std::uint8_t(TIFFGetB(v)), p[1] = std::uint8_t(TIFFGetG(v)), p[2] = std::uint8_t(TIFFGetR(v));
      p[3] = std::uint8_t(TIFFGetA(v));
      if (p[3] != 255) opaque = false;
    }
    // libtiff's raster is premultiplied already.
    return cg::makeImage(d.width, d.height,
                         opaque && !d.hasAlpha ? cg::kBitmapSkipFirstHost : cg::kBitmapPremultipliedFirstHost,
                         std::move(px));
  }

 private:
  cg::DataRef data_;
  Layout layout_;
  std::vector<DirInfo> dirs_;
};

}  // namespace

std::unique_ptr<Decoder> makeTIFFDecoder() { return std::make_unique<TIFFDecoder>(); }

bool encodeTIFF(const std::vector<EncodeFrame>& frames, ns::Bytes& out) {
  ns::Bytes buffer;
  Memory m{nullptr, &buffer, 0, 0};
  TiffHandle h;
  if (!openTiff(h, m, "w", nullptr)) return false;
  for (auto& f : frames) {
    const cg::Image& img = *f.image;
    const bool alpha = img.hasAlpha();
    // Associated (premultiplied) alpha, R G B A; or R G B.
    ns::Bytes rgba = img.copyPixels(alpha ? cg::kCGImageAlphaPremultipliedLast : cg::kCGImageAlphaNoneSkipLast);
    const std::uint32_t w = std::uint32_t(img.width()), ht = std::uint32_t(img.height());
    const int spp = alpha ? 4 : 3;
    TIFFSetField(h.tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(h.tif, TIFFTAG_IMAGELENGTH, ht);
    TIFFSetField(h.tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(h.tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(h.tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(h.tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(h.tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(h.tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(h.tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(h.tif, 0));
    if (alpha) {
      std::uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
      TIFFSetField(h.tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<std::uint8_t> row(std::size_t(w) * spp);
    for (std::uint32_t y = 0; y < ht; ++y) {
      const std::uint8_t* src = &rgba[std::size_t(y) * w * 4];
      for (std::uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < spp; ++c) row[std::size_t(x) * spp + c] = src[x * 4 + c];
      if (TIFFWriteScanline(h.tif, row.data(), y, 0) < 0) return false;
    }
    if (!TIFFWriteDirectory(h.tif)) return false;
  }
  TIFFClose(h.tif);
  h.tif = nullptr;
  out.insert(out.end(), buffer.begin(), buffer.end());
  return !buffer.empty();
}

}  // namespace io::codec
