// The URL setters of image views, buttons, layers and annotation views against a loopback image
// server: the memory answer inside the call, placeholders, fades, manual setting, newer requests
// winning over older ones, destroyed views, and what each kind of view writes.
#include <thread>

#include "PacedAnswer.h"
#include "WebImageFixture.h"
#include "image/web/CALayerZQWebImage.h"
#include "image/web/MKAnnotationViewZQWebImage.h"
#include "image/web/UIButtonZQWebImage.h"
#include "image/web/UIImageViewZQWebImage.h"
#include "platform/ui/Transition.h"

namespace {

using webtest::Call;
using webtest::Recorder;
using webtest::waitUntil;

// Each test starts with three served paths (/a.png of 40 x 30 pixels, /b.png of 20 x 10, and
// /slow.png held back 30 seconds), a fresh 100 x 100 view and a 4 x 4 placeholder, on top of the
// base fixture's server, manager, cache and queue.
class WebImageSetterTest : public webtest::WebImageTest {
 protected:
  void SetUp() override {
    WebImageTest::SetUp();
    serve("/a.png", webtest::pngBytes(40, 30));
    serve("/b.png", webtest::pngBytes(20, 10));
    server.on("GET", "/slow.png", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      // The long delay keeps this load pending for as long as a test needs one that has not
      // finished, such as a load to replace, cancel or drop.
      r.delay = 30;  // cut short when the server stops
      r.setBody(webtest::pngBytes(), "image/png");
    });
    view = std::make_shared<ui::ImageView>(cg::Rect(0, 0, 100, 100));
    placeholder = ui::Image::imageWithCGImage(webtest::pattern(4, 4, 9));
  }
  void TearDown() override {
    // A destroyed view cancels its loads, so releasing it first lets that cancellation run while
    // the base fixture still exists.
    view.reset();
    WebImageTest::TearDown();
  }
  // The recorder's calls happen on the main thread; wait for the request's last one.
  static std::shared_ptr<ca::Transition> fadeOf(const ca::LayerRef& layer) {
    // Null when nothing sits under the fade key or it is not a transition, so the tests compare
    // with null to learn whether a fade was added.
    return std::dynamic_pointer_cast<ca::Transition>(layer->animationForKey(kZQWebImageFadeAnimationKey));
  }
  // Puts a downloaded image of the path into the memory cache.
  ui::ImageRef preload(const std::string& path) {
    // Goes through the network once and returns the memory cache's entry, which the memory-hit
    // tests then compare by pointer with what the view shows.
    Recorder recorder;
    request(recorder, path);
    EXPECT_TRUE(recorder.waitForFinal());
    EXPECT_TRUE(cached(path, ZQImageCacheTypeMemory));
    return cache->getImageForKey(server.url(path), ZQImageCacheTypeMemory);
  }

  std::shared_ptr<ui::ImageView> view;
  ui::ImageRef placeholder;
};

TEST_F(WebImageSetterTest, AMemoryHitIsAnsweredInsideTheCall) {
  auto image = preload("/a.png");
  ASSERT_TRUE(image);
  Recorder recorder;
  ZQ_setImageWithURL(view, server.url("/a.png"), placeholder, 0, manager, nullptr, nullptr, recorder.completion());
  // Read straight after the call with no wait, so a count of one shows the completion ran inside
  // the setter.
  auto calls = recorder.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].image, image);
  EXPECT_EQ(calls[0].source, ZQImageSourceMemoryAtCall);
  EXPECT_EQ(calls[0].stage, ZQImageLoadStageFinished);
  EXPECT_TRUE(calls[0].onMainThread);
  EXPECT_EQ(view->image(), image);
  EXPECT_EQ(ZQ_imageURL(view)->absoluteString(), server.url("/a.png"));
}

TEST_F(WebImageSetterTest, PlaceholderAtOnceThenTheDownloadedImageOnMain) {
  struct Case {
    const char* name;
    ZQImageLoadOptions options;
    bool placeholderShown;
    bool imageShown;
  };
  // With keep current the previous image stays until the download lands; with manual set the
  // placeholder shows but the downloaded image is left to the completion, so the view never gets
  // it.
  const Case cases[] = {
      {"plain", 0, true, true},
      {"keep current", ZQImageLoadOptionKeepCurrentImage, false, true},
      {"manual set", ZQImageLoadOptionManualSet, true, false},
  };
  auto before = ui::Image::imageWithCGImage(webtest::pattern(2, 2, 7));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty memory cache plus the reload option sends every case to the network, so the check
    // below sees the view before any answer.
    cache->memoryCache()->removeAllObjects();
    view->setImage(before);
    Recorder recorder;
    ZQ_setImageWithURL(view, server.url("/a.png"), placeholder, c.options | ZQImageLoadOptionReload, manager,
                       nullptr, nullptr, recorder.completion());
    // Taken before waiting: only keep current leaves `before` in place.
    EXPECT_EQ(view->image(), c.placeholderShown ? placeholder : before);
    ASSERT_TRUE(recorder.waitForFinal());
    // The last call is the final one.
    auto call = recorder.calls().back();
    ASSERT_TRUE(call.image);
    EXPECT_EQ(call.source, ZQImageSourceNetwork);
    EXPECT_TRUE(call.onMainThread);
    EXPECT_EQ(view->image() == call.image, c.imageShown);
  }
}

TEST_F(WebImageSetterTest, FadesGoOnTheSlotThatIsShowing) {
  struct Case {
    const char* name;
    bool highlightedView;
    bool highlightedSlot;
    bool faded;
  };
  // A fade is added only when the slot being set is the one on show: the image slot of a plain
  // view or the highlighted slot of a highlighted view. The image still lands in its slot in every
  // case.
  const Case cases[] = {
      {"image slot, plain view", false, false, true},
      {"image slot, highlighted view", true, false, false},
      {"highlighted slot, highlighted view", true, true, true},
      {"highlighted slot, plain view", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new view for each case, so no fade from an earlier case is left on its layer.
    auto v = std::make_shared<ui::ImageView>(cg::Rect(0, 0, 50, 50));
    v->setHighlighted(c.highlightedView);
    Recorder recorder;
    const ZQImageLoadOptions options = ZQImageLoadOptionFade | ZQImageLoadOptionReload;
    if (c.highlightedSlot) {
      ZQ_setHighlightedImageWithURL(v, server.url("/a.png"), nullptr, options, manager, nullptr, nullptr,
                                    recorder.completion());
    } else {
      ZQ_setImageWithURL(v, server.url("/a.png"), nullptr, options, manager, nullptr, nullptr, recorder.completion());
    }
    ASSERT_TRUE(recorder.waitForFinal());
    auto fade = fadeOf(v->layer());
    EXPECT_EQ(fade != nullptr, c.faded);
    if (fade) {
      EXPECT_EQ(fade->type, ca::kCATransitionFade);
      // A finished load fades for 0.2 s, eased in and out.
      EXPECT_DOUBLE_EQ(fade->duration, 0.2);
      EXPECT_EQ(fade->timingFunction, ca::kCAMediaTimingFunctionEaseInEaseOut);
    }
    EXPECT_TRUE(c.highlightedSlot ? v->highlightedImage() != nullptr : v->image() != nullptr);
  }
}

TEST_F(WebImageSetterTest, PartialImagesShowWithTheLongerFade) {
  // Six pieces; the pacing holds pieces back until a partial picture has shown, so at least one
  // partial call comes before the final one.
  webtest::PacedAnswer answer(webtest::split(webtest::pngBytes(160, 160), 6), {.partialBefore = webtest::Pacing::kLastPiece});
  server.on("GET", "/grow.png", answer.handler());
  std::vector<double> fades;
  std::vector<ZQImageLoadStage> stages;
  // The completion keeps its own reference to the view instead of reaching it through the fixture.
  auto v = view;
  ZQ_setImageWithURL(
      view, server.url("/grow.png"), nullptr, ZQImageLoadOptionProgressive | ZQImageLoadOptionFade, manager,
      answer.progress([this](std::int64_t received, std::int64_t) {
        // Moves the app clock 0.3 s for each progress report that carries bytes, so time passes
        // between partial pictures.
        if (received > 0) app.clock()->advance(0.3);
      }),
      nullptr,
      answer.completion([&, v](const ui::ImageRef& image, const ns::URLRef&, ZQImageSource, ZQImageLoadStage stage,
                               const ns::ErrorRef&) {
        stages.push_back(stage);
        auto fade = fadeOf(v->layer());
        fades.push_back(fade ? fade->duration : 0);
        // Each call, partial or final, finds its image already shown.
        EXPECT_EQ(v->image(), image);
      }));
  ASSERT_TRUE(waitUntil([&] { return !stages.empty() && stages.back() == ZQImageLoadStageFinished; }));
  ASSERT_GE(stages.size(), 2u);
  // Every call but the last is a partial picture with the longer 0.4 s fade.
  for (std::size_t i = 0; i + 1 < stages.size(); ++i) {
    EXPECT_EQ(stages[i], ZQImageLoadStageProgress);
    EXPECT_DOUBLE_EQ(fades[i], 0.4);
  }
  EXPECT_DOUBLE_EQ(fades.back(), 0.2);
}

// Setting another URL on the same view cancels the first load: its recorder gets exactly one call,
// cancelled, with no image, source or error, yet still naming its own URL.
TEST_F(WebImageSetterTest, ANewerURLWinsAndTheOlderRequestReportsItsCancellation) {
  Recorder first, second;
  ZQ_setImageWithURL(view, server.url("/slow.png"), placeholder, 0, manager, nullptr, nullptr, first.completion());
  ZQ_setImageWithURL(view, server.url("/b.png"), placeholder, 0, manager, nullptr, nullptr, second.completion());
  ASSERT_TRUE(second.waitForFinal());
  ASSERT_TRUE(first.waitForFinal());
  auto old = first.calls();
  ASSERT_EQ(old.size(), 1u);
  EXPECT_FALSE(old[0].image);
  EXPECT_EQ(old[0].url, server.url("/slow.png"));
  EXPECT_EQ(old[0].source, ZQImageSourceNone);
  EXPECT_EQ(old[0].stage, ZQImageLoadStageCancelled);
  EXPECT_FALSE(old[0].error);
  EXPECT_EQ(view->image(), second.calls().back().image);
  EXPECT_EQ(ZQ_imageURL(view)->absoluteString(), server.url("/b.png"));
}

// The setter does not share a pending load of the same URL: the first is cancelled and the server
// sees two requests.
TEST_F(WebImageSetterTest, TheSameURLAgainWhileLoadingMakesASecondRequestAndShowsOnce) {
  server.on("GET", "/twice.png", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.delay = 0.2;
    r.setBody(webtest::pngBytes(), "image/png");
  });
  Recorder first, second;
  ZQ_setImageWithURL(view, server.url("/twice.png"), nullptr, 0, manager, nullptr, nullptr, first.completion());
  // Waiting for the first request to reach the server makes the second setter call fall while the
  // first is in flight.
  ASSERT_TRUE(server.waitForRequests(1));
  ZQ_setImageWithURL(view, server.url("/twice.png"), nullptr, 0, manager, nullptr, nullptr, second.completion());
  ASSERT_TRUE(second.waitForFinal());
  ASSERT_TRUE(first.waitForFinal());
  EXPECT_EQ(first.calls().back().stage, ZQImageLoadStageCancelled);
  EXPECT_EQ(second.calls().back().source, ZQImageSourceNetwork);
  EXPECT_EQ(server.requestsFor("/twice.png").size(), 2u);
}

TEST_F(WebImageSetterTest, ADestroyedViewCancelsItsDownload) {
  auto doomed = std::make_shared<ui::ImageView>(cg::Rect(0, 0, 10, 10));
  Recorder recorder;
  ZQ_setImageWithURL(doomed, server.url("/slow.png"), nullptr, 0, manager, nullptr, nullptr, recorder.completion());
  ASSERT_TRUE(server.waitForRequests(1));
  // The operation is in the queue before the view goes, so dropping it has a load to cancel.
  ASSERT_TRUE(waitUntil([&] { return queue->operationCount() == 1; }));
  doomed.reset();
  ASSERT_TRUE(recorder.waitForFinal());
  EXPECT_EQ(recorder.calls().back().stage, ZQImageLoadStageCancelled);
  // Cancelling also empties the queue.
  EXPECT_TRUE(waitUntil([&] { return queue->operationCount() == 0; }));
}

TEST_F(WebImageSetterTest, NoOrAnUnparsableURLShowsThePlaceholderAndRequestsNothing) {
  // The empty text and the text with spaces both yield no URL: the placeholder shows and no
  // completion is ever called.
  for (const std::string& text : {std::string(""), std::string("http://bad host/x y")}) {
    SCOPED_TRACE(text);
    Recorder recorder;
    view->setImage(nullptr);
    ZQ_setImageWithURL(view, text, placeholder, 0, manager, nullptr, nullptr, recorder.completion());
    EXPECT_EQ(view->image(), placeholder);
    // A second of app time passes (a tenth of one) so any deferred completion would have run
    // before the count is read.
    app.advance(0.1);
    EXPECT_EQ(recorder.count(), 0u);
  }
  // A slot's earlier load reports its cancellation when no URL follows it.
  Recorder earlier;
  ZQ_setImageWithURL(view, server.url("/slow.png"), nullptr, 0, manager, nullptr, nullptr, earlier.completion());
  // Clearing the URL with no new load still cancels the slot's pending /slow.png load.
  setZQ_imageURL(view, nullptr);
  ASSERT_TRUE(earlier.waitForFinal());
  EXPECT_EQ(earlier.calls().back().stage, ZQImageLoadStageCancelled);
  // The unparsable URL's path never reached the server.
  EXPECT_EQ(server.requestsFor("/x y").size(), 0u);
}

// A manager that cannot make operations.
class RefusingManager : public ZQWebImageManager {
 public:
  RefusingManager() : ZQWebImageManager(Passkey()) {}
  // Returns null for every request, so the setter has no operation to track.
  ZQWebImageOperationRef requestImageWithURL(const ns::URLRef&, ZQImageLoadOptions, ZQImageLoadProgress,
                                             ZQImageLoadTransform, ZQImageLoadCompletion) override {
    return nullptr;
  }
};

// With no operation, the setter still ends the load: one finished call with no source and an error
// carrying this domain, code and text.
TEST_F(WebImageSetterTest, AManagerWithoutAnOperationReportsTheCreationFailure) {
  auto refusing = std::make_shared<RefusingManager>();
  Recorder recorder;
  ZQ_setImageWithURL(view, server.url("/a.png"), nullptr, 0, refusing, nullptr, nullptr, recorder.completion());
  ASSERT_TRUE(recorder.waitForFinal());
  auto call = recorder.calls().back();
  EXPECT_EQ(call.stage, ZQImageLoadStageFinished);
  EXPECT_EQ(call.source, ZQImageSourceNone);
  ASSERT_TRUE(call.error);
  EXPECT_EQ(call.error->domain(), "com.qordel.webimage");
  EXPECT_EQ(call.error->code(), -1);
  EXPECT_EQ(call.error->localizedDescription(), "ZQWebImageOperation create failed.");
}

TEST_F(WebImageSetterTest, ACallFromAnotherThreadWaitsForTheMainThreadStep) {
  auto image = preload("/a.png");
  std::atomic<bool> returned{false};
  std::atomic<bool> shownWhenReturned{false};
  std::thread caller([&] {
    ZQ_setImageWithURL(view, server.url("/a.png"), placeholder, 0, manager, nullptr, nullptr, nullptr);
    // Read in the calling thread right after the setter returns, so it holds only if the
    // main-thread step ran before the return.
    shownWhenReturned = view->image() == image;
    returned = true;
  });
  // Joining only after the flag is seen leaves the test thread in waitUntil while the caller waits
  // on its main-thread step.
  ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
  caller.join();
  EXPECT_TRUE(shownWhenReturned);
}

TEST_F(WebImageSetterTest, ButtonStatesSplitIntoSingleStatesEachWithItsOwnRequest) {
  auto button = std::make_shared<ui::Button>(cg::Rect(0, 0, 40, 40));
  std::vector<std::string> urls;
  int finished = 0;
  auto count = [&](const ui::ImageRef& image, const ns::URLRef& url, ZQImageSource, ZQImageLoadStage stage,
                   const ns::ErrorRef&) {
    if (stage == ZQImageLoadStageFinished && image) ++finished;
  };
  // Highlighted and selected split into two single states, each requested on its own (hence two
  // server requests), while the URL is recorded under the combined mask and normal gets none.
  ZQ_setImageWithURL(button, server.url("/a.png"), ui::ControlStateHighlighted | ui::ControlStateSelected, nullptr,
                     ZQImageLoadOptionFade | ZQImageLoadOptionReload, manager, nullptr, nullptr, count);
  ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
  EXPECT_EQ(server.requestsFor("/a.png").size(), 2u);
  EXPECT_TRUE(button->imageForState(ui::ControlStateHighlighted));
  EXPECT_TRUE(button->imageForState(ui::ControlStateSelected));
  EXPECT_FALSE(button->layer()->animationForKey(kZQWebImageFadeAnimationKey));  // no fade on buttons
  EXPECT_EQ(ZQ_imageURLForState(button, ui::ControlStateHighlighted | ui::ControlStateSelected)->absoluteString(),
            server.url("/a.png"));
  EXPECT_FALSE(ZQ_imageURLForState(button, ui::ControlStateNormal));

  // Bits only above the low eight stand for the normal state.
  finished = 0;
  // 0x10000 sets no bit in the low eight, so it falls to the normal state: one request and one
  // background image.
  ZQ_setBackgroundImageWithURL(button, server.url("/b.png"), 0x10000, nullptr, ZQImageLoadOptionReload, manager,
                               nullptr, nullptr, count);
  ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
  EXPECT_TRUE(button->backgroundImageForState(ui::ControlStateNormal));
  EXPECT_EQ(ZQ_backgroundImageURLForState(button, ui::ControlStateNormal)->absoluteString(), server.url("/b.png"));
}

TEST_F(WebImageSetterTest, ALayerShowsTheBitmapAndEndsEmptyWithoutURLOrPlaceholder) {
  auto layer = ca::Layer::layer();
  Recorder recorder;
  ZQ_setImageWithURL(layer, server.url("/a.png"), nullptr, ZQImageLoadOptionFade | ZQImageLoadOptionReload, manager,
                     nullptr, nullptr, recorder.completion());
  ASSERT_TRUE(recorder.waitForFinal());
  ASSERT_TRUE(layer->contents());
  // The layer's contents are the final image's bitmap itself.
  EXPECT_EQ(layer->contents(), recorder.calls().back().image->CGImage());
  EXPECT_TRUE(fadeOf(layer));

  // With no URL and no placeholder, the layer is left with no contents at all.
  ZQ_setImageWithURL(layer, nullptr, nullptr);
  EXPECT_FALSE(layer->contents());
}

TEST_F(WebImageSetterTest, AnAnnotationViewTakesTheImageAndItsSize) {
  auto pin = std::make_shared<mk::AnnotationView>(cg::Rect(0, 0, 1, 1));
  Recorder recorder;
  ZQ_setImageWithURL(pin, server.url("/b.png"), nullptr, ZQImageLoadOptionReload, manager, nullptr, nullptr,
                     recorder.completion());
  ASSERT_TRUE(recorder.waitForFinal());
  auto image = recorder.calls().back().image;
  ASSERT_TRUE(image);
  EXPECT_EQ(pin->image(), image);
  // The 1 x 1 view's bounds take the downloaded image's size.
  EXPECT_EQ(pin->bounds().size, image->size());
}

}  // namespace
