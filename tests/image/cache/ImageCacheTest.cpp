// The image cache: decoded images in memory weighed by their bitmaps, encoded bytes on disk with
// the scale they were shown at, the shared cache's folder, lookups in both levels synchronously
// and on the main queue, and what memory warnings and the background do to it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "image/cache/ZQImageCache.h"
#include "image/codec/UIImageZQImageCoder.h"
#include "image/codec/ZQImage.h"
#include "image/codec/ZQImageEncoder.h"
#include "platform/core/Exception.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/graphics/Codecs.h"
#include "platform/graphics/ImageIO.h"
#include "platform/ui/Application.h"
#include "support/platform/AppHarness.h"
#include "support/platform/HangGuard.h"

namespace {

// Builds a w x h RGB bitmap with 4 bytes per pixel, so each row is w * 4 bytes. The seed shifts
// the byte pattern so that images made with different seeds differ.
cg::ImageRef bitmap(std::size_t w, std::size_t h, unsigned seed) {
  ns::Bytes px(w * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 13 + seed * 31) & 0xFF);
  // Every fourth byte, starting at index 3, is the skipped alpha slot; it is set to 255 over the
  // pattern.
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return cg::Image::create(w, h, 8, 32, w * 4, cg::ColorSpace::createDeviceRGB(),
                           cg::kCGBitmapByteOrderDefault | cg::kCGImageAlphaNoneSkipLast,
                           cg::DataProvider::createWithBytes(std::move(px)));
}

// Encodes one seed-1 bitmap of the given size as a single-image PNG and returns its bytes.
cg::DataRef png(std::size_t w, std::size_t h) {
  auto dest = io::ImageDestination::createWithData(io::kUTTypePNG, 1);
  dest->addImage(bitmap(w, h, 1));
  dest->finalize();
  return cg::makeData(dest->data());
}

// Encodes `frames` 12 x 12 bitmaps, each with its own seed and a 0.1 delay, into one animated PNG
// through the cache's own encoder.
cg::DataRef apng(std::size_t frames) {
  auto encoder = ZQImageEncoder::initWithType(ZQImageTypePNG);
  for (std::size_t i = 0; i < frames; ++i)
    encoder->addImage(ui::Image::imageWithCGImage(bitmap(12, 12, static_cast<unsigned>(i))), 0.1);
  return encoder->encode();
}

// Polls `done` until it holds or until testing::kHangGuard seconds pass, returning false on
// timeout. Each round drains the main run loop, so that callbacks and deferred work posted to the
// main queue can run before the next check.
bool eventually(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(testing::kHangGuard);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ns::RunLoop::main()->runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class ImageCacheTest : public ::testing::Test {
 protected:
  // Each test gets a cache in its own folder under the caches directory. An ASSERT failing here
  // stops the test before its body runs.
  void SetUp() override {
    cache = ZQImageCache::initWithPath(ns::Sandbox::cachesDirectory() + "/image-cache-test");
    ASSERT_TRUE(cache);
  }
  testing::AppHarness app;  // the pinned device: a screen of scale 3
  ZQImageCacheRef cache;
};

// Initialising without a path must throw, so FAIL is reached only if init returns normally. A
// cache made with a path starts with these memory settings: an age limit of 43200 (12 * 60 * 60),
// no cost or count limit, purging on memory warning and on entering the background, and animated
// images and decoding for display both on.
TEST_F(ImageCacheTest, IsMadeWithAPathAndTheSettingsOfAnImageCache) {
  try {
    ZQImageCache::init();
    FAIL();
  } catch (const objc::Exception& e) {
    EXPECT_EQ(e.name(), "ZQImageCache init error");
    EXPECT_EQ(e.reason(), "ZQImageCache must be initialized with a path. Use 'initWithPath:' instead.");
  }
  EXPECT_EQ(cache->memoryCache()->ageLimit(), 43200);
  EXPECT_EQ(cache->memoryCache()->costLimit(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(cache->memoryCache()->countLimit(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(cache->memoryCache()->shouldRemoveAllObjectsOnMemoryWarning());
  EXPECT_TRUE(cache->memoryCache()->shouldRemoveAllObjectsWhenEnteringBackground());
  EXPECT_TRUE(cache->allowAnimatedImage());
  EXPECT_TRUE(cache->decodeForDisplay());

  auto shared = ZQImageCache::sharedCache();
  ASSERT_TRUE(shared);
  // The shared cache is one object: every call returns the same pointer.
  EXPECT_EQ(shared, ZQImageCache::sharedCache());
  EXPECT_EQ(shared->diskCache()->path(), ns::Sandbox::cachesDirectory() + "/com.qordel.ZQkit/images");
}

TEST_F(ImageCacheTest, TheDiskLevelHasLimitsAndAPictureTooLargeForItStaysInMemory) {
  auto disk = cache->diskCache();
  // The disk limits are 100 << 20 = 104,857,600 bytes, 1000 entries, and an age of 7 * 24 * 60 *
  // 60 = 604,800.
  EXPECT_EQ(disk->costLimit(), std::uint64_t{100} << 20);
  EXPECT_EQ(disk->countLimit(), 1000u);
  EXPECT_EQ(disk->ageLimit(), 7 * 24 * 60 * 60);
  auto image = ui::Image::imageWithCGImage(cg::makeImage(4, 4, cg::kBitmapSkipFirstHost, ns::Bytes(64, 200)));
  // The image is marked as decoded so that setImage puts it in memory at once; otherwise the
  // memory check below could run before the entry lands.
  ZQ_setIsDecodedForDisplay(image, true);
  struct Case {
    const char* key;
    std::size_t bytes;
    bool onDisk;
  };
  for (const Case& c : {Case{"at-the-limit", ZQImageCache::kDiskEntryLimit, true},
                        Case{"above-the-limit", ZQImageCache::kDiskEntryLimit + 1, false}}) {
    SCOPED_TRACE(c.key);
    // An older copy under the key goes too.
    disk->setObject(ns::Value::data(ns::Bytes(10, 1)), c.key);
    cache->setImage(image, cg::makeData(ns::Bytes(c.bytes, 7)), c.key, ZQImageCacheTypeAll);
    EXPECT_TRUE(cache->containsImageForKey(c.key, ZQImageCacheTypeMemory));
    EXPECT_EQ(cache->containsImageForKey(c.key, ZQImageCacheTypeDisk), c.onDisk);
  }
}

TEST_F(ImageCacheTest, BytesReadBackAboveTheShownPixelCapComeBackSmaller) {
  // 4096 x 2048 pixels: twice the cap.
  auto dest = io::ImageDestination::createWithData(io::kUTTypePNG, 1);
  // The bitmap is 4096 * 2048 = 8,388,608 pixels. It is encoded as PNG and stored as data only, so
  // the lookup has to decode it from disk.
  dest->addImage(cg::makeImage(4096, 2048, cg::kBitmapSkipFirstHost, ns::Bytes(std::size_t{4096} * 2048 * 4, 90)));
  ASSERT_TRUE(dest->finalize());
  cache->setImage(nullptr, cg::makeData(dest->data()), "wide", ZQImageCacheTypeDisk);
  ui::ImageRef image = cache->getImageForKey("wide", ZQImageCacheTypeDisk);
  ASSERT_TRUE(image);
  const std::size_t pixels = image->CGImage()->width() * image->CGImage()->height();
  // The decoded image is scaled down to at most kMaxShownPixels. It keeps the 2:1 shape of the
  // source, so its width stays twice its height.
  EXPECT_LE(pixels, io::codec::kMaxShownPixels);
  EXPECT_EQ(image->CGImage()->width(), 2 * image->CGImage()->height());
}

TEST_F(ImageCacheTest, AnImageCostsItsBitmapBytes) {
  auto image = ui::Image::imageWithCGImage(bitmap(30, 20, 0));
  // Cost is bytesPerRow times height. For 30 x 20 this is 120 * 20 = 2400 unless the rows are
  // padded. An image with no bitmap, or a null image, costs 1, so no entry ever weighs zero.
  EXPECT_EQ(cache->imageCost(image), image->CGImage()->bytesPerRow() * 20);
  EXPECT_EQ(cache->imageCost(std::make_shared<ui::Image>()), 1u);
  EXPECT_EQ(cache->imageCost(nullptr), 1u);
}

// An animated image keeps its whole data, its frame table and canvases besides its first frame:
// a 2-frame GIF carrying a comment of 8 MB costs at least its data, not its small bitmap.
TEST_F(ImageCacheTest, AnAnimatedImageCostsWhatItKeeps) {
  auto encoder = ZQImageEncoder::initWithType(ZQImageTypeGIF);
  for (unsigned i = 0; i < 2; ++i) encoder->addImage(ui::Image::imageWithCGImage(bitmap(32, 32, i)), 0.1);
  cg::DataRef plain = encoder->encode();
  ASSERT_TRUE(plain);
  ns::Bytes gif = *plain;
  // A GIF starts with a 6-byte header and a 7-byte screen descriptor, 13 bytes in all. When bit
  // 0x80 of byte 10 is set, a global colour table of 3 * 2^(N+1) bytes follows, where N is the low
  // three bits of byte 10. `blocks` is the offset just past that table.
  const std::size_t blocks = 13 + ((gif[10] & 0x80) ? 3u * (1u << ((gif[10] & 7) + 1)) : 0u);
  // 0x21 0xFE opens a comment extension. Each of the 32 * 1024 sub-blocks is a length byte of 255
  // followed by 255 bytes, so the comment is 8,388,608 bytes of sub-blocks plus the opener and the
  // 0 terminator.
  ns::Bytes comment = {0x21, 0xFE};
  for (int i = 0; i < 32 * 1024; ++i) {
    comment.push_back(255);
    comment.resize(comment.size() + 255, 'x');
  }
  comment.push_back(0);
  // Inserting before the first frame makes the comment part of the data the animated image keeps,
  // while its frames stay 32 x 32.
  gif.insert(gif.begin() + std::ptrdiff_t(blocks), comment.begin(), comment.end());
  const cg::DataRef data = cg::makeData(std::move(gif));
  auto image = ZQImage::imageWithData(data, 1);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->animatedImageFrameCount(), 2u);
  const std::uint64_t bitmapBytes = image->CGImage()->bytesPerRow() * image->CGImage()->height();
  EXPECT_GE(cache->imageCost(image), bitmapBytes + data->size());
  // The cost is exactly the first frame's bitmap plus animatedImageHeldBytes, and since the line
  // above bounds it below by bitmap plus data, the held bytes cover at least the whole data.
  EXPECT_EQ(cache->imageCost(image), bitmapBytes + image->animatedImageHeldBytes());
  // Frames preloaded for playing are held too.
  image->setPreloadAllAnimatedImageFrames(true);
  // With preloading on, the two 32 x 32 frames are each as large as the first bitmap, which makes
  // the lower bound three bitmaps plus the data.
  EXPECT_GE(cache->imageCost(image), 3 * bitmapBytes + data->size());
}

TEST_F(ImageCacheTest, BytesOnDiskReadBackAtTheScaleTheyWereStoredWith) {
  auto data = png(20, 10);
  auto atTwo = ui::Image::imageWithCGImage(bitmap(20, 10, 2), 2);
  // The image's scale of 2 is stored next to the bytes. For "plain" no image is given, so no scale
  // is stored.
  cache->setImage(atTwo, data, "two", ZQImageCacheTypeDisk);
  cache->setImage(nullptr, data, "plain", ZQImageCacheTypeDisk);

  auto back = cache->getImageForKey("two", ZQImageCacheTypeDisk);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->scale(), 2);
  // 20 x 10 pixels at scale 2 give a size of 10 x 5 points.
  EXPECT_EQ(back->size(), (cg::Size{10, 5}));
  auto plain = cache->getImageForKey("plain", ZQImageCacheTypeDisk);
  ASSERT_TRUE(plain);
  // Bytes stored without a scale read back at the screen's scale of 3.
  EXPECT_EQ(plain->scale(), 3);
  // getImageDataForKey returns the stored bytes exactly as they were given.
  EXPECT_EQ(*cache->getImageDataForKey("two"), *data);
}

// The archive of the number 2 with `extra` strings more in its table, which nothing refers to.
std::optional<ns::Bytes> scaleArchiveCarrying(std::size_t extra) {
  // Archives 2.0, opens the binary plist as a mutable dictionary, appends unreferenced strings to
  // its "$objects" table, and writes it back as a binary plist. Its root still decodes to 2.
  auto archive = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(2.0));
  ns::Dictionary plist = ns::PropertyListSerialization::propertyListWithData(*archive).dictionary()->mutableCopy();
  ns::Array objects = plist["$objects"].array()->mutableCopy();
  for (std::size_t i = 0; i < extra; ++i) objects.addObject("extra" + std::to_string(i));
  plist.setObject(objects, "$objects");
  return ns::PropertyListSerialization::dataWithPropertyList(plist, ns::NSPropertyListBinaryFormat_v1_0);
}

TEST_F(ImageCacheTest, UnreadableScaleDataGivesTheScreensScale) {
  auto data = png(9, 9);
  const std::optional<ns::Bytes> damaged[] = {
      ns::Bytes{0x01, 0x02, 0x03},
      ns::KeyedArchiver::archivedDataWithRootObject(ns::Value("two")),
      ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(-4.0)),
      // Far more than the one number the cache writes there.
      scaleArchiveCarrying(10000),
  };
  for (const auto& scaleData : damaged) {
    // Writes straight to the disk level, with the damaged archive as the entry's extended data
    // where the cache keeps the scale.
    cache->diskCache()->setObjectWithExtendedData(ns::Value::data(*data), scaleData, "damaged");
    ui::ImageRef image;
    // Each case (bytes that are not an archive, a string, a negative number, an oversized table)
    // must read back without throwing, at the screen's scale.
    EXPECT_NO_THROW(image = cache->getImageForKey("damaged", ZQImageCacheTypeDisk));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), 3);
  }
}

TEST_F(ImageCacheTest, WithoutAnimatedImagesOnlyTheFirstFrameComesBack) {
  cache->setImage(nullptr, apng(3), "anim", ZQImageCacheTypeDisk);
  auto animated = std::dynamic_pointer_cast<ZQAnimatedImage>(cache->getImageForKey("anim", ZQImageCacheTypeDisk));
  ASSERT_TRUE(animated);
  EXPECT_EQ(animated->animatedImageFrameCount(), 3u);

  // With animated images turned off, the same disk bytes decode to at most one frame, and that
  // frame keeps the 12 pixel width of the first frame.
  cache->setAllowAnimatedImage(false);
  auto still = cache->getImageForKey("anim", ZQImageCacheTypeDisk);
  ASSERT_TRUE(still);
  auto stillAnimated = std::dynamic_pointer_cast<ZQAnimatedImage>(still);
  EXPECT_TRUE(!stillAnimated || stillAnimated->animatedImageFrameCount() <= 1);
  EXPECT_EQ(still->CGImage()->width(), 12u);
}

// The memory level answers as the target shows: a still target gets the still frame of an animated
// image (its bitmap, nothing it holds besides); a target that plays pictures misses an entry that
// is only an animated picture's still frame.
TEST_F(ImageCacheTest, AMemoryLookupAnswersWhatTheTargetShows) {
  cache->setImage(nullptr, apng(3), "anim", ZQImageCacheTypeDisk);
  const ui::ImageRef animated = cache->getImageForKey("anim", ZQImageCacheTypeDisk);
  cache->setAllowAnimatedImage(false);
  // With animation off, the same disk entry decodes to a single still frame, which gives the case
  // table a still frame of an animated picture.
  const ui::ImageRef stillOfAnimated = cache->getImageForKey("anim", ZQImageCacheTypeDisk);
  const ui::ImageRef plain = ZQ_imageByDecoded(ui::Image::imageWithCGImage(bitmap(12, 12, 7)));
  ASSERT_TRUE(animated && stillOfAnimated);
  auto framesOf = [](const ui::ImageRef& image) {
    auto a = std::dynamic_pointer_cast<ZQAnimatedImage>(image);
    return a ? a->animatedImageFrameCount() : 0;
  };
  ASSERT_EQ(framesOf(animated), 3u);
  struct Case {
    const char* name;
    ui::ImageRef stored;
    ZQPictureShape shape;
    enum { Itself, ItsStillFrame, Nothing } answer;
  };
  const Case cases[] = {
      {"an animated image for a still target", animated, ZQPictureShape::Still, Case::ItsStillFrame},
      {"an animated image for a player", animated, ZQPictureShape::Animated, Case::Itself},
      {"an animated picture's still frame for a still target", stillOfAnimated, ZQPictureShape::Still, Case::Itself},
      {"an animated picture's still frame for a player", stillOfAnimated, ZQPictureShape::Animated, Case::Nothing},
      {"a still picture for a still target", plain, ZQPictureShape::Still, Case::Itself},
      {"a still picture for a player", plain, ZQPictureShape::Animated, Case::Itself},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the memory entry "m" with no data, so only the memory level holds it.
    cache->setImage(c.stored, nullptr, "m", ZQImageCacheTypeMemory);
    const ui::ImageRef got = cache->getMemoryImageForKey("m", c.shape);
    switch (c.answer) {
      case Case::Itself: EXPECT_EQ(got, c.stored); break;
      case Case::Nothing: EXPECT_FALSE(got); break;
      case Case::ItsStillFrame:
        ASSERT_TRUE(got);
        EXPECT_EQ(got->CGImage(), c.stored->CGImage());
        EXPECT_LE(framesOf(got), 1u);
        // A still frame handed out costs only its bitmap, unlike the animated image it came from,
        // whose cost includes what it holds.
        EXPECT_EQ(cache->imageCost(got), got->CGImage()->bytesPerRow() * got->CGImage()->height());
        EXPECT_TRUE(ZQ_isDecodedForDisplay(got));
        // What it gives stays what memory holds.
        EXPECT_EQ(cache->getImageForKey("m", ZQImageCacheTypeMemory), c.stored);
        break;
    }
  }
}

TEST_F(ImageCacheTest, AnAsynchronousDiskLookupLeavesTheImageInMemory) {
  cache->setImage(nullptr, png(8, 8), "k", ZQImageCacheTypeDisk);
  ASSERT_FALSE(cache->containsImageForKey("k", ZQImageCacheTypeMemory));
  ui::ImageRef found;
  ZQImageCacheType where = ZQImageCacheTypeNone;
  bool onMain = false;
  // The asynchronous lookup answers on the main thread, through the run loop that `eventually`
  // drains. A disk hit also copies the image into memory.
  cache->getImageForKey("k", ZQImageCacheTypeDisk, [&](const ui::ImageRef& image, ZQImageCacheType type) {
    found = image;
    where = type;
    onMain = ns::RunLoop::isMainThread();
  });
  ASSERT_TRUE(eventually([&] { return found != nullptr; }));
  EXPECT_EQ(where, ZQImageCacheTypeDisk);
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(cache->containsImageForKey("k", ZQImageCacheTypeMemory));

  bool missed = false;
  // A miss still calls back, with a null image and ZQImageCacheTypeNone.
  cache->getImageForKey("none", ZQImageCacheTypeAll, [&](const ui::ImageRef& image, ZQImageCacheType type) {
    missed = !image && type == ZQImageCacheTypeNone;
  });
  EXPECT_TRUE(eventually([&] { return missed; }));
}

TEST_F(ImageCacheTest, DecodedImagesGoToMemoryAtOnceOthersShortlyAfter) {
  auto raw = ui::Image::imageWithCGImage(bitmap(16, 16, 3));
  ASSERT_FALSE(ZQ_isDecodedForDisplay(raw));
  // An image that is not yet decoded reaches memory only after it is decoded, so the check waits.
  // The entry then reads back marked as decoded.
  cache->setImage(raw, nullptr, "raw", ZQImageCacheTypeMemory);
  EXPECT_TRUE(eventually([&] { return cache->containsImageForKey("raw", ZQImageCacheTypeMemory); }));
  EXPECT_TRUE(ZQ_isDecodedForDisplay(cache->getImageForKey("raw", ZQImageCacheTypeMemory)));

  auto decoded = ZQ_imageByDecoded(ui::Image::imageWithCGImage(bitmap(16, 16, 4)));
  cache->setImage(decoded, nullptr, "decoded", ZQImageCacheTypeMemory);
  // An image already decoded is in memory as soon as setImage returns.
  EXPECT_TRUE(cache->containsImageForKey("decoded", ZQImageCacheTypeMemory));

  // An image alone on disk is encoded by the cache.
  cache->setImage(decoded, nullptr, "encoded", ZQImageCacheTypeDisk);
  EXPECT_TRUE(eventually([&] { return cache->containsImageForKey("encoded", ZQImageCacheTypeDisk); }));
  // The encoded entry reads back at the image's own scale of 1, not at the screen's scale.
  EXPECT_EQ(cache->getImageForKey("encoded", ZQImageCacheTypeDisk)->scale(), 1);
}

TEST_F(ImageCacheTest, MemoryIsEmptiedOnAMemoryWarningAndInTheBackground) {
  auto application = ui::Application::sharedApplication();
  // Round 0 sends a memory warning and round 1 enters the background; both purge settings are on
  // by default. The purge may run later, so the check polls.
  for (int round = 0; round < 2; ++round) {
    cache->setImage(ZQ_imageByDecoded(ui::Image::imageWithCGImage(bitmap(4, 4, 5))), nullptr, "m",
                    ZQImageCacheTypeMemory);
    ASSERT_TRUE(cache->containsImageForKey("m", ZQImageCacheTypeMemory));
    if (round == 0) {
      application->receiveMemoryWarning();
    } else {
      application->enterBackground();
    }
    EXPECT_TRUE(eventually([&] { return !cache->containsImageForKey("m", ZQImageCacheTypeMemory); }));
  }
}

TEST_F(ImageCacheTest, EmptyKeysAndNoLevelsFindNothing) {
  cache->setImage(ZQ_imageByDecoded(ui::Image::imageWithCGImage(bitmap(4, 4, 6))), nullptr, "x", ZQImageCacheTypeAll);
  // No level given finds nothing, even for a key held in both levels. An empty key also finds
  // nothing, and empty data is not stored at all.
  EXPECT_FALSE(cache->containsImageForKey("x", ZQImageCacheTypeNone));
  EXPECT_FALSE(cache->getImageForKey("", ZQImageCacheTypeAll));
  cache->setImage(nullptr, cg::makeData(ns::Bytes()), "empty", ZQImageCacheTypeAll);
  EXPECT_FALSE(cache->containsImageForKey("empty"));
  // Removing a key without naming a level leaves it in no level that a default contains check
  // sees.
  cache->removeImageForKey("x");
  EXPECT_FALSE(cache->containsImageForKey("x"));
}

}  // namespace
