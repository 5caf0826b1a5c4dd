// Pictures cost what their view shows: a download is decoded no larger than the pixels of the
// view it is for (or, with no view size, than the shown-pixel cap), and the decodes of the
// process share one budget, so a decode that does not fit waits for the others to end.
#include "WebImageFixture.h"
#include "image/codec/ZQImageDecodeBudget.h"
#include "image/web/UIButtonZQWebImage.h"
#include "image/web/UIImageViewZQWebImage.h"
#include "platform/graphics/Codecs.h"

namespace {

using webtest::Recorder;
using webtest::waitUntil;

ns::Bytes zeroPNG(std::size_t w, std::size_t h) { return testsupport::transparentPNGWithLibpng(w, h); }

class WebImageSizeTest : public webtest::WebImageTest {
 protected:
  std::size_t pixelsOf(const ui::ImageRef& image) {
    return image && image->CGImage() ? image->CGImage()->width() * image->CGImage()->height() : 0;
  }
};

TEST_F(WebImageSizeTest, AViewsPictureIsDecodedNoLargerThanTheView) {
  struct Case {
    const char* name;
    ns::Bytes bytes;
    std::size_t width, height;  // the picture's pixels
  };
  const std::vector<Case> cases = {
      {"a PNG of 8192 x 8192 pixels", zeroPNG(8192, 8192), 8192, 8192},
      {"a JPEG of 3000 x 2000 pixels", webtest::jpegWithLibjpeg(3000, 2000, false), 3000, 2000},
      {"a progressive JPEG of 2000 x 3000 pixels", webtest::jpegWithLibjpeg(2000, 3000, true), 2000, 3000},
      {"a GIF of 900 x 600 pixels", webtest::encodeWith(io::kUTTypeGIF, {webtest::pattern(900, 600, 1)}), 900, 600},
      {"an interlaced PNG of 700 x 700 pixels", webtest::interlacedPNGBytes(700, 700), 700, 700},
  };
  // A list row's picture of 70 points.
  const cg::Size pixels = ZQWebImagePixelSize(cg::Size{70, 70});
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/big" + std::to_string(n++);
    serve(path, c.bytes);
    auto view = std::make_shared<ui::ImageView>(cg::Rect(0, 0, 70, 70));
    Recorder recorder;
    ZQWebImageRequest request;
    request.url = url(path);
    request.manager = manager;
    request.pixelSize = pixels;
    request.completion = recorder.completion();
    ZQ_setImageWithRequest(view, request);
    ASSERT_TRUE(waitUntil([&] { return !recorder.finals().empty(); }));
    ASSERT_TRUE(view->image());
    const cg::ImageRef& shown = view->image()->CGImage();
    EXPECT_LE(shown->width(), static_cast<std::size_t>(pixels.width));
    EXPECT_LE(shown->height(), static_cast<std::size_t>(pixels.height));
    // Its proportions stay: the longer side fills the view.
    const bool wide = c.width >= c.height;
    EXPECT_GE(wide ? shown->width() : shown->height(), static_cast<std::size_t>(pixels.width) - 1);
    // The memory cache holds that small picture, not the large one.
    ASSERT_TRUE(cached(path, ZQImageCacheTypeMemory));
    auto kept = cache->getImageForKey(url(path)->absoluteString(), ZQImageCacheTypeMemory);
    EXPECT_EQ(pixelsOf(kept), shown->width() * shown->height());
  }
}

TEST_F(WebImageSizeTest, ButtonPicturesAreDecodedForTheButtonAndDiskHitsToo) {
  serve("/avatar.png", zeroPNG(8192, 8192));
  const cg::Size pixels = ZQWebImagePixelSize(cg::Size{60, 60});
  for (const char* round : {"from the network", "from the disk"}) {
    SCOPED_TRACE(round);
    auto button = std::make_shared<ui::Button>(cg::Rect(0, 0, 60, 60));
    Recorder recorder;
    ZQWebImageRequest request;
    request.url = url("/avatar.png");
    request.manager = manager;
    request.pixelSize = pixels;
    request.completion = recorder.completion();
    ZQ_setBackgroundImageWithRequest(button, ui::ControlStateNormal, request);
    ASSERT_TRUE(waitUntil([&] { return !recorder.finals().empty(); }));
    auto image = button->backgroundImageForState(ui::ControlStateNormal);
    ASSERT_TRUE(image);
    EXPECT_LE(image->CGImage()->width(), static_cast<std::size_t>(pixels.width));
    EXPECT_LE(image->CGImage()->height(), static_cast<std::size_t>(pixels.height));
    // The next round reads the stored bytes back from disk.
    ASSERT_TRUE(cached("/avatar.png", ZQImageCacheTypeDisk));
    cache->memoryCache()->removeAllObjects();
  }
  EXPECT_EQ(server.requestsFor("/avatar.png").size(), 1u);
}

TEST_F(WebImageSizeTest, WithoutAViewSizeAPictureStaysWithinTheShownPixelCap) {
  serve("/huge.png", zeroPNG(8192, 8192));
  serve("/small.png", webtest::pngBytes(64, 48));
  Recorder huge, small;
  request(huge, "/huge.png");
  request(small, "/small.png");
  ASSERT_TRUE(waitUntil([&] { return !huge.finals().empty() && !small.finals().empty(); }));
  auto big = huge.finals().at(0).image;
  ASSERT_TRUE(big);
  EXPECT_LE(pixelsOf(big), io::codec::kMaxShownPixels);
  EXPECT_GT(pixelsOf(big), io::codec::kMaxShownPixels / 2);
  // A picture within the cap is decoded as it is.
  ASSERT_TRUE(small.finals().at(0).image);
  EXPECT_EQ(small.finals().at(0).image->CGImage()->width(), 64u);
}

TEST_F(WebImageSizeTest, ADecodeThatDoesNotFitTheBudgetWaitsForTheOthersToEnd) {
  serve("/a.png", webtest::pngBytes(64, 48));
  auto& budget = ZQImageDecodeBudget::shared();
  ASSERT_EQ(budget.inUse(), 0u);
  // Every byte of the budget is taken by a decode that has not ended.
  ZQImageDecodeBudget::GrantRef held;
  budget.whenAvailable(budget.capacity(), [&](ZQImageDecodeBudget::GrantRef grant) { held = std::move(grant); });
  ASSERT_TRUE(held);
  Recorder recorder;
  request(recorder, "/a.png");
  ASSERT_TRUE(waitUntil([&] { return budget.waiting() == 1; }));
  EXPECT_EQ(recorder.count(), 0u);
  held.reset();
  ASSERT_TRUE(waitUntil([&] { return !recorder.finals().empty(); }));
  EXPECT_TRUE(recorder.finals().at(0).image);
  EXPECT_TRUE(waitUntil([&] { return budget.inUse() == 0 && budget.waiting() == 0; }));
}

}  // namespace
