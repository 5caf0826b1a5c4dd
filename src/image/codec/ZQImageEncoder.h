// ZQImageEncoder collects images (as images, encoded data or files) with per-image durations and
// writes one container: JPEG, TIFF, BMP, ICO, GIF (animated or not) and PNG through the platform's
// image destinations, animated PNG through our own writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "image/codec/ZQImageCoder.h"
#include "image/codec/ZQImageDecoder.h"
#include "platform/core/Object.h"
#include "platform/graphics/UIImage.h"

struct ZQDelay {
  std::uint16_t numerator = 1, denominator = 100;
};
// A duration as the fraction an animated PNG frame stores.
ZQDelay ZQDelayFraction(double seconds);

class ZQImageEncoder;
using ZQImageEncoderRef = std::shared_ptr<ZQImageEncoder>;

class ZQImageEncoder : public objc::Object {
 public:
  // An encoder needs a type: this raises "ZQImageEncoder init error".
  ZQImageEncoder();
  // nullptr (with a log line) for unsupported types and WebP.
  static ZQImageEncoderRef initWithType(ZQImageType type);

  ZQImageType type() const { return type_; }
  double quality() const { return quality_; }
  void setQuality(double quality);
  std::size_t loopCount() const { return loopCount_; }
  void setLoopCount(std::size_t loopCount) { loopCount_ = loopCount; }
  bool lossless() const { return lossless_; }

  void addImage(const ui::ImageRef& image, double duration);
  void addImageWithData(const cg::DataRef& data, double duration);
  void addImageWithFile(const std::string& path, double duration);

  cg::DataRef encode();
  bool encodeToFile(const std::string& path);

  static cg::DataRef encodeImage(const ui::ImageRef& image, ZQImageType type, double quality);
  static cg::DataRef encodeImageWithDecoder(const ZQImageDecoderRef& decoder, ZQImageType type, double quality);

  std::string className() const override { return "ZQImageEncoder"; }

  struct File {
    std::string path;
  };
  using Entry = std::variant<ui::ImageRef, cg::DataRef, File>;

 private:
  struct Typed {};
  ZQImageEncoder(Typed, ZQImageType type);
  bool imageIOAvailable() const;
  cg::DataRef encodeWithImageIO(const std::string& path);
  cg::DataRef encodeAPNG();

  ZQImageType type_ = ZQImageTypeUnknown;
  double quality_ = 1;
  std::size_t loopCount_ = 0;
  bool lossless_ = false;
  std::vector<Entry> images_;
  std::vector<double> durations_;
};
