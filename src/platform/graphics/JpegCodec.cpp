// JPEG through libjpeg-turbo. Data that ends early is read as if an end marker followed, which
// gives the rows (baseline) or scans (progressive) received so far.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "platform/graphics/Codecs.h"
#include "platform/graphics/ImageIO.h"

namespace io::codec {

namespace {

constexpr int kMaxScans = 1000;  // more scans than any real progressive file has

struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void onError(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorMgr*>(cinfo->err)->jump, 1); }
void onMessage(j_common_ptr, int) {}

// The most the library may hold in its whole-picture buffers: what is left of the decode's grant
// (its rows and tables are counted in libraryBytes; past this it fails rather than allocates).
long memoryAllowed(const DecodeMeter& meter) {
  const std::uint64_t left = meter.limit() - std::min(meter.limit(), meter.inUse());
  return long(std::clamp<std::uint64_t>(left, 1, 512u << 20));
}

// The library's progress hook, with the meter of the call under way.
struct Progress {
  jpeg_progress_mgr pub;
  DecodeMeter* meter;
};

// Called at every row read and every stretch of input taken in: where a decode no longer wanted
// stops.
void onProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* progress = reinterpret_cast<Progress*>(d->progress);
  if (d->input_scan_number > kMaxScans || (progress->meter && !progress->meter->goOn())) onError(cinfo);
}

// What the library holds while it decodes a picture whose header it has read: every coefficient
// of a picture of several scans, and its rows of samples on the way to pixels (with room for its
// tables and state).
std::uint64_t sampleRowBytes(std::uint64_t width, std::uint64_t components, std::uint64_t vMax);

std::uint64_t libraryBytes(jpeg_decompress_struct& cinfo) {
  std::uint64_t total = sampleRowBytes(cinfo.image_width, std::uint64_t(std::max(cinfo.num_components, 0)),
                                       std::uint64_t(std::max(cinfo.max_v_samp_factor, 1)));
  // A sequential picture whose first scan holds only some of its components is kept whole as
  // coefficients too, as a progressive one is.
  if (!jpeg_has_multiple_scans(&cinfo)) return total;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    const std::uint64_t h = std::max(1, c.h_samp_factor), v = std::max(1, c.v_samp_factor);
    total += (c.width_in_blocks + h - 1) / h * h * ((c.height_in_blocks + v - 1) / v * v) * 128;
  }
  return total;
}

struct Source {
  jpeg_source_mgr pub;
  const std::uint8_t* data;
  std::size_t size;
  int fakeEnds = 0;
};

const JOCTET kFakeEOI[2] = {0xFF, JPEG_EOI};

void initSource(j_decompress_ptr) {}
boolean fillInput(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  if (++src->fakeEnds > 64) onError(reinterpret_cast<j_common_ptr>(cinfo));
  src->pub.next_input_byte = kFakeEOI;
  src->pub.bytes_in_buffer = 2;
  return TRUE;
}
void skipInput(j_decompress_ptr cinfo, long n) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  if (n <= 0) return;
  while (std::size_t(n) > src->pub.bytes_in_buffer) {
    n -= long(src->pub.bytes_in_buffer);
    fillInput(cinfo);
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= std::size_t(n);
}
void termSource(j_decompress_ptr) {}

// Reads the EXIF orientation (1..8) from an APP1 payload; 0 when absent.
int exifOrientation(const std::uint8_t* p, std::size_t n) {
  if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return 0;
  const std::uint8_t* t = p + 6;
  std::size_t tn = n - 6;
  bool le;
  if (t[0] == 'I' && t[1] == 'I') le = true;
  else if (t[0] == 'M' && t[1] == 'M') le = false;
  else return 0;
  auto u16 = [&](std::size_t o) { return le ? le16(t + o) : be16(t + o); };
  auto u32 = [&](std::size_t o) { return le ? le32(t + o) : be32(t + o); };
  std::uint64_t ifd = u32(4);
  if (ifd + 2 > tn) return 0;
  std::size_t entries = u16(std::size_t(ifd));
  for (std::size_t i = 0; i < entries; ++i) {
    std::uint64_t e = ifd + 2 + i * 12;
    if (e + 12 > tn) return 0;
    if (u16(std::size_t(e)) == 0x0112) {
      int v = u16(std::size_t(e) + 8);
      return v >= 1 && v <= 8 ? v : 0;
    }
  }
  return 0;
}

struct Header {
  bool known = false;
  std::size_t width = 0, height = 0;
  int components = 0;
  bool progressive = false;
  int orientation = 0;
  // What reading every scan holds (a progressive picture, or a sequential one whose first scan
  // holds only some of its components): the coefficients of each component (64 of two bytes a
  // block, blocks padded to whole units of its sampling).
  std::uint64_t scanBufferBytes = 0;
  // What the library holds besides (libraryBytes, from the header alone).
  std::uint64_t libraryBytes = 0;
};

// The library's rows of samples on the way to pixels, with room for its tables and state.
std::uint64_t sampleRowBytes(std::uint64_t width, std::uint64_t components, std::uint64_t vMax) {
  return (64 << 10) + width * components * vMax * 8 * 2;
}

std::uint64_t coefficientBytes(const std::uint8_t* seg, std::size_t segLen, std::size_t width, std::size_t height) {
  const std::size_t count = seg[5];
  if (count == 0 || segLen < 6 + count * 3) return 0;
  std::uint64_t hMax = 1, vMax = 1;
  for (std::size_t i = 0; i < count; ++i) {
    hMax = std::max<std::uint64_t>(hMax, seg[7 + i * 3] >> 4);
    vMax = std::max<std::uint64_t>(vMax, seg[7 + i * 3] & 0x0F);
  }
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t h = std::max(1, seg[7 + i * 3] >> 4), v = std::max(1, seg[7 + i * 3] & 0x0F);
    const std::uint64_t columns = (width * h + hMax - 1) / hMax, rows = (height * v + vMax - 1) / vMax;
    const std::uint64_t blocksWide = ((columns + 7) / 8 + h - 1) / h * h, blocksHigh = ((rows + 7) / 8 + v - 1) / v * v;
    total += blocksWide * blocksHigh * 128;
  }
  return total;
}

// Walks the markers up to the first scan.
Header readHeader(const std::uint8_t* d, std::size_t n) {
  Header h;
  const std::uint8_t* frame = nullptr;  // the frame header's segment
  std::size_t frameLen = 0, off = 2;
  while (off + 4 <= n) {
    if (d[off] != 0xFF) return h;
    std::uint8_t m = d[off + 1];
    if (m == 0xFF) {
      ++off;
      continue;
    }
    if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
      off += 2;
      continue;
    }
    std::size_t len = be16(d + off + 2);
    if (len < 2) return h;
    const std::uint8_t* seg = d + off + 4;
    std::size_t segLen = len - 2;
    if (off + 2 + len > n) return h;  // incomplete segment
    if (m == 0xE1 && !h.orientation) h.orientation = exifOrientation(seg, segLen);
    bool sof = (m >= 0xC0 && m <= 0xCF) && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof && segLen >= 6) {
      h.height = be16(seg + 1);
      h.width = be16(seg + 3);
      h.components = seg[5];
      h.progressive = m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
      h.known = sizeAllowed(h.width, h.height);
      if (h.progressive) h.scanBufferBytes = coefficientBytes(seg, segLen, h.width, h.height);
      frame = seg;
      frameLen = segLen;
      std::uint64_t vMax = 1;
      for (std::size_t i = 0; i < std::size_t(h.components) && segLen >= 6 + (i + 1) * 3; ++i)
        vMax = std::max<std::uint64_t>(vMax, seg[7 + i * 3] & 0x0F);
      h.libraryBytes = sampleRowBytes(h.width, h.components, vMax);
    }
    if (m == 0xDA && frame && !h.progressive && segLen >= 1 && seg[0] < h.components)
      h.scanBufferBytes = coefficientBytes(frame, frameLen, h.width, h.height);
    if (m == 0xDA || m == 0xD9) return h;
    off += 2 + len;
  }
  return h;
}

// Starts a decompressor (its error manager already set) on whole data held in memory and reads
// the header; true when the picture is CMYK, which is then what the rows come as (else BGRX).
bool openWholeData(jpeg_decompress_struct& cinfo, Source& src, Progress& progress, const std::uint8_t* data,
                   std::size_t size, DecodeMeter& meter, DecodeCharge& charge) {
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = memoryAllowed(meter);
  progress.pub.progress_monitor = onProgress;
  progress.meter = &meter;
  cinfo.progress = &progress.pub;
  src = Source{};
  src.pub.init_source = initSource;
  src.pub.fill_input_buffer = fillInput;
  src.pub.skip_input_data = skipInput;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = termSource;
  src.pub.next_input_byte = data;
  src.pub.bytes_in_buffer = size;
  src.data = data;
  src.size = size;
  cinfo.src = &src.pub;
  jpeg_read_header(&cinfo, TRUE);
  if (!sizeAllowed(cinfo.image_width, cinfo.image_height)) onError(reinterpret_cast<j_common_ptr>(&cinfo));
  if (!charge.reset(libraryBytes(cinfo))) onError(reinterpret_cast<j_common_ptr>(&cinfo));
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  return cmyk;
}

void invertedCMYKToNative(std::uint8_t* p, std::size_t count) {
  // Adobe files store CMYK inverted: the stored values are the colour's light.
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    std::uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
    std::uint8_t r = std::uint8_t(c * k / 255), g = std::uint8_t(m * k / 255), b = std::uint8_t(y * k / 255);
    p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
  }
}

cg::ImageRef decodeJPEG(const std::uint8_t* data, std::size_t size, DecodeMeter& meter) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  Source src;
  Progress progress;
  ns::Bytes pixels;  // outlives the jump
  DecodeCharge charge{&meter};
  // Written between setjmp and a possible longjmp, so kept out of registers.
  volatile std::size_t rows = 0, width = 0, height = 0;
  volatile bool cmyk = false;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = onMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (rows == 0) return nullptr;
  } else {
    cmyk = openWholeData(cinfo, src, progress, data, size, meter, charge);
    jpeg_start_decompress(&cinfo);
    width = cinfo.output_width;
    height = cinfo.output_height;
    if (!charge.reset(libraryBytes(cinfo) + std::uint64_t(width) * height * 4))
      onError(reinterpret_cast<j_common_ptr>(&cinfo));
    pixels.assign(width * height * 4, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = pixels.data() + std::size_t(cinfo.output_scanline) * width * 4;
      if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
      rows = cinfo.output_scanline;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
  }
  if (cmyk) invertedCMYKToNative(pixels.data(), width * height);
  return cg::makeImage(width, height, cg::kBitmapSkipFirstHost, std::move(pixels));
}

// What a reduced decode builds; it belongs to the caller, so nothing the jump could leave
// undefined is read after it.
struct ReducedOut {
  explicit ReducedOut(DecodeMeter& given) : meter(given), charge(&given) {}
  DecodeMeter& meter;
  std::unique_ptr<RowReducer> reducer;
  ns::Bytes row;
  bool cmyk = false;
  DecodeCharge charge;
};

// The decoder's own DCT scaling takes the largest power of two up to 8 within the factor; rows
// are averaged down by the rest as they come, so only one scaled row is held at a time.
bool readReducedRows(const std::uint8_t* data, std::size_t size, std::size_t factor, ReducedOut* out) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  Source src;
  Progress progress;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = onMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out->cmyk = openWholeData(cinfo, src, progress, data, size, out->meter, out->charge);
  unsigned denominator = 1;
  while (denominator < 8 && denominator * 2 <= factor) denominator *= 2;
  cinfo.scale_num = 1;
  cinfo.scale_denom = denominator;
  jpeg_start_decompress(&cinfo);
  const std::size_t width = cinfo.output_width, height = cinfo.output_height;
  out->reducer = std::make_unique<RowReducer>(width, height, factor / denominator, out->meter);
  if (!out->reducer->ok()) onError(reinterpret_cast<j_common_ptr>(&cinfo));
  out->row.assign(width * 4, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    const std::size_t y = cinfo.output_scanline;
    JSAMPROW row = out->row.data();
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    if (out->cmyk) invertedCMYKToNative(out->row.data(), width);
    out->reducer->addRow(y, out->row.data());
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

cg::ImageRef decodeJPEGReduced(const std::uint8_t* data, std::size_t size, std::size_t factor, DecodeMeter& meter) {
  ReducedOut out(meter);
  readReducedRows(data, size, factor, &out);
  // Rows read before a failure still make a picture, as a full decode keeps them.
  return out.reducer ? out.reducer->finish(cg::kBitmapSkipFirstHost) : nullptr;
}

// A decompressor that keeps its state while data arrives: its source suspends at the end of the
// data so far (or, once the data is final, reads an end marker there), and it picks up where it
// stopped. Baseline images grow row by row; progressive ones show each completed scan.
class IncrementalJPEG {
 public:
  IncrementalJPEG() {
    cinfo_.err = jpeg_std_error(&err_.pub);
    err_.pub.error_exit = onError;
    err_.pub.emit_message = onMessage;
    std::memset(&src_, 0, sizeof src_);
    src_.pub.init_source = initSource;
    src_.pub.fill_input_buffer = fill;
    src_.pub.skip_input_data = skip;
    src_.pub.resync_to_restart = jpeg_resync_to_restart;
    src_.pub.term_source = termSource;
    src_.owner = this;
    if (setjmp(err_.jump)) {
      failed_ = true;
      return;
    }
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    progress_.pub.progress_monitor = onProgress;
    progress_.meter = nullptr;
    cinfo_.progress = &progress_.pub;
    cinfo_.src = &src_.pub;
  }
  ~IncrementalJPEG() {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }
  IncrementalJPEG(const IncrementalJPEG&) = delete;
  IncrementalJPEG& operator=(const IncrementalJPEG&) = delete;

  // Takes the data so far and decodes what it can; the image of what has been decoded, or null.
  // What it keeps lives past the call: `meter` bounds the library's buffers and says whether to
  // go on, and is charged nothing.
  cg::ImageRef advance(const cg::DataRef& data, bool final, DecodeMeter& meter) {
    if (!failed_ && phase_ != Phase::Done) {
      // The unread part of the new data starts where the old data was consumed up to.
      std::size_t consumed = base_ ? std::size_t(src_.pub.next_input_byte - base_) : 0;
      data_ = data;
      final_ = final;
      base_ = data->data();
      consumed = std::min(consumed, data->size());
      src_.pub.next_input_byte = base_ + consumed;
      src_.pub.bytes_in_buffer = data->size() - consumed;
      if (src_.pendingSkip > 0) {
        std::size_t n = std::min(src_.pendingSkip, src_.pub.bytes_in_buffer);
        src_.pub.next_input_byte += n;
        src_.pub.bytes_in_buffer -= n;
        src_.pendingSkip -= n;
      }
      if (setjmp(err_.jump)) {
        failed_ = true;
      } else {
        cinfo_.mem->max_memory_to_use = memoryAllowed(meter);
        progress_.meter = &meter;
        run();
      }
      progress_.meter = nullptr;
    }
    if (!pixels_ || rows_ == 0) return nullptr;
    auto pixels = pixels_;
    auto provider = cg::DataProvider::createWithData(pixels->data(), pixels->size(),
                                                     [pixels](const std::uint8_t*, std::size_t) {});
    return cg::Image::create(width_, height_, 8, 32, width_ * 4, cg::ColorSpace::createDeviceRGB(),
                             cg::kBitmapSkipFirstHost, provider);
  }

 private:
  enum class Phase { Header, Start, Rows, Scans, Done };
  struct SuspendingSource {
    jpeg_source_mgr pub;
    IncrementalJPEG* owner;
    std::size_t pendingSkip;
    int fakeEnds;
  };

  static boolean fill(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<SuspendingSource*>(cinfo->src);
    if (!src->owner->final_) return FALSE;  // wait for more data
    if (++src->fakeEnds > 64) onError(reinterpret_cast<j_common_ptr>(cinfo));
    src->pub.next_input_byte = kFakeEOI;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  static void skip(j_decompress_ptr cinfo, long n) {
    auto* src = reinterpret_cast<SuspendingSource*>(cinfo->src);
    if (n <= 0) return;
    if (std::size_t(n) <= src->pub.bytes_in_buffer) {
      src->pub.next_input_byte += n;
      src->pub.bytes_in_buffer -= std::size_t(n);
      return;
    }
    std::size_t rest = std::size_t(n) - src->pub.bytes_in_buffer;
    src->pub.next_input_byte += src->pub.bytes_in_buffer;
    src->pub.bytes_in_buffer = 0;
    if (src->owner->final_) return;  // nothing more will come
    src->pendingSkip += rest;
  }

  // Before pixels change, a snapshot still holding them keeps its own copy.
  void writable() {
    if (pixels_.use_count() > 1) pixels_ = std::make_shared<ns::Bytes>(*pixels_);
  }
  bool readRowsInto() {
    while (cinfo_.output_scanline < cinfo_.output_height) {
      std::size_t y = cinfo_.output_scanline;
      JSAMPROW row = pixels_->data() + y * width_ * 4;
      if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) return false;  // suspended
      if (cmyk_) invertedCMYKToNative(row, width_);
      rows_ = std::max<std::size_t>(rows_, cinfo_.output_scanline);
    }
    return true;
  }

  void run() {
    if (phase_ == Phase::Header) {
      if (jpeg_read_header(&cinfo_, TRUE) == JPEG_SUSPENDED) return;
      if (!sizeAllowed(cinfo_.image_width, cinfo_.image_height)) onError(reinterpret_cast<j_common_ptr>(&cinfo_));
      cmyk_ = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
      cinfo_.out_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_BGRX;
      cinfo_.buffered_image = jpeg_has_multiple_scans(&cinfo_);
      phase_ = Phase::Start;
    }
    if (phase_ == Phase::Start) {
      if (!jpeg_start_decompress(&cinfo_)) return;
      width_ = cinfo_.output_width;
      height_ = cinfo_.output_height;
      pixels_ = std::make_shared<ns::Bytes>(width_ * height_ * 4, 0);
      phase_ = cinfo_.buffered_image ? Phase::Scans : Phase::Rows;
    }
    if (phase_ == Phase::Rows) {
      writable();
      if (!readRowsInto()) return;
      jpeg_finish_decompress(&cinfo_);
      phase_ = Phase::Done;
      return;
    }
    if (phase_ == Phase::Scans) {
      int status;
      do {
        status = jpeg_consume_input(&cinfo_);
      } while (status != JPEG_SUSPENDED && status != JPEG_REACHED_EOI);
      const bool complete = status == JPEG_REACHED_EOI || jpeg_input_complete(&cinfo_);
      // Only completed scans are shown, so showing never waits for data.
      const int scan = complete ? cinfo_.input_scan_number : cinfo_.input_scan_number - 1;
      if (scan >= 1 && scan != shownScan_) {
        writable();
        jpeg_start_output(&cinfo_, scan);
        cinfo_.output_scanline = 0;
        const bool done = readRowsInto();
        jpeg_finish_output(&cinfo_);
        if (done) shownScan_ = scan;
      }
      if (complete && shownScan_ == scan) {
        jpeg_finish_decompress(&cinfo_);
        phase_ = Phase::Done;
      }
    }
  }

  jpeg_decompress_struct cinfo_;
  ErrorMgr err_;
  SuspendingSource src_;
  Progress progress_;
  bool created_ = false, failed_ = false, final_ = false, cmyk_ = false;
  Phase phase_ = Phase::Header;
  cg::DataRef data_;
  const std::uint8_t* base_ = nullptr;
  std::size_t width_ = 0, height_ = 0, rows_ = 0;
  int shownScan_ = 0;
  std::shared_ptr<ns::Bytes> pixels_;
};

class JPEGDecoder : public Decoder {
 public:
  void update(const cg::DataRef& data, bool final, DecodeMeter&) override {
    data_ = data;
    final_ = final;
    if (!header_.known || !header_.orientation) header_ = readHeader(data->data(), data->size());
    // Once every byte is here the picture is the whole data's, damaged or not, whatever was shown
    // while it arrived: the piecewise decompressor and its buffers go.
    if (final) incremental_.reset();
  }
  std::size_t count() const override { return header_.known ? 1 : 0; }
  ns::Dictionary frameProperties(std::size_t) const override {
    ns::Dictionary d;
    d.setObject(ns::Value(static_cast<unsigned long long>(header_.width)), kCGImagePropertyPixelWidth);
    d.setObject(ns::Value(static_cast<unsigned long long>(header_.height)), kCGImagePropertyPixelHeight);
    d.setObject(ns::Value(false), kCGImagePropertyHasAlpha);
    if (header_.orientation) d.setObject(ns::Value(header_.orientation), kCGImagePropertyOrientation);
    ns::Dictionary jfif;
    jfif.setObject(ns::Value(header_.progressive), kCGImagePropertyJFIFIsProgressive);
    d.setObject(ns::Value(jfif), kCGImagePropertyJFIFDictionary);
    return d;
  }
  bool canDecodeReduced(std::size_t index) const override { return index == 0 && data_ && header_.known && final_; }
  std::uint64_t bufferBytes(std::size_t) const override { return header_.scanBufferBytes + header_.libraryBytes; }
  cg::ImageRef decodeReduced(std::size_t index, std::size_t factor, DecodeMeter& meter) override {
    if (!canDecodeReduced(index) || factor < 2 || !scansFit()) return nullptr;
    return decodeJPEGReduced(data_->data(), data_->size(), factor, meter);
  }
  cg::ImageRef decode(std::size_t index, DecodeMeter& meter) override {
    if (index != 0 || !data_ || !header_.known || !scansFit()) return nullptr;
    // Whole data decodes in one go; growing data through a decompressor that keeps its place.
    if (final_) return decodeJPEG(data_->data(), data_->size(), meter);
    if (!incremental_) incremental_ = std::make_unique<IncrementalJPEG>();
    return incremental_->advance(data_, final_, meter);
  }

 private:
  bool scansFit() const { return header_.scanBufferBytes <= kMaxScanBufferBytes; }

  cg::DataRef data_;
  bool final_ = false;
  Header header_;
  std::unique_ptr<IncrementalJPEG> incremental_;
};

}  // namespace

std::unique_ptr<Decoder> makeJPEGDecoder() { return std::make_unique<JPEGDecoder>(); }

bool encodeJPEG(const cg::Image& image, double quality, ns::Bytes& out) {
  const std::size_t w = image.width(), h = image.height();
  if (w > 65500 || h > 65500) return false;
  // Drawn over black where transparent, as an opaque bitmap shows it.
  ns::Bytes pixels = image.copyPixels(cg::kBitmapSkipFirstHost);
  jpeg_compress_struct cinfo;
  ErrorMgr err;
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = onMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  if (!(quality >= 0)) quality = 0;
  if (quality > 1) quality = 1;
  int q = int(quality * 100 + 0.5);
  jpeg_set_quality(&cinfo, q < 1 ? 1 : q, TRUE);
  cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = pixels.data() + std::size_t(cinfo.next_scanline) * w * 4;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  out.insert(out.end(), mem, mem + memSize);
  std::free(mem);
  return true;
}

}  // namespace io::codec
