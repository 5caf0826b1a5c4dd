// What is kept follows what is shown: an animated picture in a view that does not play it (an
// image view, a button, a layer) is decoded and kept as its still first frame, never as its whole
// file and frame table; an animated image view still gets the whole picture and plays it.
#include <cstring>

#include "WebImageFixture.h"
#include "image/view/ZQAnimatedImageView.h"
#include "image/web/UIImageViewZQWebImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

using webtest::Recorder;
using webtest::waitUntil;

constexpr std::size_t kSide = 32;
constexpr std::size_t kEmptyFrames = 4000;
constexpr std::size_t kCommentBytes = std::size_t{3} << 20;

// A 32 x 32 GIF of two frames, then `kEmptyFrames` image descriptors without pixels, carrying a
// comment of 3 MB: many frames and a large file that shows as a small picture.
ns::Bytes largeAnimatedGIF(unsigned seed) {
  ns::Bytes gif =
      webtest::encodeWith(io::kUTTypeGIF, {webtest::pattern(kSide, kSide, seed), webtest::pattern(kSide, kSide, seed + 1)});
  const std::size_t blocks = 13 + ((gif[10] & 0x80) ? 3u * (1u << ((gif[10] & 7) + 1)) : 0u);
  ns::Bytes comment = {0x21, 0xFE};
  for (std::size_t i = 0; i < kCommentBytes / 255; ++i) {
    comment.push_back(255);
    comment.resize(comment.size() + 255, 'x');
  }
  comment.push_back(0);
  gif.insert(gif.begin() + static_cast<std::ptrdiff_t>(blocks), comment.begin(), comment.end());
  const std::uint8_t descriptor[12] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0};
  ns::Bytes frames(kEmptyFrames * sizeof descriptor);
  for (std::size_t i = 0; i < kEmptyFrames; ++i) std::memcpy(&frames[i * sizeof descriptor], descriptor, sizeof descriptor);
  gif.insert(gif.end() - 1, frames.begin(), frames.end());
  return gif;
}

std::size_t framesOf(const ui::ImageRef& image) {
  auto animated = std::dynamic_pointer_cast<ZQAnimatedImage>(image);
  return animated ? animated->animatedImageFrameCount() : 0;
}

class WebImageStillTest : public webtest::WebImageTest {
 protected:
  void SetUp() override {
    WebImageTest::SetUp();
    ui::Application::resetForTesting();
    window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    for (unsigned i = 0; i < kPictures; ++i) {
      bytes.push_back(largeAnimatedGIF(2 * i + 1));
      serve(path(i), bytes.back(), "image/gif");
    }
  }
  void TearDown() override {
    window.reset();
    ui::Application::resetForTesting();
    WebImageTest::TearDown();
  }
  static std::string path(unsigned i) { return "/avatar" + std::to_string(i) + ".gif"; }
  // A row's 40-point avatar of picture `i`, heard by `recorder`.
  ZQWebImageRequest requestFor(unsigned i, Recorder& recorder) {
    ZQWebImageRequest request;
    request.url = url(path(i));
    request.manager = manager;
    request.pixelSize = pixels;
    request.completion = recorder.completion();
    return request;
  }
  // Shows picture `i` in `view` and waits until the request has ended.
  void show(const std::shared_ptr<ui::ImageView>& view, unsigned i) {
    Recorder recorder;
    ZQ_setImageWithRequest(view, requestFor(i, recorder));
    ASSERT_TRUE(recorder.waitForFinal());
    ASSERT_TRUE(view->image());
  }
  std::string memoryKey(unsigned i) {
    return ZQWebImageManager::memoryCacheKey(url(path(i))->absoluteString(), pixels);
  }
  // The memory level once every store under way has landed.
  std::uint64_t settledMemoryCost() {
    for (unsigned i = 0; i < kPictures; ++i)
      EXPECT_TRUE(waitUntil([&] { return cache->containsImageForKey(memoryKey(i), ZQImageCacheTypeMemory); }));
    return cache->memoryCache()->totalCost();
  }

  static constexpr unsigned kPictures = 3;
  const cg::Size pixels = ZQWebImagePixelSize(cg::Size{40, 40});
  std::vector<ns::Bytes> bytes;
  std::shared_ptr<ui::Window> window;
};

TEST_F(WebImageStillTest, PlainViewsKeepTheStillFrameNotTheFile) {
  const std::uint64_t stillBytes = kSide * kSide * 4;
  std::vector<std::shared_ptr<ui::ImageView>> rows;
  for (unsigned i = 0; i < kPictures; ++i) {
    SCOPED_TRACE(path(i));
    rows.push_back(std::make_shared<ui::ImageView>(cg::Rect(0, 0, 40, 40)));
    window->addSubview(rows.back());
    show(rows.back(), i);
    const ui::ImageRef& shown = rows.back()->image();
    EXPECT_EQ(shown->CGImage()->width(), kSide);
    EXPECT_LE(framesOf(shown), 1u);
    EXPECT_EQ(cache->imageCost(shown), stillBytes);
  }
  // While shown, and after the screen has gone, memory holds the still frames, not the files.
  EXPECT_EQ(settledMemoryCost(), kPictures * stillBytes);
  rows.clear();
  ns::RunLoop::main()->runUntilIdle();
  EXPECT_EQ(settledMemoryCost(), kPictures * stillBytes);
  // The downloaded bytes stay on disk whole: a view that plays the picture can have it.
  for (unsigned i = 0; i < kPictures; ++i) {
    const std::string key = url(path(i))->absoluteString();
    ASSERT_TRUE(waitUntil([&] { return cache->containsImageForKey(key, ZQImageCacheTypeDisk); }));
    const cg::DataRef stored = cache->getImageDataForKey(key);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(*stored == bytes[i]) << "the disk holds " << stored->size() << " other bytes";
  }
}

TEST_F(WebImageStillTest, AnAnimatedViewStillPlaysAndAPlainViewTakesOnlyItsStillFrame) {
  // A plain row first: memory then holds the still frame under the row's key.
  auto row = std::make_shared<ui::ImageView>(cg::Rect(0, 0, 40, 40));
  window->addSubview(row);
  show(row, 0);
  ASSERT_LE(framesOf(row->image()), 1u);
  ASSERT_TRUE(waitUntil([&] { return cache->containsImageForKey(memoryKey(0), ZQImageCacheTypeMemory); }));

  // An animated view of the same size is not answered by that still frame: it gets the picture.
  auto player = std::make_shared<ZQAnimatedImageView>(cg::Rect(0, 0, 40, 40));
  window->addSubview(player);
  show(player, 0);
  EXPECT_EQ(framesOf(player->image()), kEmptyFrames + 2);
  std::vector<std::size_t> shown;
  player->setCurrentAnimatedImageIndexObserver([&](std::size_t index) { shown.push_back(index); });
  for (int i = 0; i < 30 && shown.size() < 3; ++i) {
    app.advance(1.0 / 60);
    if (player->requestQueue()) player->requestQueue()->waitUntilAllOperationsAreFinished();
  }
  EXPECT_TRUE(player->isAnimating());
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0], 1u);
  EXPECT_EQ(shown[1], 2u);

  // Memory now holds the playing picture; another plain row is answered at once with its still
  // frame alone, the same pixels without the file behind them.
  ASSERT_TRUE(waitUntil([&] { return framesOf(cache->getImageForKey(memoryKey(0), ZQImageCacheTypeMemory)) > 1; }));
  auto second = std::make_shared<ui::ImageView>(cg::Rect(0, 0, 40, 40));
  Recorder recorder;
  ZQ_setImageWithRequest(second, requestFor(0, recorder));
  ASSERT_EQ(recorder.count(), 1u);
  EXPECT_EQ(recorder.calls()[0].source, ZQImageSourceMemoryAtCall);
  ASSERT_TRUE(second->image());
  EXPECT_LE(framesOf(second->image()), 1u);
  EXPECT_EQ(second->image()->CGImage(), player->image()->CGImage());
}

}  // namespace
