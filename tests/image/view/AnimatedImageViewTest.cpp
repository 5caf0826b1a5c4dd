// The animated image view on the manual clock: loop counts, still images, the frame buffer's size
// from the device's memory, memory warnings, the index setter, playing by window, sprite sheets
// and the keyed coding.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "image/codec/ZQImage.h"
#include "image/codec/ZQImageEncoder.h"
#include "image/view/ZQAnimatedImageView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/ImageIO.h"
#include "platform/system/MemoryFacts.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/platform/AppHarness.h"

namespace {

// Every byte, the colour channels included, holds `shade`, and every fourth byte, the one the
// layout skips, is set to 255; an 8 x 8 call gives 256 bytes. TimedImage::owns relies on the
// colour bytes all equalling the shade.
cg::ImageRef solid(std::size_t w, std::size_t h, std::uint8_t shade) {
  ns::Bytes px(w * h * 4, shade);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return cg::Image::create(w, h, 8, 32, w * 4, cg::ColorSpace::createDeviceRGB(),
                           cg::kCGBitmapByteOrderDefault | cg::kCGImageAlphaNoneSkipLast,
                           cg::DataProvider::createWithBytes(std::move(px)));
}

// An animated PNG from our writer: `frames` frames of 0.1 s.
ZQImageRef apng(std::size_t frames, std::size_t loopCount) {
  // Frame i is shaded 40 * i (0, 40, 80, ...), so the six frames used here stay distinct. The
  // encoded bytes are decoded again through ZQImage at scale 1, so the view plays a decoded image
  // rather than the encoder's frames.
  auto encoder = ZQImageEncoder::initWithType(ZQImageTypePNG);
  encoder->setLoopCount(loopCount);
  for (std::size_t i = 0; i < frames; ++i)
    encoder->addImage(ui::Image::imageWithCGImage(solid(8, 8, static_cast<std::uint8_t>(40 * i))), 0.1);
  return ZQImage::imageWithData(encoder->encode(), 1);
}

// An animated image whose frame size in bytes a test chooses.
class SizedImage : public ui::Image, public ZQAnimatedImage {
 public:
  // The poster and every frame are 4 x 4, but the reported bytes per frame are whatever the test
  // chose. The view's buffer count therefore follows bytes_ and not the real frame size.
  explicit SizedImage(std::size_t bytesPerFrame) : bytes_(bytesPerFrame) { initWithCGImage(solid(4, 4, 1), 1, ui::ImageOrientation::Up); }
  std::size_t animatedImageFrameCount() override { return 4; }
  std::size_t animatedImageLoopCount() override { return 0; }
  // Returned unchanged, including 0, which the buffer-size test uses for its kilobyte case.
  std::size_t animatedImageBytesPerFrame() override { return bytes_; }
  ui::ImageRef animatedImageFrameAtIndex(std::size_t) override { return ui::Image::imageWithCGImage(solid(4, 4, 2)); }
  double animatedImageDurationAtIndex(std::size_t) override { return 0.1; }

 private:
  std::size_t bytes_;
};

// An animated image whose frames last the given times; each frame is its own solid shade, and
// making a frame may be held (on the prefetch thread) until the test lets it go.
class TimedImage : public ui::Image, public ZQAnimatedImage {
 public:
  // Frame i has shade shade + i: with shade 10 and three durations, the frames are 10, 11 and 12.
  // The poster shares frame 0's shade.
  TimedImage(std::vector<double> durations, std::uint8_t shade) : durations_(std::move(durations)), shade_(shade) {
    initWithCGImage(solid(4, 4, shade), 1, ui::ImageOrientation::Up);
    for (std::size_t i = 0; i < durations_.size(); ++i)
      frames_.push_back(ui::Image::imageWithCGImage(solid(4, 4, static_cast<std::uint8_t>(shade + i))));
  }
  std::size_t animatedImageFrameCount() override { return durations_.size(); }
  std::size_t animatedImageLoopCount() override { return 0; }
  std::size_t animatedImageBytesPerFrame() override { return 64; }
  // The request is counted and announced before waiting. This lets asked() and waitUntilAsked see
  // a request that is still blocked by hold(true). The wait releases the mutex, so hold(false) can
  // get in and let it go.
  ui::ImageRef animatedImageFrameAtIndex(std::size_t index) override {
    std::unique_lock lock(mutex_);
    ++asked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    return frames_[index];
  }
  double animatedImageDurationAtIndex(std::size_t index) override { return durations_[index]; }

  // Whether a shown frame's pixels are one of this image's frames.
  bool owns(const ui::ImageRef& frame) const {
    // With shade 100 and three frames, only second bytes 100 to 102 pass. A frame from an image
    // shaded 10 fails, and so does a missing frame.
    if (!frame || !frame->CGImage()) return false;
    // The second byte is a colour channel in every four-byte layout; all three hold the shade.
    auto bytes = frame->CGImage()->dataProvider()->copyData();
    return bytes.size() > 1 && bytes[1] >= shade_ && bytes[1] < shade_ + durations_.size();
  }
  // Waking the waiters lets a frame request blocked in animatedImageFrameAtIndex return once the
  // hold is lifted.
  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }
  void waitUntilAsked(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return asked_ >= count; });
  }
  std::size_t asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::vector<double> durations_;
  std::uint8_t shade_;
  std::vector<ui::ImageRef> frames_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  std::size_t asked_ = 0;
};

// Each test starts from a reset application and a key window that covers the main screen, so a
// view added to it counts as being in a window.
class AnimatedImageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Application::resetForTesting();
    window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    // Undoes the physical and free memory figures that the buffer-size test sets. The window is
    // dropped before the application is reset.
    sys::resetMemoryFactsForTesting();
    window.reset();
    ui::Application::resetForTesting();
  }
  // One display refresh, with the frames it asked for decoded.
  void tick(const ZQAnimatedImageViewRef& view) {
    // The manual clock moves by one display refresh. Waiting for the request queue afterwards
    // makes any frame the view asked for ready before the next check, so runs are repeatable.
    app.advance(1.0 / 60);
    if (view->requestQueue()) view->requestQueue()->waitUntilAllOperationsAreFinished();
  }

  testing::AppHarness app;
  std::shared_ptr<ui::Window> window;
};

// Three frames played twice: the first frame, 0, is on screen from the start and is not reported.
// The changes are then 1, 2, 0, 1, 2, and playing ends on frame 2. The 400 ticks only cap the
// loop.
TEST_F(AnimatedImageViewTest, ALoopCountOfTwoShowsEachFrameTwiceAndStopsOnTheLast) {
  auto view = ZQAnimatedImageView::initWithImage(apng(3, 2));
  std::vector<std::size_t> shown;
  view->setCurrentAnimatedImageIndexObserver([&](std::size_t index) { shown.push_back(index); });
  window->addSubview(view);
  ASSERT_TRUE(view->isAnimating());
  for (int i = 0; i < 400 && view->isAnimating(); ++i) tick(view);
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(shown, (std::vector<std::size_t>{1, 2, 0, 1, 2}));
  EXPECT_EQ(view->currentAnimatedImageIndex(), 2u);
  EXPECT_TRUE(view->layer()->contents());
}

// 200 ticks are about 3.3 s, or some 33 changes at 0.1 s a frame. Asking for at least 10 leaves
// room for buffering.
TEST_F(AnimatedImageViewTest, ALoopCountOfZeroPlaysOn) {
  auto view = ZQAnimatedImageView::initWithImage(apng(2, 0));
  std::size_t changes = 0;
  view->setCurrentAnimatedImageIndexObserver([&](std::size_t) { ++changes; });
  window->addSubview(view);
  for (int i = 0; i < 200; ++i) tick(view);
  EXPECT_TRUE(view->isAnimating());
  EXPECT_GE(changes, 10u);
}

// A single-frame PNG is shown as it is: the view keeps the same image object and never creates a
// display link.
TEST_F(AnimatedImageViewTest, AStillImageNeverStartsTheLink) {
  auto dest = io::ImageDestination::createWithData(io::kUTTypePNG, 1);
  dest->addImage(solid(8, 8, 9));
  dest->finalize();
  auto still = ZQImage::imageWithData(cg::makeData(dest->data()), 1);
  auto view = ZQAnimatedImageView::initWithImage(still);
  window->addSubview(view);
  tick(view);
  EXPECT_FALSE(view->hasDisplayLink());
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(view->image(), still);
}

// Each expected count is a memory figure divided by the frame size. A fifth of 200 MiB is 40 MiB,
// which holds 40 frames of 1 MiB, and 60% of 100 MiB gives 60. A frame larger than every limit
// still gives a count of 1.
TEST_F(AnimatedImageViewTest, TheBufferFollowsTheDevicesMemory) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  struct Case {
    const char* name;
    std::uint64_t physical;
    std::optional<std::uint64_t> free;
    std::size_t maxBufferSize;
    std::size_t bytesPerFrame;
    std::size_t frames;
  };
  const Case cases[] = {
      {"a fifth of physical memory", 200 * MiB, 1024 * MiB, 0, MiB, 40},
      {"sixty percent of free memory", 1024 * MiB, 100 * MiB, 0, MiB, 60},
      {"at least ten megabytes", 20 * MiB, 1024 * MiB, 0, MiB, 10},
      {"free memory unknown", 1024 * MiB, std::nullopt, 0, MiB, 10},
      {"the view's own limit", 1024 * MiB, 1024 * MiB, 3 * MiB, MiB, 3},
      {"no frame size counts a kilobyte", 1024 * MiB, 1024 * MiB, 0, 0, 512},
      {"frames larger than the limit", 1024 * MiB, 100 * MiB, 0, 100 * MiB, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sys::setPhysicalMemoryForTesting(c.physical);
    sys::setFreeMemoryForTesting(c.free);
    auto view = std::make_shared<ZQAnimatedImageView>();
    view->setMaxBufferSize(c.maxBufferSize);
    view->setImage(std::make_shared<SizedImage>(c.bytesPerFrame));
    EXPECT_EQ(view->maxBufferCount(), c.frames);
  }
}

// One second of ticks fills the buffer with more than one frame. After the warning, at most the
// next frame stays, and the incremental count must fall between -179 and -60.
TEST_F(AnimatedImageViewTest, AMemoryWarningKeepsOnlyTheNextFrameAndSlowsTheBuffer) {
  auto view = ZQAnimatedImageView::initWithImage(apng(6, 0));
  window->addSubview(view);
  for (int i = 0; i < 60; ++i) tick(view);
  ASSERT_GT(view->bufferedFrameCount(), 1u);
  ui::Application::sharedApplication()->receiveMemoryWarning();
  view->requestQueue()->waitUntilAllOperationsAreFinished();
  EXPECT_LE(view->bufferedFrameCount(), 1u);
  EXPECT_LE(view->incrementalBufferCount(), -60);
  EXPECT_GE(view->incrementalBufferCount(), -179);
  // Playing goes on, one frame at a time.
  const auto index = view->currentAnimatedImageIndex();
  // Half a second more must still change the frame, so playing survives the warning.
  for (int i = 0; i < 30; ++i) tick(view);
  EXPECT_NE(view->currentAnimatedImageIndex(), index);
}

// The view is not in a window, yet setting the index updates the layer contents at once. Setting 2
// again, or 4 (past the last frame, 3), changes nothing and is not reported, so the observer sees
// only the first 2.
TEST_F(AnimatedImageViewTest, TheIndexSetterShowsThatFrameAndIgnoresTheCurrentOrAMissingOne) {
  auto image = apng(4, 0);
  auto view = ZQAnimatedImageView::initWithImage(image);
  std::vector<std::size_t> shown;
  view->setCurrentAnimatedImageIndexObserver([&](std::size_t index) { shown.push_back(index); });
  view->setCurrentAnimatedImageIndex(2);
  EXPECT_EQ(view->currentAnimatedImageIndex(), 2u);
  ASSERT_TRUE(view->currentFrame());
  EXPECT_EQ(view->layer()->contents(), view->currentFrame()->CGImage());
  view->setCurrentAnimatedImageIndex(2);
  view->setCurrentAnimatedImageIndex(4);
  EXPECT_EQ(shown, (std::vector<std::size_t>{2}));
}

TEST_F(AnimatedImageViewTest, PlaysWhileInAWindowUnlessAutoplayIsOff) {
  auto view = ZQAnimatedImageView::initWithImage(apng(2, 0));
  window->addSubview(view);
  EXPECT_TRUE(view->isAnimating());
  EXPECT_TRUE(view->isDisplayLinkRunning());
  view->removeFromSuperview();
  EXPECT_FALSE(view->isAnimating());
  EXPECT_FALSE(view->isDisplayLinkRunning());

  // With autoplay off, joining a window does not start playing. A start that is asked for
  // explicitly also survives leaving the window.
  view->setAutoPlayAnimatedImage(false);
  window->addSubview(view);
  EXPECT_FALSE(view->isAnimating());
  view->startAnimating();
  view->removeFromSuperview();
  EXPECT_TRUE(view->isAnimating());
}

// Each 20 x 20 rectangle is half of the 40 x 20 sheet's width. This gives contents rectangles (0,
// 0, 0.5, 1) and (0.5, 0, 0.5, 1), and a plain image brings back the unit rectangle.
TEST_F(AnimatedImageViewTest, ASpriteSheetShowsItsRectangleThroughTheContentsRect) {
  auto sheet = ui::Image::imageWithCGImage(solid(40, 20, 5));
  auto sprite = ZQSpriteSheetImage::initWithSpriteSheetImage(sheet, {cg::Rect(0, 0, 20, 20), cg::Rect(20, 0, 20, 20)},
                                                             {0.1, 0.1}, 0);
  ASSERT_TRUE(sprite);
  auto view = ZQAnimatedImageView::initWithImage(sprite);
  EXPECT_EQ(view->layer()->contentsRect(), cg::Rect(0, 0, 0.5, 1));
  window->addSubview(view);
  for (int i = 0; i < 20 && view->currentAnimatedImageIndex() == 0; ++i) tick(view);
  EXPECT_EQ(view->currentAnimatedImageIndex(), 1u);
  EXPECT_EQ(view->layer()->contentsRect(), cg::Rect(0.5, 0, 0.5, 1));

  view->setImage(ui::Image::imageWithCGImage(solid(4, 4, 1)));
  EXPECT_EQ(view->layer()->contentsRect(), cg::Rect(0, 0, 1, 1));
}

// Only the run loop mode, the autoplay flag and the animated image are checked after the round
// trip. An empty dictionary gives the defaults: common modes, with autoplay on.
TEST_F(AnimatedImageViewTest, CodingKeepsTheModeTheAutoplayAndTheAnimatedImages) {
  auto view = ZQAnimatedImageView::initWithImage(apng(3, 1));
  view->setRunloopMode(ns::NSDefaultRunLoopMode);
  view->setAutoPlayAnimatedImage(false);
  ns::Dictionary coder;
  view->encodeWithCoder(coder);
  EXPECT_TRUE(coder.objectForKey("ZQAnimatedImage").dictionary());
  EXPECT_TRUE(coder.objectForKey("ZQHighlightedAnimatedImage").isNil());

  auto back = ZQAnimatedImageView::initWithCoder(coder);
  EXPECT_EQ(back->runloopMode(), ns::NSDefaultRunLoopMode);
  EXPECT_FALSE(back->autoPlayAnimatedImage());
  auto animated = std::dynamic_pointer_cast<ZQAnimatedImage>(back->image());
  ASSERT_TRUE(animated);
  EXPECT_EQ(animated->animatedImageFrameCount(), 3u);

  auto empty = ZQAnimatedImageView::initWithCoder(ns::Dictionary());
  EXPECT_EQ(empty->runloopMode(), ns::NSRunLoopCommonModes);
  EXPECT_TRUE(empty->autoPlayAnimatedImage());
}

}  // namespace

namespace {

TEST_F(AnimatedImageViewTest, EachFrameIsHeldForItsOwnDurationInDisplayTicks) {
  auto image = std::make_shared<TimedImage>(std::vector<double>{0.1, 0.25, 0.05}, 10);
  auto view = ZQAnimatedImageView::initWithImage(image);
  int ticks = 0;
  std::vector<std::pair<std::size_t, int>> changes;  // (new index, tick it appeared on)
  view->setCurrentAnimatedImageIndexObserver([&](std::size_t index) { changes.emplace_back(index, ticks); });
  window->addSubview(view);
  // 300 ticks are five seconds, enough for the buffer to hold all three frames before the last
  // checks.
  for (; ticks < 60 * 5; ++ticks) tick(view);
  // Once the buffer holds every frame, at 60 ticks a second: 0.1 s is 6 ticks, 0.25 s 15, 0.05 s 3.
  ASSERT_GT(changes.size(), 12u);
  const int expected[] = {6, 15, 3};
  // The last nine changes cover three whole cycles. Each gap is measured from the previous change,
  // so it belongs to the frame that left: a change to 0 ends frame 2's 3 ticks.
  for (std::size_t i = changes.size() - 9; i < changes.size(); ++i) {
    std::size_t leaving = (changes[i].first + 2) % 3;  // the frame that was on screen before
    SCOPED_TRACE("frame " + std::to_string(leaving));
    EXPECT_EQ(changes[i].second - changes[i - 1].second, expected[leaving]);
  }
}

// An array of animated images goes to the image view's own animation. No display link is made, and
// the animated index and current frame stay at 0 and empty.
TEST_F(AnimatedImageViewTest, AnArrayOfAnimatedImagesPlaysAsTheImageViewsOwnAnimation) {
  auto first = apng(3, 0);
  auto second = apng(2, 0);
  for (bool highlighted : {false, true}) {
    SCOPED_TRACE(highlighted ? "highlighted" : "plain");
    auto view = std::make_shared<ZQAnimatedImageView>(cg::Rect(0, 0, 8, 8));
    if (highlighted) {
      view->setHighlightedAnimationImages({first, second});
      view->setHighlighted(true);
    } else {
      view->setAnimationImages({first, second});
    }
    window->addSubview(view);
    EXPECT_FALSE(view->hasDisplayLink());
    EXPECT_TRUE(view->isAnimating());
    if (!highlighted) { EXPECT_TRUE(view->ui::ImageView::isAnimating()); }
    for (int i = 0; i < 30; ++i) tick(view);
    EXPECT_EQ(view->currentAnimatedImageIndex(), 0u);
    EXPECT_FALSE(view->currentFrame());
    view->removeFromSuperview();
    EXPECT_FALSE(view->isAnimating());
  }
}

TEST_F(AnimatedImageViewTest, FramesOfAReplacedImageNeverReachTheNewOne) {
  // The old frames are shaded 10 to 13 and the new ones 100 to 102, so owns tells them apart by
  // pixels.
  auto old = std::make_shared<TimedImage>(std::vector<double>{0.05, 0.05, 0.05, 0.05}, 10);
  auto fresh = std::make_shared<TimedImage>(std::vector<double>{0.05, 0.05, 0.05}, 100);
  auto view = ZQAnimatedImageView::initWithImage(old);
  window->addSubview(view);
  for (int i = 0; i < 20; ++i) tick(view);
  // After a memory warning the prefetch works out the buffer's size again; meanwhile a frame of
  // the old image is being made when the image is replaced.
  ui::Application::sharedApplication()->receiveMemoryWarning();
  view->requestQueue()->waitUntilAllOperationsAreFinished();
  old->hold(true);
  const std::size_t asked = old->asked();
  bool making = false;
  for (int i = 0; i < 40 && !making; ++i) {
    app.advance(1.0 / 60);
    // The pump stops as soon as the old image gets a new request, or once the queue is empty, so a
    // tick that asks for nothing cannot hang the loop.
    app.pumpUntil([&] { return old->asked() > asked || view->requestQueue()->operationCount() == 0; });
    making = old->asked() > asked;
  }
  std::set<std::size_t> shown;
  // The observer is attached only now, so it records just the indices shown after the image is
  // replaced.
  view->setCurrentAnimatedImageIndexObserver([&](std::size_t index) { shown.insert(index); });
  view->setImage(fresh);
  // The held request is released only after setImage, so a frame of the old image finishes after
  // the new one is in place.
  old->hold(false);
  ASSERT_TRUE(making) << "no frame of the old image was being made";
  view->requestQueue()->waitUntilAllOperationsAreFinished();
  for (int i = 0; i < 120; ++i) {
    tick(view);
    // Every tick after the replacement must show a frame whose pixels carry the new image's
    // shades.
    ASSERT_TRUE(fresh->owns(view->currentFrame())) << "tick " << i;
  }
  EXPECT_EQ(shown, (std::set<std::size_t>{0, 1, 2}));
}

}  // namespace
