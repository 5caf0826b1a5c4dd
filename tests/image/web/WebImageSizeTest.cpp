// Pictures cost what their view shows: a download is decoded no larger than the pixels of the
// view it is for (or, with no view size, than the shown-pixel cap), and the decodes of the
// process share one budget, so a decode that does not fit waits for the others to end.
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "PacedAnswer.h"
#include "WebImageFixture.h"
#include "image/codec/ZQImageDecodeBudget.h"
#include "image/codec/ZQImageFitting.h"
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
  // A setter's request for the picture at `path`, for a view of `pixels`, heard by `recorder`.
  ZQWebImageRequest requestFor(const std::string& path, cg::Size pixels, Recorder& recorder) {
    ZQWebImageRequest request;
    request.url = url(path);
    request.manager = manager;
    request.pixelSize = pixels;
    request.completion = recorder.completion();
    return request;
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
    ZQ_setImageWithRequest(view, requestFor(path, pixels, recorder));
    ASSERT_TRUE(waitUntil([&] { return !recorder.finals().empty(); }));
    ASSERT_TRUE(view->image());
    const cg::ImageRef& shown = view->image()->CGImage();
    EXPECT_LE(shown->width(), static_cast<std::size_t>(pixels.width));
    EXPECT_LE(shown->height(), static_cast<std::size_t>(pixels.height));
    // Its proportions stay: the longer side fills the view.
    const bool wide = c.width >= c.height;
    EXPECT_GE(wide ? shown->width() : shown->height(), static_cast<std::size_t>(pixels.width) - 1);
    // The memory cache holds that small picture, not the large one.
    // (under the address with the view's size)
    const std::string key = ZQWebImageManager::memoryCacheKey(url(path)->absoluteString(), pixels);
    ASSERT_TRUE(waitUntil([&] { return cache->containsImageForKey(key, ZQImageCacheTypeMemory); }));
    auto kept = cache->getImageForKey(key, ZQImageCacheTypeMemory);
    EXPECT_EQ(pixelsOf(kept), shown->width() * shown->height());
  }
}

// The bytes of a download so far are shown as partial pictures made like the whole one: no larger
// than the view, through the same budget. The server sends half the picture, then the rest once
// a partial picture has been shown (or 20 s have passed).
TEST_F(WebImageSizeTest, PartialPicturesAreDecodedNoLargerThanTheViewToo) {
  struct Case {
    const char* name;
    ns::Bytes bytes;
    ZQImageLoadOptions options;
  };
  const std::vector<Case> cases = {
      {"a progressive JPEG of 3000 x 2000 pixels", webtest::jpegWithLibjpeg(3000, 2000, true),
       ZQImageLoadOptionProgressive},
      {"a progressive JPEG of 3000 x 2000 pixels, blurred", webtest::jpegWithLibjpeg(3000, 2000, true),
       ZQImageLoadOptionProgressiveBlur},
      {"a PNG of 4096 x 4096 pixels", zeroPNG(4096, 4096), ZQImageLoadOptionProgressive},
      {"an interlaced PNG of 1000 x 1000 pixels, blurred", webtest::interlacedPNGBytes(1000, 1000),
       ZQImageLoadOptionProgressiveBlur},
  };
  const cg::Size pixels = ZQWebImagePixelSize(cg::Size{70, 70});
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The half, then the rest once a partial picture has been shown.
    const std::size_t half = c.bytes.size() / 2;
    webtest::PacedAnswer answer({ns::Bytes(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(half)),
                                 ns::Bytes(c.bytes.begin() + static_cast<std::ptrdiff_t>(half), c.bytes.end())},
                                {.partialBefore = 1, .announceLength = true});
    const std::string path = "/partial" + std::to_string(n++);
    server.on("GET", path, answer.handler());
    Recorder recorder;
    manager->requestImageWithURL(url(path), c.options, pixels,
                                 answer.progress([this](std::int64_t received, std::int64_t) {
                                   if (received > 0) app.clock()->advance(1);
                                 }),
                                 nullptr, answer.completion(recorder.completion()));
    ASSERT_TRUE(recorder.waitForFinal());
    auto partials = recorder.partials();
    ASSERT_FALSE(partials.empty());
    for (const auto& partial : partials) {
      ASSERT_TRUE(partial.image);
      EXPECT_LE(partial.image->CGImage()->width(), static_cast<std::size_t>(pixels.width));
      EXPECT_LE(partial.image->CGImage()->height(), static_cast<std::size_t>(pixels.height));
    }
    ASSERT_TRUE(recorder.finals().at(0).image);
    EXPECT_LE(recorder.finals().at(0).image->CGImage()->width(), static_cast<std::size_t>(pixels.width));
    EXPECT_TRUE(waitUntil([] { return ZQImageDecodeBudget::shared().inUse() == 0; }));
  }
}

TEST_F(WebImageSizeTest, ButtonPicturesAreDecodedForTheButtonAndDiskHitsToo) {
  serve("/avatar.png", zeroPNG(8192, 8192));
  const cg::Size pixels = ZQWebImagePixelSize(cg::Size{60, 60});
  for (const char* round : {"from the network", "from the disk"}) {
    SCOPED_TRACE(round);
    auto button = std::make_shared<ui::Button>(cg::Rect(0, 0, 60, 60));
    Recorder recorder;
    ZQ_setBackgroundImageWithRequest(button, ui::ControlStateNormal, requestFor("/avatar.png", pixels, recorder));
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

// The memory cache keeps a picture for each size of view it was decoded for, all from the one copy
// of the downloaded bytes on disk: a larger view never shows a smaller view's picture, a small
// view never holds a larger one, and what memory holds is what the views show.
TEST_F(WebImageSizeTest, EachSizeOfViewGetsAPictureDecodedForItFromTheOneStoredCopy) {
  const ns::Bytes bytes = zeroPNG(2048, 2048);
  serve("/shared.png", bytes);
  struct Step {
    double side;  // points
    ZQImageSource source;
  };
  const Step steps[] = {
      {70, ZQImageSourceNetwork}, {200, ZQImageSourceDisk}, {70, ZQImageSourceMemoryAtCall},
      {200, ZQImageSourceMemoryAtCall}};
  std::uint64_t shownCost = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.side);
    const cg::Size pixels = ZQWebImagePixelSize(cg::Size{step.side, step.side});
    auto view = std::make_shared<ui::ImageView>(cg::Rect(0, 0, step.side, step.side));
    Recorder recorder;
    ZQ_setImageWithRequest(view, requestFor("/shared.png", pixels, recorder));
    ASSERT_TRUE(waitUntil([&] { return !recorder.finals().empty(); }));
    EXPECT_EQ(recorder.finals().at(0).source, step.source);
    ASSERT_TRUE(view->image());
    const cg::ImageRef& shown = view->image()->CGImage();
    EXPECT_LE(shown->width(), static_cast<std::size_t>(pixels.width));
    EXPECT_GE(shown->width(), static_cast<std::size_t>(pixels.width) - 1);
    if (step.source != ZQImageSourceMemoryAtCall) shownCost += cache->imageCost(view->image());
    // The next view's picture is read back from the stored bytes.
    ASSERT_TRUE(cached("/shared.png", ZQImageCacheTypeDisk));
  }
  EXPECT_EQ(server.requestsFor("/shared.png").size(), 1u);
  EXPECT_TRUE(waitUntil([&] { return cache->memoryCache()->totalCost() == shownCost; }));
  EXPECT_EQ(cache->memoryCache()->totalCount(), 2u);
  // The disk holds the downloaded bytes themselves, under the address alone.
  cg::DataRef stored = cache->getImageDataForKey(url("/shared.png")->absoluteString());
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, bytes);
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

// A progressive JPEG holds every coefficient of the picture while it is read, however small it is
// shown: its decode asks the budget for them, and one that needs more than the scan buffer cap is
// not decoded at all (a baseline JPEG of the same size is read a row at a time and shows).
TEST_F(WebImageSizeTest, AProgressiveJPEGsScansCountInItsBudgetAndTooManyAreRefused) {
  const cg::Size pixels = ZQWebImagePixelSize(cg::Size{70, 70});
  // 2000 x 3000 with half-size colour: 1.5 samples of two bytes a pixel.
  const ns::Bytes small = webtest::jpegWithLibjpeg(2000, 3000, true);
  EXPECT_GE(ZQPlanImageFit(cg::makeData(small), pixels).workingBytes, std::uint64_t{2000} * 3000 * 3);
  EXPECT_LT(ZQPlanImageFit(cg::makeData(webtest::jpegWithLibjpeg(2000, 3000, false)), pixels).workingBytes,
            std::uint64_t{2000} * 3000);
  struct Case {
    const char* name;
    bool progressive;
    bool shown;
  };
  // 6000 x 6000: 108 MB of coefficients.
  const Case cases[] = {{"progressive", true, false}, {"baseline", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/wide-") + c.name;
    serve(path, webtest::jpegWithLibjpeg(6000, 6000, c.progressive), "image/jpeg");
    Recorder recorder;
    manager->requestImageWithURL(url(path), 0, pixels, nullptr, nullptr, recorder.completion());
    ASSERT_TRUE(recorder.waitForFinal());
    const auto final = recorder.finals().at(0);
    EXPECT_EQ(final.image != nullptr, c.shown);
    if (final.image) {
      EXPECT_LE(final.image->CGImage()->width(), static_cast<std::size_t>(pixels.width));
    }
  }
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

// Holds the image queues busy until it opens (or the test ends).
class ImageQueueGate {
 public:
  // Puts a block that waits for the gate at the head of every image queue.
  ImageQueueGate() {
    const unsigned queues = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    for (unsigned i = 0; i < queues; ++i)
      dispatch::async(ZQWebImageOperation::nextImageQueue(), [state = state_] {
        std::unique_lock lock(state->mutex);
        ++state->waiting;
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return state->open; });
      });
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::duration<double>(testing::kHangGuard),
                             [&] { return state_->waiting == queues; });
    allBusy_ = state_->waiting == queues;
  }
  ~ImageQueueGate() { open(); }
  bool allBusy() const { return allBusy_; }
  void open() {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned waiting = 0;
    bool open = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  bool allBusy_ = false;
};

// A decode whose request is cancelled while it waits for the budget leaves the queue at once (it
// no longer keeps its bytes or its place); one granted its bytes whose decode has not begun gives
// them back at once rather than when its image queue reaches it.
TEST_F(WebImageSizeTest, ACancelledDecodeLeavesTheQueueAtOnceAndItsGrantGoesBack) {
  serve("/waiting.png", webtest::pngBytes(64, 48));
  serve("/granted.png", webtest::pngBytes(64, 48));
  auto& budget = ZQImageDecodeBudget::shared();
  ASSERT_EQ(budget.inUse(), 0u);
  ZQImageDecodeBudget::GrantRef held;
  budget.whenAvailable(budget.capacity(), [&](ZQImageDecodeBudget::GrantRef grant) { held = std::move(grant); });
  ASSERT_TRUE(held);

  Recorder waiting;
  auto first = request(waiting, "/waiting.png");
  ASSERT_TRUE(waitUntil([&] { return budget.waiting() == 1; }));
  first->cancel();
  EXPECT_EQ(budget.waiting(), 0u);
  ASSERT_TRUE(waiting.waitForFinal());
  EXPECT_EQ(waiting.finals().at(0).stage, ZQImageLoadStageCancelled);

  Recorder granted;
  auto second = request(granted, "/granted.png");
  ASSERT_TRUE(waitUntil([&] { return budget.waiting() == 1; }));
  ImageQueueGate gate;
  ASSERT_TRUE(gate.allBusy());
  // The held bytes return: the waiting decode is granted, and its decode waits for a queue.
  held.reset();
  EXPECT_EQ(budget.waiting(), 0u);
  EXPECT_GT(budget.inUse(), 0u);
  second->cancel();
  EXPECT_EQ(budget.inUse(), 0u);
  gate.open();
  ASSERT_TRUE(granted.waitForFinal());
  EXPECT_EQ(granted.finals().at(0).stage, ZQImageLoadStageCancelled);
  EXPECT_TRUE(waitUntil([&] { return budget.inUse() == 0 && budget.waiting() == 0; }));
}

// A server's picture whose text chunks inflate to far more than its pixels (a list row's avatar,
// a login window's logo) shows within a grant of its pixels and the decoders' small allowance:
// what the decoders allocate counts against the grant, and they never inflate the text.
TEST_F(WebImageSizeTest, APictureCarryingHugeTextShowsWithinAGrantOfItsPixels) {
  const ns::Bytes plain = webtest::pngBytes(64, 64);
  ns::Bytes zeros(8u << 20, 0);
  uLongf size = compressBound(uLong(zeros.size()));
  ns::Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  ns::Bytes z(size);
  compress2(z.data(), &size, zeros.data(), uLong(zeros.size()), 9);
  text.insert(text.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(size));
  ns::Bytes bomb(plain.begin(), plain.begin() + 33);
  for (int i = 0; i < 12; ++i) {
    ns::Bytes typed = {'z', 'T', 'X', 't'};
    typed.insert(typed.end(), text.begin(), text.end());
    const std::uint32_t length = static_cast<std::uint32_t>(text.size());
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size())));
    for (int shift = 24; shift >= 0; shift -= 8) bomb.push_back(static_cast<std::uint8_t>(length >> shift));
    bomb.insert(bomb.end(), typed.begin(), typed.end());
    for (int shift = 24; shift >= 0; shift -= 8) bomb.push_back(static_cast<std::uint8_t>(crc >> shift));
  }
  bomb.insert(bomb.end(), plain.begin() + 33, plain.end());
  ASSERT_LT(bomb.size(), 200u << 10);
  const cg::Size pixels = ZQWebImagePixelSize(cg::Size{70, 70});
  EXPECT_LT(ZQPlanImageFit(cg::makeData(bomb), pixels).workingBytes, std::uint64_t{1} << 20);
  serve("/bomb.png", bomb);
  for (const cg::Size view : {pixels, cg::Size{32, 32}}) {
    SCOPED_TRACE(view.width);
    Recorder recorder;
    manager->requestImageWithURL(url("/bomb.png"), ZQImageLoadOptionReload, view, nullptr, nullptr,
                                 recorder.completion());
    ASSERT_TRUE(recorder.waitForFinal());
    ASSERT_TRUE(recorder.finals().at(0).image);
    EXPECT_LE(recorder.finals().at(0).image->CGImage()->width(), 64u);
  }
  EXPECT_TRUE(waitUntil([] { return ZQImageDecodeBudget::shared().inUse() == 0; }));
}

}  // namespace
