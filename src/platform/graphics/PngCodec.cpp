// PNG through libpng's progressive reader, so a growing file yields the rows received so far.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/graphics/Codecs.h"
#include "platform/graphics/ImageIO.h"

namespace io::codec {

namespace {

struct PngRead {
  // `meter` is charged for a whole decode's rows; a reader of growing data charges nothing (see
  // onInfo) and is told each call's meter only to ask it whether to go on.
  explicit PngRead(DecodeMeter* given) : meter(given), charge(given) {}
  DecodeMeter* meter;
  std::size_t width = 0, height = 0;
  bool hasAlpha = false;
  bool headerDone = false;
  bool ended = false;
  // Growing data: rows are kept in the native layout as they arrive, shared with the snapshots.
  bool growing = false;
  bool interlaced = false;
  std::size_t rowsSeen = 0;
  // Straight RGBA rows: the whole image for one pass, or the passes so far of a growing
  // interlaced image (libpng combines each pass into them).
  ns::Bytes rgba;
  std::shared_ptr<ns::Bytes> native;
  // Rows of `rgba` changed since they were last converted (from <= row < to).
  std::size_t dirtyFrom = 0, dirtyTo = 0;
  // Above 1, a plain image is averaged down row by row instead of kept whole.
  std::size_t factor = 1;
  std::unique_ptr<RowReducer> reducer;
  ns::Bytes row;
  // The rows and bitmaps above, counted against the decode's allowance (whole data only).
  DecodeCharge charge;
};

// Hands libpng only the chunks a decode reads (pngChunkIsDecoded): every other chunk is stepped
// over unread and never inflated, wherever it stands and however the data is cut between feeds.
// A chunk other than the image data that is longer than any real one ends the stream.
class ChunkFilter {
 public:
  // Passes the used parts of data[0, n) to `pass`; false once the stream cannot go on.
  template <typename Pass>
  bool feed(const std::uint8_t* p, std::size_t n, Pass&& pass) {
    while (n > 0 && !broken_) {
      if (state_ == State::Signature || state_ == State::Body) {
        const std::size_t take = std::size_t(std::min<std::uint64_t>(remaining_, n));
        if (passing_) pass(p, take);
        p += take, n -= take, remaining_ -= take;
        if (remaining_ == 0) state_ = State::Header, headFill_ = 0;
        continue;
      }
      const std::size_t take = std::min<std::size_t>(8 - headFill_, n);
      std::memcpy(head_ + headFill_, p, take);
      p += take, n -= take, headFill_ += take;
      if (headFill_ < 8) break;
      const std::uint32_t length = be32(head_);
      const bool imageData = std::memcmp(head_ + 4, "IDAT", 4) == 0;
      if (length > 0x7FFFFFFF || (!imageData && length > kMaxPNGSmallChunk && (head_[4] & 0x20) == 0)) {
        broken_ = true;
        break;
      }
      passing_ = pngChunkIsDecoded(head_ + 4) && (imageData || length <= kMaxPNGSmallChunk);
      if (passing_) pass(head_, 8);
      remaining_ = std::uint64_t(length) + 4;  // and the check sum
      state_ = State::Body;
    }
    return !broken_;
  }

 private:
  enum class State { Signature, Header, Body };
  State state_ = State::Signature;
  std::uint64_t remaining_ = 8;
  bool passing_ = true, broken_ = false;
  std::uint8_t head_[8] = {};
  std::size_t headFill_ = 0;
};

// libpng's own allocations (its rows, its inflate state, what it reads of chunks) go through
// here: each block is charged to the meter the reader was made for.
struct Allocations {
  DecodeMeter* meter = nullptr;
};
constexpr std::size_t kBlockHead = alignof(std::max_align_t);

png_voidp allocate(png_structp png, png_alloc_size_t size) {
  auto* allocations = static_cast<Allocations*>(png_get_mem_ptr(png));
  DecodeMeter* meter = allocations ? allocations->meter : nullptr;
  if (size > (std::size_t(1) << 40) || (meter && !meter->charge(size))) return nullptr;
  auto* block = static_cast<std::uint8_t*>(std::malloc(size + kBlockHead));
  if (!block) {
    if (meter) meter->release(size);
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  return block + kBlockHead;
}

void deallocate(png_structp png, png_voidp pointer) {
  if (!pointer) return;
  auto* block = static_cast<std::uint8_t*>(pointer) - kBlockHead;
  auto* allocations = static_cast<Allocations*>(png_get_mem_ptr(png));
  png_alloc_size_t size;
  std::memcpy(&size, block, sizeof size);
  if (allocations && allocations->meter) allocations->meter->release(size);
  std::free(block);
}

void onPngError(png_structp png, png_const_charp);
void onWarning(png_structp, png_const_charp);

png_structp createReader(Allocations* allocations) {
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onWarning, allocations,
                                             allocate, deallocate);
  if (!png) return nullptr;
  png_set_user_limits(png, kMaxDimension, kMaxDimension);
  // Only the small chunks pass the filter; nothing read whole is ever larger.
  png_set_chunk_malloc_max(png, kMaxPNGSmallChunk + 1024);
  return png;
}

void onWarning(png_structp, png_const_charp) {}
void onPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void onInfo(png_structp png, png_infop info) {
  auto* st = static_cast<PngRead*>(png_get_progressive_ptr(png));
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!sizeAllowed(w, h)) png_error(png, "image too large");
  int colorType = png_get_color_type(png, info);
  st->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  st->interlaced = png_set_interlace_handling(png) > 1;
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t(w) * 4) png_error(png, "unexpected row layout");
  st->width = w;
  st->height = h;
  const std::size_t bytes = std::size_t(w) * h * 4;
  if (st->factor > 1 && !st->growing && !st->interlaced) {
    st->reducer = std::make_unique<RowReducer>(w, h, st->factor, *st->meter);
    if (!st->reducer->ok()) png_error(png, "out of memory");
    if (!st->charge.reset(std::uint64_t(w) * 4)) png_error(png, "over the decode's allowance");
    st->row.assign(std::size_t(w) * 4, 0);
    st->headerDone = true;
    return;
  }
  // A reader of growing data outlives any one decode's meter: only a whole decode is counted.
  if (!st->growing && !st->charge.reset(bytes)) png_error(png, "over the decode's allowance");
  if (!st->growing || st->interlaced) st->rgba.assign(bytes, 0);
  if (st->growing) st->native = std::make_shared<ns::Bytes>(bytes, 0);
  st->headerDone = true;
}

bool goesOn(const PngRead& st) { return !st.meter || st.meter->goOn(); }

void onRow(png_structp png, png_bytep row, png_uint_32 rowNum, int) {
  auto* st = static_cast<PngRead*>(png_get_progressive_ptr(png));
  if (!goesOn(*st)) png_error(png, "no longer wanted");
  if (!row || rowNum >= st->height) return;
  if (rowNum + 1 > st->rowsSeen) st->rowsSeen = rowNum + 1;
  const std::size_t rowBytes = st->width * 4;
  if (st->reducer) {
    std::memcpy(st->row.data(), row, rowBytes);
    rgbaToNative(st->row.data(), st->width, false);
    st->reducer->addRow(rowNum, st->row.data());
    return;
  }
  if (st->growing && !st->interlaced) {
    // A row of a plain image is final as it comes: converted once, straight into the shared
    // pixels (copied first while a snapshot still holds them).
    if (st->native.use_count() > 1) st->native = std::make_shared<ns::Bytes>(*st->native);
    std::uint8_t* out = st->native->data() + std::size_t(rowNum) * rowBytes;
    std::memcpy(out, row, rowBytes);
    rgbaToNative(out, st->width, false);
    return;
  }
  png_progressive_combine_row(png, st->rgba.data() + std::size_t(rowNum) * rowBytes, row);
  st->dirtyFrom = std::min<std::size_t>(st->dirtyFrom, rowNum);
  st->dirtyTo = std::max<std::size_t>(st->dirtyTo, std::size_t(rowNum) + 1);
}

void onEnd(png_structp png, png_infop) {
  static_cast<PngRead*>(png_get_progressive_ptr(png))->ended = true;
}

// Feeds data[from, to) through the filter, a slice at a time so that a late error still leaves the
// rows before it and a decode no longer wanted stops between slices.
void feedSlices(png_structp png, png_infop info, ChunkFilter& filter, const std::uint8_t* data, std::size_t from,
                std::size_t to, const PngRead& st, std::size_t* fed) {
  const std::size_t slice = 1 << 16;
  auto pass = [&](const std::uint8_t* p, std::size_t n) {
    if (!st.ended) png_process_data(png, info, const_cast<png_bytep>(p), n);
  };
  while (from < to && !st.ended) {
    if (!goesOn(st)) png_error(png, "no longer wanted");
    const std::size_t n = std::min(slice, to - from);
    const std::size_t at = from;
    from += n;
    if (fed) *fed = from;
    if (!filter.feed(data + at, n, pass)) png_error(png, "chunk too long");
  }
}

// Feeds `size` bytes to a progressive reader. Returns false when libpng stopped with an error.
bool runReader(const std::uint8_t* data, std::size_t size, PngRead& st) {
  Allocations allocations{st.meter};
  png_structp png = createReader(&allocations);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  ChunkFilter filter;
  bool ok = true;
  if (setjmp(png_jmpbuf(png))) {
    ok = false;
  } else {
    png_set_progressive_read_fn(png, &st, onInfo, onRow, onEnd);
    feedSlices(png, info, filter, data, 0, size, st, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

cg::ImageRef imageFrom(PngRead& st) {
  if (!st.headerDone || st.rowsSeen == 0) return nullptr;
  const bool complete = st.ended;
  const bool opaque = complete && !st.hasAlpha;
  if (st.reducer) return st.reducer->finish(opaque ? cg::kBitmapSkipFirstHost : cg::kBitmapPremultipliedFirstHost);
  rgbaToNative(st.rgba.data(), st.width * st.height, opaque);
  return cg::makeImage(st.width, st.height,
                       opaque ? cg::kBitmapSkipFirstHost : cg::kBitmapPremultipliedFirstHost, std::move(st.rgba));
}

class PNGDecoder : public Decoder {
 public:
  void update(const cg::DataRef& data, bool final, DecodeMeter&) override {
    data_ = data;
    final_ = final;
    if (!headerKnown_) readHeader();
    if (headerKnown_ && !alphaKnown_) scanForTransparency();
  }
  std::size_t count() const override { return headerKnown_ ? 1 : 0; }
  bool canDecodeReduced(std::size_t index) const override {
    return index == 0 && headerKnown_ && final_ && interlace_ == 0;
  }
  cg::ImageRef decodeReduced(std::size_t index, std::size_t factor, DecodeMeter& meter) override {
    if (!canDecodeReduced(index) || factor < 2) return nullptr;
    PngRead st(&meter);
    st.factor = factor;
    runReader(data_->data(), data_->size(), st);
    return imageFrom(st);
  }
  ns::Dictionary frameProperties(std::size_t) const override {
    ns::Dictionary d;
    d.setObject(ns::Value(static_cast<unsigned long long>(width_)), kCGImagePropertyPixelWidth);
    d.setObject(ns::Value(static_cast<unsigned long long>(height_)), kCGImagePropertyPixelHeight);
    d.setObject(ns::Value(hasAlpha_), kCGImagePropertyHasAlpha);
    ns::Dictionary png;
    png.setObject(ns::Value(int(interlace_)), kCGImagePropertyPNGInterlaceType);
    d.setObject(ns::Value(png), kCGImagePropertyPNGDictionary);
    return d;
  }
  ~PNGDecoder() override { closeReader(); }

  // The reader keeps its state between calls: only the bytes that arrived since the last call are
  // fed to it, and only the rows it produced since then are converted.
  cg::ImageRef decode(std::size_t index, DecodeMeter& meter) override {
    if (index != 0 || !data_) return nullptr;
    // Whole data that never grew decodes in one pass into the image's own pixels.
    if (final_ && !png_ && !failed_) {
      PngRead st(&meter);
      runReader(data_->data(), data_->size(), st);
      return imageFrom(st);
    }
    st_.meter = &meter;
    feed();
    st_.meter = nullptr;
    if (!st_.headerDone || st_.rowsSeen == 0) return nullptr;
    if (st_.interlaced) convertDirtyRows();
    const bool opaque = st_.ended && !st_.hasAlpha;
    // The snapshot shares the converted pixels; they are copied before the next change only while
    // a snapshot still holds them.
    auto pixels = st_.native;
    auto provider = cg::DataProvider::createWithData(pixels->data(), pixels->size(),
                                                     [pixels](const std::uint8_t*, std::size_t) {});
    return cg::Image::create(st_.width, st_.height, 8, 32, st_.width * 4, cg::ColorSpace::createDeviceRGB(),
                             opaque ? cg::kBitmapSkipFirstHost : cg::kBitmapPremultipliedFirstHost, provider);
  }

 private:
  void readHeader() {
    const auto& d = *data_;
    if (d.size() < 33) return;
    if (std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return;
    if (be32(&d[8]) != 13 || std::memcmp(&d[12], "IHDR", 4) != 0) return;
    std::uint32_t w = be32(&d[16]), h = be32(&d[20]);
    if (!sizeAllowed(w, h)) return;
    width_ = w;
    height_ = h;
    colorType_ = d[25];
    interlace_ = d[28];
    hasAlpha_ = (colorType_ & 4) != 0;
    alphaKnown_ = hasAlpha_;
    scanOffset_ = 33;
    headerKnown_ = true;
  }
  // A tRNS chunk before the image data gives alpha too.
  void scanForTransparency() {
    const auto& d = *data_;
    while (scanOffset_ + 8 <= d.size()) {
      std::uint64_t len = be32(&d[scanOffset_]);
      const std::uint8_t* type = &d[scanOffset_ + 4];
      if (std::memcmp(type, "tRNS", 4) == 0) {
        hasAlpha_ = alphaKnown_ = true;
        return;
      }
      if (std::memcmp(type, "IDAT", 4) == 0 || len > 0x7FFFFFFF) {
        alphaKnown_ = true;
        return;
      }
      scanOffset_ += std::size_t(len) + 12;
    }
  }

  void feed() {
    if (failed_ || st_.ended) return;
    if (!png_) {
      // The reader lives across calls, past any one meter: its own allocations go uncounted.
      png_ = createReader(nullptr);
      if (png_) info_ = png_create_info_struct(png_);
      if (!png_ || !info_) {
        closeReader();
        failed_ = true;
        return;
      }
      st_.growing = true;
      png_set_progressive_read_fn(png_, &st_, onInfo, onRow, onEnd);
    }
    const std::size_t size = data_->size();
    if (fed_ >= size) return;
    if (setjmp(png_jmpbuf(png_))) {
      // What arrived before the error stays.
      failed_ = true;
      return;
    }
    feedSlices(png_, info_, filter_, data_->data(), fed_, size, st_, &fed_);
  }
  // Interlaced passes land in the straight rows; the rows they touched are converted again.
  void convertDirtyRows() {
    if (st_.dirtyFrom >= st_.dirtyTo) return;
    const std::size_t rowBytes = st_.width * 4;
    if (st_.native.use_count() > 1) st_.native = std::make_shared<ns::Bytes>(*st_.native);
    const std::size_t from = st_.dirtyFrom * rowBytes, length = (st_.dirtyTo - st_.dirtyFrom) * rowBytes;
    std::memcpy(st_.native->data() + from, st_.rgba.data() + from, length);
    rgbaToNative(st_.native->data() + from, length / 4, false);
    st_.dirtyFrom = st_.height;
    st_.dirtyTo = 0;
  }
  void closeReader() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    png_ = nullptr;
    info_ = nullptr;
  }

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  PngRead st_{nullptr};
  ChunkFilter filter_;
  std::size_t fed_ = 0;
  bool failed_ = false;

  cg::DataRef data_;
  bool final_ = false;
  bool headerKnown_ = false, alphaKnown_ = false, hasAlpha_ = false;
  std::size_t width_ = 0, height_ = 0, scanOffset_ = 0;
  int colorType_ = 0, interlace_ = 0;
};

void writePngToVector(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<ns::Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void flushNothing(png_structp) {}

}  // namespace

std::unique_ptr<Decoder> makePNGDecoder() { return std::make_unique<PNGDecoder>(); }

cg::ImageRef decodePNGBytes(const std::uint8_t* data, std::size_t size, DecodeMeter& meter) {
  PngRead st(&meter);
  if (!runReader(data, size, st) || !st.ended) return nullptr;
  return imageFrom(st);
}

namespace {

// Kept apart from the caller so that nothing live across the jump is written after setjmp: the
// rows and the output belong to the caller, and the answer is the only thing decided here.
bool writeRows(png_structp png, png_infop info, ns::Bytes* encoded, png_bytep* rows, png_uint_32 w, png_uint_32 h,
               bool rgba) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, encoded, writePngToVector, flushNothing);
  png_set_IHDR(png, info, w, h, 8, rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (!rgba) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

bool encodePNG(const cg::Image& image, ns::Bytes& out, bool forceRGBA) {
  const bool rgba = forceRGBA || image.hasAlpha();
  // Straight RGBA (alpha last, default order), or RGBX whose padding the writer drops.
  ns::Bytes pixels = image.copyPixels(rgba ? cg::kCGImageAlphaLast : cg::kCGImageAlphaNoneSkipLast);
  const std::size_t w = image.width(), h = image.height();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  ns::Bytes encoded;
  std::vector<png_bytep> rows(h);
  for (std::size_t y = 0; y < h; ++y) rows[y] = pixels.data() + y * w * 4;
  const bool ok = writeRows(png, info, &encoded, rows.data(), png_uint_32(w), png_uint_32(h), rgba);
  png_destroy_write_struct(&png, &info);
  if (ok) out.insert(out.end(), encoded.begin(), encoded.end());
  return ok;
}

}  // namespace io::codec
