// The format readers and writers behind io::ImageSource and io::ImageDestination (internal to the
// graphics library).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/graphics/DecodeMeter.h"
#include "platform/graphics/Image.h"

namespace io::codec {

// Decoders refuse images above these, so hostile headers cannot claim unbounded memory.
inline constexpr std::size_t kMaxDimension = 32768;
inline constexpr std::size_t kMaxPixels = std::size_t(1) << 26;  // 64 M pixels, 256 MB of bitmap

inline bool sizeAllowed(std::uint64_t w, std::uint64_t h) {
  return w > 0 && h > 0 && w <= kMaxDimension && h <= kMaxDimension && w * h <= kMaxPixels;
}

// A picture decoded for showing is never larger than this, whatever it declares (16 MB of bitmap).
inline constexpr std::size_t kMaxShownPixels = std::size_t(1) << 22;

// A progressive JPEG keeps every coefficient of the picture while it is read (two bytes a sample,
// whatever size it is shown at): one that needs more than this is not decoded (about 21 M pixels
// with the usual half-size colour, 11 M with full-size colour).
inline constexpr std::uint64_t kMaxScanBufferBytes = std::uint64_t{64} << 20;

// What any decode may hold besides its rows and bitmaps, whatever the picture: its libraries'
// tables and inflate state and the small chunks or segments it reads whole.
inline constexpr std::uint64_t kDecodeAllowance = std::uint64_t{256} << 10;

// A picture of several images reads at most this many (an animation's frames, an icon's members,
// a TIFF's directories): one that holds more is read as its still first image, and no table of
// its images is built past the bound.
inline constexpr std::size_t kMaxFrames = 4096;
// What keeping one frame's record costs, wherever it is kept (the format's own record, the
// animated image's frame and its properties): the table is charged at this much a frame.
inline constexpr std::uint64_t kFrameRecordBytes = 512;

// The PNG chunks a decode reads: the critical ones and the transparency; every other chunk (text,
// colour profiles, suggested palettes, EXIF, animation control) is stepped over unread.
inline bool pngChunkIsDecoded(const std::uint8_t* type) {
  const bool critical = (type[0] & 0x20) == 0;
  return critical || std::memcmp(type, "tRNS", 4) == 0;
}
// Chunks a decode reads whole before it goes on (all but the image data) are never longer than
// this: the longest real one is a palette of 768 bytes.
inline constexpr std::uint32_t kMaxPNGSmallChunk = 4096;

// Averages the rows of a picture, as they come top to bottom, into one `factor` times smaller each
// way (ceil(w / factor) x ceil(h / factor)): a decoder that can hand over rows one at a time never
// holds the picture at full size. Pixels are 32-bit, premultiplied or opaque; each byte of a pixel
// is averaged on its own.
class RowReducer {
 public:
  // The running sums and the smaller picture are charged to `meter` while the reducer lives.
  RowReducer(std::size_t width, std::size_t height, std::size_t factor, DecodeMeter& meter);
  bool ok() const { return pixels_ != nullptr; }
  std::size_t width() const { return outW_; }
  std::size_t height() const { return outH_; }
  // Row `y` of the full picture; rows come in order (a row given twice is ignored).
  void addRow(std::size_t y, const std::uint8_t* row);
  // The rows so far (those never reached stay clear); the reducer is spent afterwards.
  cg::ImageRef finish(cg::BitmapInfo info);

 private:
  void flush();
  std::size_t srcW_, srcH_, factor_, outW_, outH_;
  std::size_t nextRow_ = 0, rowsInBlock_ = 0, outRow_ = 0;
  DecodeCharge charge_;
  std::vector<std::uint64_t> sums_;
  cg::PixelBufferRef pixels_;
};

// Each call that reads the data is given the meter of the decode it serves: what the call makes
// is charged to it, and the call stops at its next step once the meter says not to go on. What a
// decoder keeps between calls (the table of its frames) is charged while the call that makes it
// runs.
class Decoder {
 public:
  virtual ~Decoder() = default;
  // `data` is the whole data so far; each call's data extends the previous call's.
  virtual void update(const cg::DataRef& data, bool final, DecodeMeter& meter) = 0;
  virtual std::size_t count() const = 0;
  virtual ns::Dictionary containerProperties() const { return ns::Dictionary(); }
  virtual ns::Dictionary frameProperties(std::size_t index) const = 0;
  // The frame as a bitmap in the 8194 or 8198 layout; nullptr on failure.
  virtual cg::ImageRef decode(std::size_t index, DecodeMeter& meter) = 0;
  // The frame of complete data made `factor` (2 or more) times smaller each way while it is
  // decoded, no larger than ceil(w / factor) x ceil(h / factor); nullptr when this decoder cannot
  // (the caller then decodes at full size, within the shown-pixel cap, and scales).
  virtual cg::ImageRef decodeReduced(std::size_t /*index*/, std::size_t /*factor*/, DecodeMeter& /*meter*/) {
    return nullptr;
  }
  // Whether decodeReduced can answer for the frame.
  virtual bool canDecodeReduced(std::size_t /*index*/) const { return false; }
  // What decoding the frame holds besides its rows and its bitmap, at any size.
  virtual std::uint64_t bufferBytes(std::size_t /*index*/) const { return 0; }
};

std::unique_ptr<Decoder> makePNGDecoder();
std::unique_ptr<Decoder> makeJPEGDecoder();
std::unique_ptr<Decoder> makeGIFDecoder();
std::unique_ptr<Decoder> makeTIFFDecoder();
std::unique_ptr<Decoder> makeBMPDecoder();
std::unique_ptr<Decoder> makeICODecoder();
std::unique_ptr<Decoder> makeICNSDecoder();
std::unique_ptr<Decoder> makeJPEG2000Decoder();

struct EncodeFrame {
  cg::ImageRef image;
  ns::Dictionary properties;
};

// Each writer appends one container to `out`; false on failure.
bool encodePNG(const cg::Image& image, ns::Bytes& out, bool forceRGBA = false);
bool encodeJPEG(const cg::Image& image, double quality, ns::Bytes& out);
bool encodeGIF(const std::vector<EncodeFrame>& frames, const ns::Dictionary& container, ns::Bytes& out);
bool encodeTIFF(const std::vector<EncodeFrame>& frames, ns::Bytes& out);
bool encodeBMP(const cg::Image& image, ns::Bytes& out);
bool encodeICO(const std::vector<EncodeFrame>& frames, ns::Bytes& out);
bool encodeICNS(const std::vector<EncodeFrame>& frames, ns::Bytes& out);
bool encodeJPEG2000(const cg::Image& image, double quality, ns::Bytes& out);

// Decodes one whole PNG held in memory (used by ICO and ICNS members).
cg::ImageRef decodePNGBytes(const std::uint8_t* data, std::size_t size, DecodeMeter& meter);
// Decodes a headerless DIB (BITMAPINFOHEADER onwards); `icon` halves the height and applies the
// AND mask, as icon members are stored.
cg::ImageRef decodeDIB(const std::uint8_t* data, std::size_t size, bool icon, DecodeMeter& meter);

// Big-endian and little-endian readers.
inline std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// Straight RGBA rows to the 8194 layout (or 8198 when `opaque`), in place.
void rgbaToNative(std::uint8_t* pixels, std::size_t count, bool opaque);

}  // namespace io::codec
