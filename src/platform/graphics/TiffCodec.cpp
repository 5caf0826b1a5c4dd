// TIFF through libtiff over memory: every directory is a frame; pixels come out as libtiff's
// RGBA raster in stored row order, with the orientation tag reported as a property.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "platform/graphics/Codecs.h"
#include "platform/graphics/ImageIO.h"

namespace io::codec {

namespace {

struct Memory {
  const std::uint8_t* data = nullptr;
  ns::Bytes* out = nullptr;  // set when writing
  std::size_t size = 0;
  std::uint64_t pos = 0;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  if (n < 0 || m->pos >= m->size) return 0;
  std::size_t take = std::min<std::uint64_t>(std::uint64_t(n), m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, take);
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

bool openTiff(TiffHandle& h, Memory& m, const char* mode) {
  h.opts = TIFFOpenOptionsAlloc();
  if (!h.opts) return false;
  TIFFOpenOptionsSetMaxSingleMemAlloc(h.opts, tmsize_t(kMaxPixels * 4));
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
};

class TIFFDecoder : public Decoder {
 public:
  void update(const cg::DataRef& data, bool final) override {
    data_ = data;
    dirs_.clear();
    Memory m{data->data(), nullptr, data->size(), 0};
    TiffHandle h;
    if (!openTiff(h, m, "rm")) return;
    // Directories past a broken one are not reached; a loop of directories ends at 4096.
    for (int guard = 0; guard < 4096; ++guard) {
      DirInfo d;
      std::uint16_t orient = 1, extra = 0;
      std::uint16_t* extraTypes = nullptr;
      TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &d.width);
      TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &d.height);
      if (TIFFGetField(h.tif, TIFFTAG_ORIENTATION, &orient) && orient >= 1 && orient <= 8) d.orientation = orient;
      if (TIFFGetField(h.tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes) && extra > 0) d.hasAlpha = true;
      if (sizeAllowed(d.width, d.height)) dirs_.push_back(d);
      if (!TIFFReadDirectory(h.tif)) break;
    }
  }
  std::size_t count() const override { return dirs_.size(); }
  std::uint64_t bufferBytes(std::size_t index) const override {
    return index < dirs_.size() ? std::uint64_t(dirs_[index].width) * dirs_[index].height * 4 * 2 : 0;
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
  cg::ImageRef decode(std::size_t index) override {
    if (index >= dirs_.size()) return nullptr;
    Memory m{data_->data(), nullptr, data_->size(), 0};
    TiffHandle h;
    if (!openTiff(h, m, "rm")) return nullptr;
    // Find the index-th readable directory again.
    std::size_t seen = 0;
    for (int guard = 0; guard < 4096; ++guard) {
      std::uint32_t w = 0, hgt = 0;
      TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w);
      TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &hgt);
      if (sizeAllowed(w, hgt)) {
        if (seen == index) break;
        ++seen;
      }
      if (!TIFFReadDirectory(h.tif)) return nullptr;
    }
    const DirInfo& d = dirs_[index];
    // The raster, the bitmap made of it and the library's strip or tile buffer.
    DecodeCharge charge(bufferBytes(index) + std::uint64_t(d.width) * d.height * 4);
    if (!charge.ok() || !decodeGoesOn()) return nullptr;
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
  std::vector<DirInfo> dirs_;
};

}  // namespace

std::unique_ptr<Decoder> makeTIFFDecoder() { return std::make_unique<TIFFDecoder>(); }

bool encodeTIFF(const std::vector<EncodeFrame>& frames, ns::Bytes& out) {
  ns::Bytes buffer;
  Memory m{nullptr, &buffer, 0, 0};
  TiffHandle h;
  if (!openTiff(h, m, "w")) return false;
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
