// GIF: our own block scanner answers frames, delays and loop count as data arrives; giflib
// decodes the pixels, which are composed on a canvas by each frame's disposal, as a GIF plays.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/graphics/Codecs.h"
#include "platform/graphics/ImageIO.h"

namespace io::codec {

namespace {

struct FrameInfo {
  std::size_t left = 0, top = 0, width = 0, height = 0;
  int disposal = 0;
  int transparent = -1;
  int delayCs = 0;
};

// Walks the block structure; resumes where the previous call stopped at incomplete data.
struct Scanner {
  bool headerOk = false, done = false;
  std::size_t screenW = 0, screenH = 0;
  bool hasLoop = false;
  int loopCount = 0;
  std::size_t offset = 0;
  FrameInfo pendingGCE;
  bool hasPendingGCE = false;
  std::vector<FrameInfo> frames;  // complete frames
  bool partial = false;           // a frame has started but its data has not all arrived
  FrameInfo partialFrame;
  // More frames than kMaxFrames: the scan stopped there and the picture is its still first frame.
  bool overBound = false;

  // Skips sub-blocks from `p`; returns the offset after the terminator or 0 when incomplete.
  static std::size_t skipSubBlocks(const std::uint8_t* d, std::size_t n, std::size_t p) {
    while (p < n) {
      std::size_t len = d[p];
      if (len == 0) return p + 1;
      p += len + 1;
    }
    return 0;
  }

  void scan(const std::uint8_t* d, std::size_t n, DecodeMeter& meter) {
    if (!headerOk) {
      if (n < 13 || (std::memcmp(d, "GIF87a", 6) != 0 && std::memcmp(d, "GIF89a", 6) != 0)) return;
      screenW = le16(d + 6);
      screenH = le16(d + 8);
      std::size_t off = 13;
      if (d[10] & 0x80) off += 3u * (1u << ((d[10] & 7) + 1));
      if (off > n) return;
      offset = off;
      headerOk = true;
    }
    partial = false;
    // The walk stops at its next step once the decode is no longer wanted.
    for (std::size_t blocks = 1; !done && offset < n; ++blocks) {
      if (blocks % 1024 == 0 && !meter.goOn()) return;
      std::uint8_t b = d[offset];
      if (b == 0x3B) {
        done = true;
        break;
      }
      if (b == 0x21) {
        if (offset + 2 > n) return;
        std::uint8_t label = d[offset + 1];
        std::size_t body = offset + 2;
        std::size_t end = skipSubBlocks(d, n, body);
        if (!end) return;
        if (label == 0xF9 && body + 5 <= n && d[body] >= 4) {
          hasPendingGCE = true;
          pendingGCE = FrameInfo();
          std::uint8_t packed = d[body + 1];
          pendingGCE.disposal = (packed >> 2) & 7;
          pendingGCE.delayCs = le16(d + body + 2);
          if (packed & 1) pendingGCE.transparent = d[body + 4];
        } else if (label == 0xFF && body + 12 <= n && d[body] == 11 &&
                   (std::memcmp(d + body + 1, "NETSCAPE2.0", 11) == 0 ||
                    std::memcmp(d + body + 1, "ANIMEXTS1.0", 11) == 0)) {
          std::size_t sub = body + 12;
          if (sub + 4 <= n && d[sub] >= 3 && d[sub + 1] == 1) {
            hasLoop = true;
            loopCount = le16(d + sub + 2);
          }
        }
        offset = end;
        continue;
      }
      if (b == 0x2C) {
        if (offset + 10 > n) return;
        FrameInfo f = hasPendingGCE ? pendingGCE : FrameInfo();
        f.left = le16(d + offset + 1);
        f.top = le16(d + offset + 3);
        f.width = le16(d + offset + 5);
        f.height = le16(d + offset + 7);
        std::uint8_t packed = d[offset + 9];
        std::size_t p = offset + 10;
        if (packed & 0x80) p += 3u * (1u << ((packed & 7) + 1));
        p += 1;  // LZW minimum code size
        std::size_t end = p <= n ? skipSubBlocks(d, n, p) : 0;
        if (!end) {
          partial = true;
          partialFrame = f;
          return;
        }
        if (frames.size() == kMaxFrames) {
          overBound = done = true;
          frames.resize(1);
          frames.shrink_to_fit();
          break;
        }
        frames.push_back(f);
        hasPendingGCE = false;
        offset = end;
        continue;
      }
      done = true;  // not a block: the rest is unreadable
    }
  }
  std::size_t count() const { return overBound ? 1 : frames.size() + (partial ? 1 : 0); }
  const FrameInfo& frame(std::size_t i) const { return i < frames.size() ? frames[i] : partialFrame; }
};

struct ReadState {
  cg::DataRef data;
  std::size_t pos = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* buf, int len) {
  auto* st = static_cast<ReadState*>(gif->UserData);
  std::size_t avail = st->data->size() - st->pos;
  std::size_t n = std::min<std::size_t>(avail, std::size_t(std::max(len, 0)));
  std::memcpy(buf, st->data->data() + st->pos, n);
  st->pos += n;
  return int(n);
}

// The first frame of a GIF decoded as its bytes arrive: an LZW decoder that keeps its codes,
// bit buffer and place in the sub-blocks between calls, so each byte is decoded once however
// often the growing image is shown.
class IncrementalFirstFrame {
 public:
  // Decodes what arrived since the last call. False when the data cannot be read this way (the
  // caller then decodes from the start).
  bool advance(const std::uint8_t* d, std::size_t n) {
    if (failed_) return false;
    if (!started_ && !start(d, n)) return !failed_;
    while (!ended_ && pos_ < n) {
      if (blockLeft_ == 0) {
        std::size_t len = d[pos_++];
        if (len == 0) {
          ended_ = true;
          break;
        }
        blockLeft_ = len;
        continue;
      }
      std::size_t take = std::min(blockLeft_, n - pos_);
      for (std::size_t i = 0; i < take && !ended_; ++i) feedByte(d[pos_ + i]);
      pos_ += take;
      blockLeft_ -= take;
    }
    return true;
  }
  bool hasPixels() const { return emitted_ > 0; }
  // Every pixel of the frame arrived.
  bool complete() const { return emitted_ >= std::size_t(fw_) * fh_ || ended_; }
  // The canvas, shared with the images made from it until it changes again.
  cg::ImageRef snapshot() const {
    auto pixels = canvas_;
    auto provider = cg::DataProvider::createWithData(pixels->data(), pixels->size(),
                                                     [pixels](const std::uint8_t*, std::size_t) {});
    return cg::Image::create(W_, H_, 8, 32, W_ * 4, cg::ColorSpace::createDeviceRGB(),
                             cg::kBitmapPremultipliedFirstHost, provider);
  }
  void setTransparent(int index) { transparent_ = index; }

 private:
  // Finds the first image's descriptor, colour table and code size.
  bool start(const std::uint8_t* d, std::size_t n) {
    if (n < 13) return false;
    W_ = le16(d + 6);
    H_ = le16(d + 8);
    if (!sizeAllowed(W_, H_)) {
      failed_ = true;
      return false;
    }
    std::size_t off = 13;
    if (d[10] & 0x80) {
      globalTable_ = 13;
      globalCount_ = 1u << ((d[10] & 7) + 1);
      off += 3u * globalCount_;
    }
    while (off < n) {
      if (d[off] == 0x21) {
        std::size_t p = off + 2;
        while (p < n && d[p] != 0) p += std::size_t(d[p]) + 1;
        if (p >= n) return false;
        off = p + 1;
        continue;
      }
      if (d[off] != 0x2C) {
        failed_ = true;
        return false;
      }
      if (off + 10 > n) return false;
      fx_ = le16(d + off + 1), fy_ = le16(d + off + 3), fw_ = le16(d + off + 5), fh_ = le16(d + off + 7);
      std::uint8_t packed = d[off + 9];
      interlaced_ = (packed & 0x40) != 0;
      std::size_t p = off + 10;
      if (packed & 0x80) {
        tableCount_ = 1u << ((packed & 7) + 1);
        table_ = p;
        p += 3u * tableCount_;
      } else {
        tableCount_ = globalCount_;
        table_ = globalTable_;
      }
      if (p + 1 > n) return false;
      int minCode = d[p];
      if (minCode < 1 || minCode > 11 || fw_ == 0 || fh_ == 0 || tableCount_ == 0) {
        failed_ = true;
        return false;
      }
      colors_.assign(d + table_, d + table_ + 3 * tableCount_);
      clear_ = 1 << minCode;
      eoi_ = clear_ + 1;
      minCodeSize_ = minCode;
      resetCodes();
      pos_ = p + 1;
      canvas_ = std::make_shared<ns::Bytes>(W_ * H_ * 4, 0);
      started_ = true;
      return true;
    }
    return false;
  }
  void resetCodes() {
    codeSize_ = minCodeSize_ + 1;
    nextCode_ = eoi_ + 1;
    oldCode_ = -1;
  }
  void feedByte(std::uint8_t byte) {
    bits_ |= std::uint32_t(byte) << nbits_;
    nbits_ += 8;
    while (nbits_ >= codeSize_ && !ended_) {
      int code = int(bits_ & ((1u << codeSize_) - 1));
      bits_ >>= codeSize_;
      nbits_ -= codeSize_;
      handleCode(code);
    }
  }
  void handleCode(int code) {
    if (code == clear_) {
      resetCodes();
      return;
    }
    if (code == eoi_) {
      ended_ = true;
      return;
    }
    if (oldCode_ < 0) {
      if (code >= clear_) return;  // a first code must be a literal
      first_ = std::uint8_t(code);
      emit(first_);
      oldCode_ = code;
      return;
    }
    const int in = code;
    std::size_t top = 0;
    if (code >= nextCode_) {
      if (code > nextCode_) {  // not a code yet: the stream is broken
        ended_ = true;
        return;
      }
      stack_[top++] = first_;
      code = oldCode_;
    }
    while (code >= clear_ && top < stack_.size()) {
      stack_[top++] = suffix_[code];
      code = prefix_[code];
    }
    first_ = std::uint8_t(code);
    stack_[top++] = first_;
    while (top > 0) emit(stack_[--top]);
    if (nextCode_ < 4096) {
      prefix_[nextCode_] = std::uint16_t(oldCode_);
      suffix_[nextCode_] = first_;
      ++nextCode_;
      if (nextCode_ == (1 << codeSize_) && codeSize_ < 12) ++codeSize_;
    }
    oldCode_ = in;
  }
  // Writes the next pixel of the frame in its row order (interlaced passes included).
  void emit(std::uint8_t index) {
    const std::size_t total = std::size_t(fw_) * fh_;
    if (emitted_ >= total) return;
    const std::size_t i = emitted_++;
    const std::size_t col = i % fw_, line = i / fw_;
    std::size_t row = line;
    if (interlaced_) {
      static const std::size_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      std::size_t remaining = line;
      for (int pass = 0; pass < 4; ++pass) {
        std::size_t rows = fh_ > kStart[pass] ? (fh_ - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (remaining < rows) {
          row = kStart[pass] + remaining * kStep[pass];
          break;
        }
        remaining -= rows;
      }
    }
    const std::size_t x = fx_ + col, y = fy_ + row;
    if (x >= W_ || y >= H_ || index == transparent_ || index >= tableCount_) return;
    if (canvas_.use_count() > 1) canvas_ = std::make_shared<ns::Bytes>(*canvas_);
    std::uint8_t* p = canvas_->data() + (y * W_ + x) * 4;
    p[0] = colors_[index * 3 + 2], p[1] = colors_[index * 3 + 1], p[2] = colors_[index * 3], p[3] = 255;
  }

  bool started_ = false, failed_ = false, ended_ = false, interlaced_ = false;
  std::size_t W_ = 0, H_ = 0;
  std::size_t fx_ = 0, fy_ = 0, fw_ = 0, fh_ = 0;
  std::size_t globalTable_ = 0, globalCount_ = 0, table_ = 0, tableCount_ = 0;
  std::vector<std::uint8_t> colors_;
  int transparent_ = -1;
  int clear_ = 0, eoi_ = 0, minCodeSize_ = 0, codeSize_ = 0, nextCode_ = 0, oldCode_ = -1;
  std::uint8_t first_ = 0;
  std::uint16_t prefix_[4096] = {};
  std::uint8_t suffix_[4096] = {};
  std::array<std::uint8_t, 4097> stack_{};
  std::uint32_t bits_ = 0;
  int nbits_ = 0;
  std::size_t pos_ = 0, blockLeft_ = 0, emitted_ = 0;
  std::shared_ptr<ns::Bytes> canvas_;
};

class GIFDecoder : public Decoder {
 public:
  ~GIFDecoder() override { closeGif(); }

  // The table of frames is charged as a frame table while the call runs; one the meter refuses,
  // or a walk no longer wanted, leaves the picture unread.
  void update(const cg::DataRef& data, bool final, DecodeMeter& meter) override {
    data_ = data;
    final_ = final;
    scanner_.scan(data->data(), data->size(), meter);
    DecodeCharge listed(&meter);
    unlisted_ = !meter.goOn() || !listed.reset(std::uint64_t(scanner_.count()) * kFrameRecordBytes);
    closeGif();
    // Once every byte is here the picture is the whole data's, damaged or not, whatever was shown
    // while it arrived: the piecewise first frame goes.
    if (final) first_.reset();
  }
  std::size_t count() const override {
    if (unlisted_ || !scanner_.headerOk || !sizeAllowed(scanner_.screenW, scanner_.screenH)) return 0;
    return scanner_.count();
  }
  ns::Dictionary containerProperties() const override {
    ns::Dictionary d, gif;
    if (scanner_.hasLoop) gif.setObject(ns::Value(scanner_.loopCount), kCGImagePropertyGIFLoopCount);
    gif.setObject(ns::Value(static_cast<unsigned long long>(scanner_.screenW)), kCGImagePropertyGIFCanvasPixelWidth);
    gif.setObject(ns::Value(static_cast<unsigned long long>(scanner_.screenH)), kCGImagePropertyGIFCanvasPixelHeight);
    d.setObject(ns::Value(gif), kCGImagePropertyGIFDictionary);
    return d;
  }
  ns::Dictionary frameProperties(std::size_t index) const override {
    const FrameInfo& f = scanner_.frame(index);
    double unclamped = f.delayCs / 100.0;
    double clamped = unclamped < 0.011 ? 0.1 : unclamped;
    ns::Dictionary d, gif;
    d.setObject(ns::Value(static_cast<unsigned long long>(scanner_.screenW)), kCGImagePropertyPixelWidth);
    d.setObject(ns::Value(static_cast<unsigned long long>(scanner_.screenH)), kCGImagePropertyPixelHeight);
    d.setObject(ns::Value(true), kCGImagePropertyHasAlpha);
    gif.setObject(ns::Value(clamped), kCGImagePropertyGIFDelayTime);
    gif.setObject(ns::Value(unclamped), kCGImagePropertyGIFUnclampedDelayTime);
    d.setObject(ns::Value(gif), kCGImagePropertyGIFDictionary);
    return d;
  }

  bool canDecodeReduced(std::size_t index) const override { return final_ && index < count(); }
  // Each frame is drawn straight onto a canvas `factor` times smaller, one pixel of every factor
  // x factor block, so the full canvas is never held.
  cg::ImageRef decodeReduced(std::size_t index, std::size_t factor, DecodeMeter& meter) override {
    if (!canDecodeReduced(index) || factor < 2) return nullptr;
    return drawUpTo(index, factor, meter);
  }

  cg::ImageRef decode(std::size_t index, DecodeMeter& meter) override {
    if (index >= count()) return nullptr;
    // The first frame of growing data keeps its decoder between calls.
    if (index == 0 && !final_) {
      if (auto image = decodeFirstFrameIncrementally()) return image;
    }
    return drawUpTo(index, 1, meter);
  }

 private:
  cg::ImageRef drawUpTo(std::size_t index, std::size_t factor, DecodeMeter& meter) {
    if (factor != factor_) {
      closeGif();
      factor_ = factor;
    }
    // The canvas, the one kept for frames that restore it, a row of indexes and the library's
    // own tables, counted against the decode's allowance.
    const std::uint64_t canvas = std::uint64_t((scanner_.screenW + factor - 1) / factor) *
                                 ((scanner_.screenH + factor - 1) / factor) * 4;
    DecodeCharge charge(&meter, canvas * 2 + scanner_.screenW + (64 << 10));
    if (!charge.ok()) return nullptr;
    if (!gif_ || next_ > index) {
      if (!openGif()) return nullptr;
    }
    while (next_ <= index) {
      if (!meter.goOn()) {
        closeGif();
        return nullptr;
      }
      const std::size_t drawing = next_;
      if (!drawNextFrame(meter)) {
        // The stream broke off inside or before this frame: show what arrived, and start over
        // on the next request.
        const bool partialOk = drewRows_ && drawing == index;
        closeGif();
        if (!partialOk) return nullptr;
        break;
      }
    }
    if (final_ && index + 1 == scanner_.count()) {
      // The last frame: nothing follows it, so the canvas is handed over instead of copied.
      closeGif();
      return cg::makeImage(canvasW_, canvasH_, cg::kBitmapPremultipliedFirstHost, std::move(canvas_));
    }
    return cg::makeImage(canvasW_, canvasH_, cg::kBitmapPremultipliedFirstHost, canvas_);
  }

  cg::ImageRef decodeFirstFrameIncrementally() {
    if (!first_) {
      first_ = std::make_unique<IncrementalFirstFrame>();
      firstFailed_ = false;
    }
    if (firstFailed_) return nullptr;
    if (scanner_.count() > 0) first_->setTransparent(scanner_.frame(0).transparent);
    if (!first_->advance(data_->data(), data_->size())) {
      firstFailed_ = true;
      return nullptr;
    }
    if (!first_->hasPixels()) return nullptr;
    if (final_ && !first_->complete()) return nullptr;
    return first_->snapshot();
  }

  bool openGif() {
    closeGif();
    if (!sizeAllowed(scanner_.screenW, scanner_.screenH)) return false;
    read_.data = data_;
    read_.pos = 0;
    int err = 0;
    gif_ = DGifOpen(&read_, readFromMemory, &err);
    if (!gif_) return false;
    canvasW_ = (scanner_.screenW + factor_ - 1) / factor_;
    canvasH_ = (scanner_.screenH + factor_ - 1) / factor_;
    canvas_.assign(canvasW_ * canvasH_ * 4, 0);
    saved_.clear();
    next_ = 0;
    prevDisposal_ = 0;
    prevRect_ = FrameInfo();
    return true;
  }
  void closeGif() {
    if (gif_) {
      int err = 0;
      DGifCloseFile(gif_, &err);
      gif_ = nullptr;
    }
  }

  // The canvas pixels that stand for the screen pixels of `r`.
  void clearRect(const FrameInfo& r) {
    std::size_t x1 = std::min(scanner_.screenW, r.left + r.width);
    std::size_t y1 = std::min(scanner_.screenH, r.top + r.height);
    for (std::size_t y = (r.top + factor_ - 1) / factor_; y * factor_ < y1; ++y)
      for (std::size_t x = (r.left + factor_ - 1) / factor_; x * factor_ < x1; ++x)
        std::memset(&canvas_[(y * canvasW_ + x) * 4], 0, 4);
  }

  // Applies the previous frame's disposal, then reads the next image of the stream and draws it.
  bool drawNextFrame(DecodeMeter& meter) {
    drewRows_ = false;
    GifRecordType type;
    for (;;) {
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return false;
      if (type == TERMINATE_RECORD_TYPE) return false;
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif_, &code, &ext) == GIF_ERROR) return false;
        while (ext) {
          if (DGifGetExtensionNext(gif_, &ext) == GIF_ERROR) return false;
        }
        continue;
      }
      if (type == IMAGE_DESC_RECORD_TYPE) break;
      return false;
    }
    if (DGifGetImageDesc(gif_) == GIF_ERROR) return false;
    const std::size_t index = next_++;
    FrameInfo f = index < scanner_.count() ? scanner_.frame(index) : FrameInfo();
    f.left = std::size_t(std::max(gif_->Image.Left, 0));
    f.top = std::size_t(std::max(gif_->Image.Top, 0));
    f.width = std::size_t(std::max(gif_->Image.Width, 0));
    f.height = std::size_t(std::max(gif_->Image.Height, 0));
    if (index > 0) {
      if (prevDisposal_ == 2) clearRect(prevRect_);
      else if (prevDisposal_ == 3 && saved_.size() == canvas_.size()) canvas_ = saved_;
    }
    if (f.disposal == 3) saved_ = canvas_;
    prevDisposal_ = f.disposal;
    prevRect_ = f;

    const ColorMapObject* map = gif_->Image.ColorMap ? gif_->Image.ColorMap : gif_->SColorMap;
    if (f.width == 0 || f.height == 0 || !map || f.width > kMaxDimension || f.height > kMaxDimension) {
      // Nothing to draw; step over the image data.
      int codeSize = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif_, &codeSize, &block) == GIF_ERROR) return false;
      while (block) {
        if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return false;
      }
      return true;
    }
    std::vector<GifPixelType> line(f.width);
    static const std::size_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = gif_->Image.Interlace ? 4 : 1;
    const std::size_t W = scanner_.screenW, H = scanner_.screenH;
    for (int pass = 0; pass < passes; ++pass) {
      const std::size_t start = passes == 1 ? 0 : kStart[pass], step = passes == 1 ? 1 : kStep[pass];
      for (std::size_t row = start; row < f.height; row += step) {
        if (!meter.goOn() || DGifGetLine(gif_, line.data(), int(f.width)) == GIF_ERROR) return false;
        drewRows_ = true;
        const std::size_t y = f.top + row;
        if (y >= H || y % factor_ != 0) continue;
        std::uint8_t* out = &canvas_[(y / factor_) * canvasW_ * 4];
        // The first screen column at or after the frame's left edge that the canvas keeps.
        for (std::size_t cx = (f.left + factor_ - 1) / factor_ * factor_; cx < f.left + f.width; cx += factor_) {
          if (cx >= W) break;
          const int idx = line[cx - f.left];
          if (idx == f.transparent || idx >= map->ColorCount) continue;
          const GifColorType& c = map->Colors[idx];
          std::uint8_t* p = out + (cx / factor_) * 4;
          p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red, p[3] = 255;
        }
      }
    }
    return true;
  }

  cg::DataRef data_;
  bool final_ = false, unlisted_ = false;
  Scanner scanner_;
  ReadState read_;
  GifFileType* gif_ = nullptr;
  std::size_t next_ = 0;
  std::unique_ptr<IncrementalFirstFrame> first_;
  bool firstFailed_ = false;
  ns::Bytes canvas_, saved_;
  // The canvas keeps one screen pixel of every factor_ x factor_ block.
  std::size_t factor_ = 1, canvasW_ = 0, canvasH_ = 0;
  int prevDisposal_ = 0;
  FrameInfo prevRect_;
  bool drewRows_ = false;
};

}  // namespace

std::unique_ptr<Decoder> makeGIFDecoder() { return std::make_unique<GIFDecoder>(); }

namespace {

int writeToVector(GifFileType* gif, const GifByteType* data, int len) {
  auto* out = static_cast<ns::Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + len);
  return len;
}

struct Indexed {
  std::vector<GifByteType> pixels;
  std::vector<GifColorType> colors;
  int transparent = -1;
};

// Maps a frame to at most 256 colours: exactly when it has few enough, else by median cut.
// Pixels less than half opaque become the transparent index.
bool indexFrame(const cg::Image& image, Indexed& out) {
  const std::size_t w = image.width(), h = image.height(), n = w * h;
  ns::Bytes rgba = image.copyPixels(cg::kCGImageAlphaLast);  // straight R G B A
  bool anyTransparent = false;
  for (std::size_t i = 0; i < n; ++i)
    if (rgba[i * 4 + 3] < 128) {
      anyTransparent = true;
      break;
    }
  const std::size_t maxColors = anyTransparent ? 255 : 256;
  std::map<std::uint32_t, int> table;
  bool exact = true;
  for (std::size_t i = 0; i < n && exact; ++i) {
    const std::uint8_t* p = &rgba[i * 4];
    if (p[3] < 128) continue;
    std::uint32_t key = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    if (table.count(key)) continue;
    if (table.size() >= maxColors) exact = false;
    else table.emplace(key, int(table.size()));
  }
  out.pixels.assign(n, 0);
  if (exact) {
    out.colors.resize(table.size());
    for (auto& [key, idx] : table) out.colors[idx] = {GifByteType(key >> 16), GifByteType(key >> 8), GifByteType(key)};
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = &rgba[i * 4];
      if (p[3] < 128) continue;
      out.pixels[i] = GifByteType(table[(std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]]);
    }
  } else {
    std::vector<GifByteType> r(n), g(n), b(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = rgba[i * 4], g[i] = rgba[i * 4 + 1], b[i] = rgba[i * 4 + 2];
    int size = int(maxColors);
    std::vector<GifColorType> map(256);
    if (GifQuantizeBuffer(unsigned(w), unsigned(h), &size, r.data(), g.data(), b.data(), out.pixels.data(),
                          map.data()) == GIF_ERROR)
      return false;
    out.colors.assign(map.begin(), map.begin() + std::min(size, int(maxColors)));
  }
  if (anyTransparent) {
    out.transparent = int(out.colors.size());
    out.colors.push_back({0, 0, 0});
    for (std::size_t i = 0; i < n; ++i)
      if (rgba[i * 4 + 3] < 128) out.pixels[i] = GifByteType(out.transparent);
  }
  if (out.colors.empty()) out.colors.push_back({0, 0, 0});
  return true;
}

double gifDelay(const ns::Dictionary& props) {
  ns::Value gif = props[kCGImagePropertyGIFDictionary];
  ns::Value v = gif[kCGImagePropertyGIFDelayTime];
  if (!v.number()) v = gif[kCGImagePropertyGIFUnclampedDelayTime];
  return v.number() ? v.number()->doubleValue() : 0;
}

}  // namespace

bool encodeGIF(const std::vector<EncodeFrame>& frames, const ns::Dictionary& container, ns::Bytes& out) {
  if (frames.empty()) return false;
  std::size_t canvasW = 0, canvasH = 0;
  for (auto& f : frames) {
    if (!f.image || f.image->width() > 65535 || f.image->height() > 65535) return false;
    canvasW = std::max(canvasW, f.image->width());
    canvasH = std::max(canvasH, f.image->height());
  }
  ns::Bytes encoded;
  int err = 0;
  GifFileType* gif = EGifOpen(&encoded, writeToVector, &err);
  if (!gif) return false;
  bool ok = false;
  do {
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, int(canvasW), int(canvasH), 8, 0, nullptr) == GIF_ERROR) break;
    ns::Value loop = container[kCGImagePropertyGIFDictionary][kCGImagePropertyGIFLoopCount];
    if (loop.number() || frames.size() > 1) {
      int count = loop.number() ? std::clamp(loop.number()->intValue(), 0, 65535) : 0;
      GifByteType app[11];
      std::memcpy(app, "NETSCAPE2.0", 11);
      GifByteType sub[3] = {1, GifByteType(count & 0xFF), GifByteType(count >> 8)};
      if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
          EGifPutExtensionBlock(gif, 11, app) == GIF_ERROR || EGifPutExtensionBlock(gif, 3, sub) == GIF_ERROR ||
          EGifPutExtensionTrailer(gif) == GIF_ERROR)
        break;
    }
    bool frameOk = true;
    for (auto& f : frames) {
      Indexed idx;
      if (!indexFrame(*f.image, idx)) {
        frameOk = false;
        break;
      }
      GraphicsControlBlock gcb;
      gcb.DisposalMode = DISPOSE_BACKGROUND;  // every frame is whole; clear it before the next
      gcb.UserInputFlag = false;
      gcb.DelayTime = int(std::lround(std::clamp(gifDelay(f.properties), 0.0, 655.35) * 100));
      gcb.TransparentColor = idx.transparent >= 0 ? idx.transparent : NO_TRANSPARENT_COLOR;
      GifByteType ext[4];
      std::size_t extLen = EGifGCBToExtension(&gcb, ext);
      if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(extLen), ext) == GIF_ERROR) {
        frameOk = false;
        break;
      }
      int bits = 1;
      while ((1 << bits) < int(idx.colors.size())) ++bits;
      ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
      if (!map) {
        frameOk = false;
        break;
      }
      std::memset(map->Colors, 0, sizeof(GifColorType) * std::size_t(1 << bits));
      std::copy(idx.colors.begin(), idx.colors.end(), map->Colors);
      const int w = int(f.image->width()), h = int(f.image->height());
      bool put = EGifPutImageDesc(gif, 0, 0, w, h, false, map) != GIF_ERROR;
      GifFreeMapObject(map);
      for (int y = 0; put && y < h; ++y)
        put = EGifPutLine(gif, idx.pixels.data() + std::size_t(y) * std::size_t(w), w) != GIF_ERROR;
      if (!put) {
        frameOk = false;
        break;
      }
    }
    ok = frameOk;
  } while (false);
  if (EGifCloseFile(gif, &err) == GIF_ERROR) ok = false;
  if (ok) out.insert(out.end(), encoded.begin(), encoded.end());
  return ok;
}

}  // namespace io::codec
