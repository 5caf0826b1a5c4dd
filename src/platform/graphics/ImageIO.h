// io:: reads and writes encoded images: an image source takes whole or growing data and answers
// its type, frame count, properties and frame images; an image destination collects images and
// properties and writes one container. Formats: PNG, JPEG, GIF (animated), TIFF, BMP, ICO, and
// PNG members of ICNS (read only).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/graphics/DecodeMeter.h"
#include "platform/graphics/Image.h"

namespace io {

// What a source's call that reads the data may hold when its caller gives it no meter: it gets a
// meter of its own of this many bytes, room for the largest picture a decoder takes (64 M pixels,
// 256 MB of bitmap) and as much again for what decoding it holds besides.
inline constexpr std::uint64_t kDefaultDecodeBytes = std::uint64_t{512} << 20;

// Type identifiers.
inline constexpr const char* kUTTypeJPEG = "public.jpeg";
inline constexpr const char* kUTTypeJPEG2000 = "public.jpeg-2000";
inline constexpr const char* kUTTypeTIFF = "public.tiff";
inline constexpr const char* kUTTypeBMP = "com.microsoft.bmp";
inline constexpr const char* kUTTypeICO = "com.microsoft.ico";
inline constexpr const char* kUTTypeAppleICNS = "com.apple.icns";
inline constexpr const char* kUTTypeGIF = "com.compuserve.gif";
inline constexpr const char* kUTTypePNG = "public.png";

// Property keys (values are numbers unless said).
inline constexpr const char* kCGImagePropertyPixelWidth = "PixelWidth";
inline constexpr const char* kCGImagePropertyPixelHeight = "PixelHeight";
inline constexpr const char* kCGImagePropertyOrientation = "Orientation";  // EXIF 1..8
inline constexpr const char* kCGImagePropertyHasAlpha = "HasAlpha";
inline constexpr const char* kCGImagePropertyFileSize = "FileSize";
inline constexpr const char* kCGImagePropertyGIFDictionary = "{GIF}";  // a dictionary
inline constexpr const char* kCGImagePropertyGIFLoopCount = "LoopCount";
inline constexpr const char* kCGImagePropertyGIFDelayTime = "DelayTime";
inline constexpr const char* kCGImagePropertyGIFUnclampedDelayTime = "UnclampedDelayTime";
inline constexpr const char* kCGImagePropertyGIFCanvasPixelWidth = "CanvasPixelWidth";
inline constexpr const char* kCGImagePropertyGIFCanvasPixelHeight = "CanvasPixelHeight";
inline constexpr const char* kCGImagePropertyPNGDictionary = "{PNG}";
inline constexpr const char* kCGImagePropertyPNGInterlaceType = "InterlaceType";
inline constexpr const char* kCGImagePropertyJFIFDictionary = "{JFIF}";
inline constexpr const char* kCGImagePropertyJFIFIsProgressive = "IsProgressive";

// Options.
inline constexpr const char* kCGImageSourceShouldCache = "kCGImageSourceShouldCache";
inline constexpr const char* kCGImageDestinationLossyCompressionQuality =
    "kCGImageDestinationLossyCompressionQuality";

// Our own destination option: PNG written as 8-bit RGBA whatever the image (animated PNG frames
// must share one pixel format).
inline constexpr const char* kImageDestinationPNGAlwaysRGBA = "PNGAlwaysRGBA";

enum class ImageSourceStatus { UnexpectedEOF = -5, InvalidData = -4, UnknownType = -3, ReadingHeader = -2,
                               Incomplete = -1, Complete = 0 };

// The type identifier for the first bytes of data ("" when none is recognised).
std::string typeForData(const std::uint8_t* data, std::size_t size);
// Types that a destination can write.
std::vector<std::string> destinationTypeIdentifiers();

namespace codec { class Decoder; }

class ImageSource;
using ImageSourceRef = std::shared_ptr<ImageSource>;

// Every call that reads the data (listing its frames, decoding one) takes the meter of the decode
// it serves; without one (nullptr) it is metered by one of kDefaultDecodeBytes made for the call.
class ImageSource {
 public:
  // nullptr for null data; a source of unreadable data answers count 0.
  static ImageSourceRef createWithData(cg::DataRef data, const ns::Dictionary& options = ns::Dictionary(),
                                       DecodeMeter* meter = nullptr);
  static ImageSourceRef createWithFile(const std::string& path, const ns::Dictionary& options = ns::Dictionary());
  // A source that takes its data step by step through updateData.
  static ImageSourceRef createIncremental(const ns::Dictionary& options = ns::Dictionary());
  ~ImageSource();

  // Gives the whole data so far (each call's data extends the previous one); `final` when
  // complete. Updates after a final one are ignored.
  void updateData(cg::DataRef data, bool final, DecodeMeter* meter = nullptr);

  std::string type() const;
  std::size_t count() const;
  ImageSourceStatus status() const;
  ns::Dictionary copyProperties() const;
  // nil when the index is out of range.
  ns::Value copyPropertiesAtIndex(std::size_t index) const;
  // The frame image (for animated GIF: the composed canvas), nullptr when it cannot be made. With
  // incomplete data, the part received so far.
  cg::ImageRef createImageAtIndex(std::size_t index, const ns::Dictionary& options = ns::Dictionary(),
                                 DecodeMeter* meter = nullptr);
  // The frame of complete data made to fit within maxWidth x maxHeight pixels (0: no bound that
  // way), keeping its proportions, and never above the shown-pixel cap (4 M pixels): decoded
  // smaller straight away where the format allows (JPEG, plain PNG, GIF), else decoded whole only
  // when the whole picture is within the cap, then scaled. nullptr when it cannot be made.
  cg::ImageRef createThumbnailAtIndex(std::size_t index, std::size_t maxWidth, std::size_t maxHeight,
                                     DecodeMeter* meter = nullptr);
  // The most bytes making that thumbnail holds at once; 0 when it cannot be made.
  std::uint64_t thumbnailWorkingBytes(std::size_t index, std::size_t maxWidth, std::size_t maxHeight) const;

 private:
  ImageSource() = default;
  void refresh(DecodeMeter& meter);  // (re)reads the data under mutex_
  struct ThumbnailPlan {
    std::size_t width = 0, height = 0;        // the frame's
    std::size_t outWidth = 0, outHeight = 0;  // the thumbnail's
    std::size_t factor = 1;                   // reduction while decoding
    bool reduced = false;                     // the codec reduces; else a whole decode
  };
  cg::ImageRef thumbnail(std::size_t index, std::size_t maxWidth, std::size_t maxHeight, DecodeMeter& meter);
  // Under mutex_; false when no thumbnail can be made.
  bool planThumbnail(std::size_t index, std::size_t maxWidth, std::size_t maxHeight, ThumbnailPlan* plan) const;
  mutable std::mutex mutex_;
  cg::DataRef data_;
  bool final_ = false;
  bool shouldCache_ = false;
  std::string type_;
  std::unique_ptr<codec::Decoder> decoder_;
  std::vector<cg::ImageRef> cache_;
};

class ImageDestination;
using ImageDestinationRef = std::shared_ptr<ImageDestination>;

class ImageDestination {
 public:
  // nullptr for a type that cannot be written or a count of 0.
  static ImageDestinationRef createWithData(const std::string& type, std::size_t count,
                                            const ns::Dictionary& options = ns::Dictionary());
  static ImageDestinationRef createWithFile(const std::string& path, const std::string& type, std::size_t count,
                                            const ns::Dictionary& options = ns::Dictionary());

  void setProperties(const ns::Dictionary& properties);
  void addImage(const cg::ImageRef& image, const ns::Dictionary& properties = ns::Dictionary());
  void addImageFromSource(const ImageSourceRef& source, std::size_t index,
                          const ns::Dictionary& properties = ns::Dictionary());
  // Writes the container (to the data or the file). False when nothing or more images than
  // declared were added, or encoding failed.
  bool finalize();
  // The encoded bytes of a data destination after finalize.
  const ns::Bytes& data() const { return out_; }

 private:
  ImageDestination() = default;
  std::string type_, path_;
  std::size_t count_ = 0;
  ns::Dictionary properties_;
  struct Entry {
    cg::ImageRef image;
    ns::Dictionary properties;
  };
  std::vector<Entry> entries_;
  bool overflow_ = false, finalized_ = false;
  ns::Bytes out_;
};

}  // namespace io
