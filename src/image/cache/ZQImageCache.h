// The image cache: decoded images in memory (weighted by their bitmap bytes, dropped after 12
// hours unused, emptied on a memory warning and in the background) in front of the encoded bytes
// on disk, kept with the scale they were shown at. The web image loader uses the shared one. The
// disk level holds to a size, a count and an age, and a picture too large for it stays in memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "image/cache/ZQDiskCache.h"
#include "image/cache/ZQMemoryCache.h"
#include "image/codec/ZQPictureDecoding.h"
#include "platform/core/Object.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/UIImage.h"

// Which levels an operation uses, and where a lookup found its image.
enum ZQImageCacheType : unsigned {
  ZQImageCacheTypeNone = 0,
  ZQImageCacheTypeMemory = 1 << 0,
  ZQImageCacheTypeDisk = 1 << 1,
  ZQImageCacheTypeAll = ZQImageCacheTypeMemory | ZQImageCacheTypeDisk,
};

class ZQImageCache;
using ZQImageCacheRef = std::shared_ptr<ZQImageCache>;

class ZQImageCache : public objc::Object {
 public:
  // What the disk level keeps at most, checked at every write.
  static constexpr std::uint64_t kDiskCostLimit = std::uint64_t{100} << 20;
  static constexpr std::uint64_t kDiskCountLimit = 1000;
  static constexpr double kDiskAgeLimit = 7 * 24 * 60 * 60;
  // Encoded pictures above this are kept in memory only.
  static constexpr std::size_t kDiskEntryLimit = std::size_t{4} << 20;

  // <Caches>/com.qordel.ZQkit/images, made on first use; nullptr when its folder cannot be used.
  static ZQImageCacheRef sharedCache();
  // Caches are made only with a path: this raises "ZQImageCache init error".
  [[noreturn]] static ZQImageCacheRef init();
  // nullptr when the disk level cannot be made there.
  static ZQImageCacheRef initWithPath(const std::string& path);

  std::string name() const;
  void setName(std::string name);
  // Read back animated images as animated (else their first frame only); YES at creation.
  bool allowAnimatedImage() const { return _allowAnimatedImage.load(); }
  void setAllowAnimatedImage(bool allow) { _allowAnimatedImage.store(allow); }
  // Decode images read back into display-ready bitmaps; YES at creation.
  bool decodeForDisplay() const { return _decodeForDisplay.load(); }
  void setDecodeForDisplay(bool decode) { _decodeForDisplay.store(decode); }
  const std::shared_ptr<ZQMemoryCache>& memoryCache() const { return _memoryCache; }
  const std::shared_ptr<ZQDiskCache>& diskCache() const { return _diskCache; }

  void setImage(const ui::ImageRef& image, const std::string& key);
  // The image (memory) and/or its encoded data (disk; the image is encoded when no data is
  // given). A key and either an image or non-empty data are needed.
  void setImage(const ui::ImageRef& image, const cg::DataRef& imageData, const std::string& key,
                ZQImageCacheType type);
  void removeImageForKey(const std::string& key);
  void removeImageForKey(const std::string& key, ZQImageCacheType type);
  bool containsImageForKey(const std::string& key);
  bool containsImageForKey(const std::string& key, ZQImageCacheType type);
  ui::ImageRef getImageForKey(const std::string& key);
  // Memory first, then disk (decoded on the calling thread and put into memory when the memory
  // bit is set). An empty key gives nullptr.
  ui::ImageRef getImageForKey(const std::string& key, ZQImageCacheType type);
  // The memory level's image as a target of `shape` shows it: a still target gets an animated
  // image's still first frame, and a target that plays pictures misses an entry that is only the
  // still frame of an animated picture (its bytes give the whole picture).
  ui::ImageRef getMemoryImageForKey(const std::string& key, ZQPictureShape shape);
  // The same off the calling thread; the block runs on the main queue with the image and the
  // level that had it (a disk hit is put into memory too).
  void getImageForKey(const std::string& key, ZQImageCacheType type,
                      std::function<void(const ui::ImageRef& image, ZQImageCacheType type)> block);
  // The stored bytes of the disk level.
  cg::DataRef getImageDataForKey(const std::string& key);
  void getImageDataForKey(const std::string& key, std::function<void(const cg::DataRef& imageData)> block);

  // Bytes per row times height of the bitmap, and for an animated image what else it holds (its
  // data, frame table, canvases and preloaded frames); 1 when there is no bitmap.
  std::uint64_t imageCost(const ui::ImageRef& image) const;
  // Decodes stored bytes at the scale stored with them (the screen's when none or unreadable),
  // under a meter of what its plan says the decode holds.
  ui::ImageRef imageFromData(const cg::DataRef& data, const std::optional<ns::Bytes>& scaleData) const;
  ui::ImageRef imageFromData(const cg::DataRef& data) const { return imageFromData(data, std::nullopt); }

  // The keyed archive of the scale, as stored beside the bytes.
  static std::optional<ns::Bytes> archivedScale(double scale);

  std::string className() const override { return "ZQImageCache"; }

  struct Passkey {
    explicit Passkey() = default;
  };
  ZQImageCache(Passkey, std::shared_ptr<ZQMemoryCache> memory, std::shared_ptr<ZQDiskCache> disk);

 private:
  // The disk level's bytes and the scale data stored with them.
  cg::DataRef readDisk(const std::string& key, std::optional<ns::Bytes>* scaleData) const;
  void storeMemory(const ui::ImageRef& image, const std::string& key, std::uint64_t cost);

  std::atomic<bool> _allowAnimatedImage{true};
  std::atomic<bool> _decodeForDisplay{true};
  mutable std::mutex _nameLock;
  std::string _name;
  std::shared_ptr<ZQMemoryCache> _memoryCache;
  std::shared_ptr<ZQDiskCache> _diskCache;
};
