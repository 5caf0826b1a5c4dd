// Pictures made for a view: every format gives a picture that fits the bound, keeps its
// proportions and colour, is made smaller while decoding where the format allows, and never
// exceeds the shown-pixel cap; large bitmaps live in mappings of their own.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/graphics/Codecs.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/ImageIO.h"
#include "support/graphics/PNGWithLibpng.h"

namespace {

// One flat colour (opaque) of w x h.
cg::ImageRef flat(std::size_t w, std::size_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  ns::Bytes px(w * h * 4);
  for (std::size_t i = 0; i < w * h; ++i) px[i * 4] = b, px[i * 4 + 1] = g, px[i * 4 + 2] = r, px[i * 4 + 3] = 255;
  return cg::makeImage(w, h, cg::kBitmapSkipFirstHost, std::move(px));
}

cg::DataRef encoded(const char* type, const cg::ImageRef& image) {
  auto dest = io::ImageDestination::createWithData(type, 1);
  dest->addImage(image);
  EXPECT_TRUE(dest->finalize());
  return cg::makeData(dest->data());
}

// The centre pixel as r, g, b.
std::array<int, 3> centre(const cg::ImageRef& image) {
  ns::Bytes px = image->copyPixels(cg::kBitmapSkipFirstHost);
  const std::uint8_t* p = &px[((image->height() / 2) * image->width() + image->width() / 2) * 4];
  return {p[2], p[1], p[0]};
}

TEST(Thumbnail, EveryFormatFitsTheBoundAndKeepsItsProportionsAndColour) {
  struct Case {
    const char* name;
    cg::DataRef data;
    bool reducesWhileDecoding;
  };
  const cg::ImageRef picture = flat(1200, 800, 200, 40, 90);
  const std::vector<Case> cases = {
      {"PNG", encoded(io::kUTTypePNG, picture), true},
      {"JPEG", encoded(io::kUTTypeJPEG, picture), true},
      {"GIF", encoded(io::kUTTypeGIF, picture), true},
      {"interlaced PNG", cg::makeData(testsupport::pngWithLibpng(picture, true)), false},
      {"BMP", encoded(io::kUTTypeBMP, picture), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = io::ImageSource::createWithData(c.data);
    ASSERT_TRUE(source);
    for (auto bound : {std::pair<std::size_t, std::size_t>{140, 140}, {300, 100}, {0, 90}}) {
      cg::ImageRef thumb = source->createThumbnailAtIndex(0, bound.first, bound.second);
      ASSERT_TRUE(thumb);
      if (bound.first) {
        EXPECT_LE(thumb->width(), bound.first);
      }
      EXPECT_LE(thumb->height(), bound.second);
      // 3 : 2, filling the bound on its tighter side.
      const double ratio = double(thumb->width()) / double(thumb->height());
      EXPECT_NEAR(ratio, 1.5, 0.05);
      EXPECT_TRUE(thumb->width() + 1 >= (bound.first ? bound.first : 10000) || thumb->height() + 1 >= bound.second);
      auto rgb = centre(thumb);
      EXPECT_NEAR(rgb[0], 200, 12);
      EXPECT_NEAR(rgb[1], 40, 12);
      EXPECT_NEAR(rgb[2], 90, 12);
    }
    // What making it holds: for formats that reduce, far less than the whole picture.
    const std::uint64_t working = source->thumbnailWorkingBytes(0, 140, 140);
    EXPECT_GT(working, 0u);
    if (c.reducesWhileDecoding) {
      EXPECT_LT(working, 1200u * 800 * 4 / 4);
    } else {
      EXPECT_GE(working, 1200u * 800 * 4);
    }
  }
}

TEST(Thumbnail, ReducedDecodesAverageTheirRows) {
  // Stripes of black and white rows average to grey when made four times smaller.
  ns::Bytes px(64 * 64 * 4);
  for (std::size_t y = 0; y < 64; ++y)
    for (std::size_t x = 0; x < 64; ++x) {
      std::uint8_t v = y % 2 ? 255 : 0;
      std::uint8_t* p = &px[(y * 64 + x) * 4];
      p[0] = p[1] = p[2] = v, p[3] = 255;
    }
  auto source = io::ImageSource::createWithData(encoded(io::kUTTypePNG, cg::makeImage(64, 64, cg::kBitmapSkipFirstHost, px)));
  cg::ImageRef thumb = source->createThumbnailAtIndex(0, 16, 16);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width(), 16u);
  EXPECT_EQ(thumb->height(), 16u);
  EXPECT_NEAR(centre(thumb)[0], 128, 2);
}

TEST(Thumbnail, WithoutABoundThePictureStaysWithinTheShownPixelCap) {
  // 4096 x 2048: twice the cap. A plain PNG is made smaller; an interlaced one cannot be and is
  // refused rather than held whole.
  const cg::ImageRef picture = flat(4096, 2048, 10, 20, 30);
  auto plain = io::ImageSource::createWithData(encoded(io::kUTTypePNG, picture));
  cg::ImageRef thumb = plain->createThumbnailAtIndex(0, 0, 0);
  ASSERT_TRUE(thumb);
  EXPECT_LE(thumb->width() * thumb->height(), io::codec::kMaxShownPixels);
  EXPECT_GE(thumb->width() * thumb->height(), io::codec::kMaxShownPixels / 4);
  auto interlaced = io::ImageSource::createWithData(cg::makeData(testsupport::pngWithLibpng(picture, true)));
  EXPECT_FALSE(interlaced->createThumbnailAtIndex(0, 0, 0));
  EXPECT_EQ(interlaced->thumbnailWorkingBytes(0, 0, 0), 0u);
  // Within the cap and the bound, a picture comes as it is.
  auto small = io::ImageSource::createWithData(encoded(io::kUTTypePNG, flat(300, 200, 1, 2, 3)));
  cg::ImageRef same = small->createThumbnailAtIndex(0, 0, 0);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->width(), 300u);
}

// True when no page of [p, p + size) is mapped any more.
bool unmapped(const std::uint8_t* p, std::size_t size) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto start = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
  const std::size_t length = (reinterpret_cast<std::uintptr_t>(p) + size - start + page - 1) / page * page;
  std::vector<unsigned char> pages(length / page);
  return ::mincore(reinterpret_cast<void*>(start), length, pages.data()) == -1 && errno == ENOMEM;
}

TEST(PixelBuffers, LargeBitmapsAreMappedOnTheirOwnAndGoBackWhenLetGo) {
  EXPECT_FALSE(cg::PixelBuffer::allocate(1024)->mapped());
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // A drawn bitmap of 4 MB.
  auto context = cg::Context::createBitmap(nullptr, 1024, 1024, 8, 0, cg::ColorSpace::createDeviceRGB(),
                                           cg::kBitmapPremultipliedFirstHost);
  ASSERT_TRUE(context);
  cg::ImageRef image = context->makeImage();
  ASSERT_TRUE(image);
  const std::uint8_t* pixels = image->bytes();
  const std::size_t size = image->bytesPerRow() * image->height();
  // A mapping of its own starts on a page (an allocator's block starts after its header).
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels) % page, 0u);
  EXPECT_FALSE(unmapped(pixels, size));
  image.reset();
  EXPECT_TRUE(unmapped(pixels, size));
}

}  // namespace
