/*
 * Pairs an in-memory cache of decoded images with a disk cache of encoded bytes, both keyed by
 * string. Writes go to one or both tiers according to the type mask, and decoding for memory or
 * encoding for disk runs on global queues through a weak reference, so a released cache drops that
 * work. Reads try memory first, then decode the disk bytes at the scale stored beside them and put
 * the result back into memory. The disk cache keeps raw byte buffers through custom archive
 * callbacks, with the archived scale as extended data.
 */
#include "image/cache/ZQImageCache.h"

#include <cmath>

#include "image/codec/UIImageZQImageCoder.h"
#include "platform/core/Exception.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Sandbox.h"

namespace {

// Puts exactly one slash between the pieces unless the first already ends in one, so ("a", "b")
// and ("a/", "b") both give "a/b"; an empty first piece gives the second unchanged.
std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

// The scale stored beside the bytes, or 0 when there is none that can be read.
double scaleFromArchive(const std::optional<ns::Bytes>& scaleData) {
  if (!scaleData || scaleData->empty()) return 0;
  try {
    // Its writer archives one number and nothing else.
    ns::Value value = ns::KeyedUnarchiver::unarchivedObjectOfClasses({"NSNumber"}, *scaleData, nullptr,
                                                                     ns::PropertyListBudget{1, 0});
    if (const ns::Number* number = value.number()) {
      double scale = number->doubleValue();
      // A non-finite number counts as no scale, so the caller falls back to the screen's scale as
      // it does for missing data.
      if (std::isfinite(scale)) return scale;
    }
  } catch (const std::exception&) {
    // Damaged data on disk decodes at the screen's scale.
  }
  return 0;
}

}  // namespace

// Built once per process under the caches directory; the heap pointer is not deleted here, so it
// survives static destruction. If initWithPath returns nullptr, every call returns nullptr because
// call_once does not run again.
ZQImageCacheRef ZQImageCache::sharedCache() {
  static std::once_flag once;
  static ZQImageCacheRef* shared = nullptr;
  std::call_once(once, [] {
    std::string path = joinPath(joinPath(ns::Sandbox::cachesDirectory(), "com.qordel.ZQkit"), "images");
    shared = new ZQImageCacheRef(initWithPath(path));
  });
  return *shared;
}

ZQImageCacheRef ZQImageCache::init() {
  objc::Exception::raise("ZQImageCache init error",
                         "ZQImageCache must be initialized with a path. Use 'initWithPath:' instead.");
}

// Memory entries are unbounded in count and cost, expire after 12 hours (43,200 s) and are dropped
// on a memory warning or on entering the background.
ZQImageCacheRef ZQImageCache::initWithPath(const std::string& path) {
  auto memory = ZQMemoryCache::init();
  memory->setShouldRemoveAllObjectsOnMemoryWarning(true);
  memory->setShouldRemoveAllObjectsWhenEnteringBackground(true);
  memory->setCountLimit(std::numeric_limits<std::uint64_t>::max());
  memory->setCostLimit(std::numeric_limits<std::uint64_t>::max());
  memory->setAgeLimit(12 * 60 * 60);
  // For a folder that already has a live disk cache this returns that instance, so the limits and
  // callbacks set below replace the ones already on it.
  auto disk = ZQDiskCache::initWithPath(path);
  if (!memory || !disk) return nullptr;
  disk->setCostLimit(kDiskCostLimit);
  disk->setCountLimit(kDiskCountLimit);
  disk->setAgeLimit(kDiskAgeLimit);
  // The stored value is the byte buffer itself.
  disk->setCustomArchiveBlock([](const ns::Value& object) -> std::optional<ns::Bytes> {
    if (const ns::Bytes* bytes = object.bytes()) return *bytes;
    return std::nullopt;
  });
  disk->setCustomUnarchiveBlock([](const ns::Bytes& data) { return ns::Value::data(data); });
  return std::make_shared<ZQImageCache>(Passkey(), std::move(memory), std::move(disk));
}

ZQImageCache::ZQImageCache(Passkey, std::shared_ptr<ZQMemoryCache> memory, std::shared_ptr<ZQDiskCache> disk)
    : _memoryCache(std::move(memory)), _diskCache(std::move(disk)) {}

std::string ZQImageCache::name() const {
  std::lock_guard guard(_nameLock);
  return _name;
}

void ZQImageCache::setName(std::string name) {
  std::lock_guard guard(_nameLock);
  _name = std::move(name);
}

// Cost is rows times bytes per row plus the bytes the picture holds, e.g. 100 rows of 400 bytes
// plus nothing extra gives 40,000; a missing image or bitmap, or a total that is not positive,
// costs 1.
std::uint64_t ZQImageCache::imageCost(const ui::ImageRef& image) const {
  if (!image || !image->CGImage()) return 1;
  const cg::ImageRef& cg = image->CGImage();
  double cost = static_cast<double>(cg->height()) * static_cast<double>(cg->bytesPerRow());
  // An animated image also holds its data, its frame table and canvases, and frames preloaded.
  cost += static_cast<double>(ZQPictureHeldBytes(image));
  if (cost <= 0) return 1;
  return static_cast<std::uint64_t>(cost);
}

// Read back by scaleFromArchive, which expects exactly one number.
std::optional<ns::Bytes> ZQImageCache::archivedScale(double scale) {
  return ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(scale));
}

void ZQImageCache::storeMemory(const ui::ImageRef& image, const std::string& key, std::uint64_t cost) {
  _memoryCache->setObject(image ? ns::Value(image) : ns::Value(), ns::Value(key), cost);
}

void ZQImageCache::setImage(const ui::ImageRef& image, const std::string& key) {
  setImage(image, nullptr, key, ZQImageCacheTypeAll);
}

void ZQImageCache::setImage(const ui::ImageRef& image, const cg::DataRef& imageData, const std::string& key,
                            ZQImageCacheType type) {
  // An empty key, or neither an image nor non-empty data, writes nothing to either tier.
  if (key.empty() || (!image && (!imageData || imageData->empty()))) return;
  // Deferred work holds only this weak reference, so a cache released before it runs skips the
  // store.
  std::weak_ptr<ZQImageCache> weak = sharedFromThis<ZQImageCache>();
  if (type & ZQImageCacheTypeMemory) {
    if (image) {
      if (ZQ_isDecodedForDisplay(image)) {
        storeMemory(image, key, imageCost(image));
      } else {
        dispatch::async(dispatch::global(dispatch::Priority::Background), [weak, image, key] {
          if (auto self = weak.lock()) self->storeMemory(ZQ_imageByDecoded(image), key, self->imageCost(image));
        });
      }
    } else {
      dispatch::async(dispatch::global(dispatch::Priority::Background), [weak, imageData, key] {
        if (auto self = weak.lock()) {
          ui::ImageRef decoded = self->imageFromData(imageData);
          self->storeMemory(decoded, key, self->imageCost(decoded));
        }
      });
    }
  }
  if (type & ZQImageCacheTypeDisk) {
    // Any data above kDiskEntryLimit is refused, and an existing entry under the key is deleted.
    if (imageData && imageData->size() > kDiskEntryLimit) {
      // Too large to keep: an older copy under the key must not stand in for it either.
      _diskCache->removeObjectForKey(key);
    } else if (imageData && !imageData->empty()) {
      // Data stored without an image carries no scale, so later reads decode it at the screen's
      // scale.
      std::optional<ns::Bytes> scale;
      if (image) scale = archivedScale(image->scale());
      _diskCache->setObjectWithExtendedData(ns::Value::data(*imageData), scale, key);
    } else {
      // With only an image, encoding runs off the caller's thread; failed, empty or oversized
      // encodings remove the key.
      dispatch::async(dispatch::global(dispatch::Priority::Default), [weak, image, key] {
        auto self = weak.lock();
        if (!self) return;
        cg::DataRef data = ZQ_imageDataRepresentation(image);
        if (!data || data->empty() || data->size() > kDiskEntryLimit) {
          self->_diskCache->removeObjectForKey(key);
          return;
        }
        self->_diskCache->setObjectWithExtendedData(ns::Value::data(*data), archivedScale(image->scale()), key);
      });
    }
  }
}

void ZQImageCache::removeImageForKey(const std::string& key) { removeImageForKey(key, ZQImageCacheTypeAll); }

void ZQImageCache::removeImageForKey(const std::string& key, ZQImageCacheType type) {
  if (type & ZQImageCacheTypeMemory) _memoryCache->removeObjectForKey(ns::Value(key));
  if (type & ZQImageCacheTypeDisk) _diskCache->removeObjectForKey(key);
}

bool ZQImageCache::containsImageForKey(const std::string& key) { return containsImageForKey(key, ZQImageCacheTypeAll); }

// Memory answers first; the disk is queried only on a memory miss.
bool ZQImageCache::containsImageForKey(const std::string& key, ZQImageCacheType type) {
  if ((type & ZQImageCacheTypeMemory) && _memoryCache->containsObjectForKey(ns::Value(key))) return true;
  if ((type & ZQImageCacheTypeDisk) && _diskCache->containsObjectForKey(key)) return true;
  return false;
}

ui::ImageRef ZQImageCache::getImageForKey(const std::string& key) { return getImageForKey(key, ZQImageCacheTypeAll); }

cg::DataRef ZQImageCache::readDisk(const std::string& key, std::optional<ns::Bytes>* scaleData) const {
  ns::Value value = _diskCache->objectForKey(key, scaleData);
  const ns::Bytes* bytes = value.bytes();
  if (!bytes) return nullptr;
  return cg::makeData(*bytes);
}

// A disk hit is copied into memory, at its computed cost, only when the mask also includes memory;
// a disk-only read leaves memory untouched.
ui::ImageRef ZQImageCache::getImageForKey(const std::string& key, ZQImageCacheType type) {
  if (key.empty()) return nullptr;
  if (type & ZQImageCacheTypeMemory) {
    if (auto image = _memoryCache->objectForKey(ns::Value(key)).as<ui::Image>()) return image;
  }
  if (type & ZQImageCacheTypeDisk) {
    std::optional<ns::Bytes> scaleData;
    cg::DataRef data = readDisk(key, &scaleData);
    ui::ImageRef image = imageFromData(data, scaleData);
    if (image && (type & ZQImageCacheTypeMemory)) storeMemory(image, key, imageCost(image));
    return image;
  }
  return nullptr;
}

// Any shape other than Animated gets ZQPictureStill of the memory image; for Animated, an image
// for which ZQ_isStillOfAnimatedPicture holds is reported as nullptr.
ui::ImageRef ZQImageCache::getMemoryImageForKey(const std::string& key, ZQPictureShape shape) {
  ui::ImageRef image = getImageForKey(key, ZQImageCacheTypeMemory);
  if (shape != ZQPictureShape::Animated) return ZQPictureStill(image);
  return ZQ_isStillOfAnimatedPicture(image) ? nullptr : image;
}

// Captures a strong reference, so the cache lives until the lookup ends. The callback always runs
// on the main queue with the tier that answered, or nullptr and ZQImageCacheTypeNone. A disk hit
// here goes into memory whatever the mask, without an explicit cost.
void ZQImageCache::getImageForKey(const std::string& key, ZQImageCacheType type,
                                  std::function<void(const ui::ImageRef& image, ZQImageCacheType type)> block) {
  if (!block) return;
  auto self = sharedFromThis<ZQImageCache>();
  dispatch::async(dispatch::global(dispatch::Priority::Default), [self, key, type, block] {
    auto answer = [block](ui::ImageRef image, ZQImageCacheType found) {
      dispatch::async(dispatch::main(), [block, image, found] { block(image, found); });
    };
    if (!key.empty() && (type & ZQImageCacheTypeMemory)) {
      if (auto image = self->_memoryCache->objectForKey(ns::Value(key)).as<ui::Image>()) {
        answer(image, ZQImageCacheTypeMemory);
        return;
      }
    }
    if (!key.empty() && (type & ZQImageCacheTypeDisk)) {
      std::optional<ns::Bytes> scaleData;
      ui::ImageRef image = self->imageFromData(self->readDisk(key, &scaleData), scaleData);
      if (image) {
        self->_memoryCache->setObject(ns::Value(image), ns::Value(key));
        answer(image, ZQImageCacheTypeDisk);
        return;
      }
    }
    answer(nullptr, ZQImageCacheTypeNone);
  });
}

// Returns the stored bytes unchanged, ignoring the scale and never looking in memory.
cg::DataRef ZQImageCache::getImageDataForKey(const std::string& key) {
  if (key.empty()) return nullptr;
  return readDisk(key, nullptr);
}

void ZQImageCache::getImageDataForKey(const std::string& key, std::function<void(const cg::DataRef& imageData)> block) {
  if (!block) return;
  auto self = sharedFromThis<ZQImageCache>();
  dispatch::async(dispatch::global(dispatch::Priority::Default), [self, key, block] {
    cg::DataRef data = self->getImageDataForKey(key);
    dispatch::async(dispatch::main(), [block, data] { block(data); });
  });
}

// The archived scale wins if positive, otherwise the main screen's, e.g. no scale data on a 3x
// screen decodes at 3.
ui::ImageRef ZQImageCache::imageFromData(const cg::DataRef& data, const std::optional<ns::Bytes>& scaleData) const {
  if (!data || data->empty()) return nullptr;
  double scale = scaleFromArchive(scaleData);
  if (scale <= 0) scale = ui::mainScreenScale();
  // Bytes on disk say nothing trustworthy about their size: above the shown-pixel cap a picture
  // comes back made smaller, as one still frame.
  ZQPictureRequest request;
  request.scale = scale;
  request.shape = allowAnimatedImage() ? ZQPictureShape::Animated : ZQPictureShape::Still;
  request.decodeForDisplay = decodeForDisplay();
  const ZQImageFitPlan plan = ZQPlanPicture(data, request);
  // The meter is bounded by the plan's working bytes, so decoding is sized from the plan and not
  // from what the bytes claim.
  io::DecodeMeter meter(plan.workingBytes);
  return ZQDecodePicture(data, request, plan, meter).image;
}
