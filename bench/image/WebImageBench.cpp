// The web image loader against its yardsticks:
// - a setter answered from the memory cache (on the main thread) against a memory-cache read plus
//   setImage;
// - 256 x 256 and 1024 x 1024 PNGs from a loopback HTTPS server through the manager to the
//   completion (cache off, then on), 1 and 8 at once, against bare libcurl easy handles plus
//   libpng's decoder on as many threads;
// - the memory that 100 and 1,000 cached 256 x 256 and 10,000 cached 64 x 64 images take (the
//   growth of the resident set against the cache's total cost), and what a memory warning gives
//   back.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/cache/ZQImageCache.h"
#include "image/codec/UIImageZQImageCoder.h"
#include "image/web/UIImageViewZQWebImage.h"
#include "image/web/ZQWebImageManager.h"
#include "platform/core/Log.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/graphics/ImageIO.h"
#include "platform/ui/Application.h"
#include "support/platform/AppHarness.h"
#include "support/platform/LoopbackServer.h"
#include "support/platform/TestCertificates.h"

namespace {

// A photo-like pattern that compresses as real pictures do (not to nothing).
cg::ImageRef photo(std::size_t w, std::size_t h) {
  // Four bytes per pixel in R, G, B, X order. The fourth byte is set to 255, but the bitmap info
  // below marks it as skipped, so the image has no alpha.
  ns::Bytes px(w * h * 4);
  std::uint32_t seed = 12345;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // A linear congruential step whose top bits add noise, so the PNG does not shrink to almost
      // nothing: seed >> 28 adds 0 to 15 to red, and seed >> 26 adds 0 to 63 to green.
      seed = seed * 1103515245u + 12345u;
      std::uint8_t* p = &px[(y * w + x) * 4];
      // The mask wraps sums past 255 instead of saturating, so a red base of 250 plus noise 10
      // becomes 4.
      p[0] = std::uint8_t((x * 255 / w + (seed >> 28)) & 0xFF);
      p[1] = std::uint8_t((y * 255 / h + (seed >> 26)) & 0xFF);
      p[2] = std::uint8_t(((x + y) * 128 / (w + h)) & 0xFF);
      p[3] = 255;
    }
  // Row bytes of w * 4, with 8 bits per component and 32 per pixel, match the buffer filled above.
  // The buffer is moved into the provider.
  return cg::Image::create(w, h, 8, 32, w * 4, cg::ColorSpace::createDeviceRGB(),
                           cg::kCGBitmapByteOrderDefault | cg::kCGImageAlphaNoneSkipLast,
                           cg::DataProvider::createWithBytes(std::move(px)));
}

// Encodes a side-by-side photo to PNG bytes. The fixture serves these bodies, and the rate
// counters use their sizes as bytes per image.
ns::Bytes pngOf(std::size_t side) {
  auto dest = io::ImageDestination::createWithData(io::kUTTypePNG, 1);
  dest->addImage(photo(side, side));
  dest->finalize();
  return dest->data();
}

// A loopback HTTPS server that answers /256.png and /1024.png with fixed PNG bodies. caFile is the
// test CA file that bare libcurl needs to trust it. The route handlers capture this, so the object
// must stay where it was built.
struct Fixture {
  testing::LoopbackServer server{testing::LoopbackServer::Scheme::HTTPS};
  ns::Bytes small = pngOf(256), large = pngOf(1024);
  std::string caFile;
  Fixture() {
    server.on("GET", "/256.png", [this](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.setBody(small, "image/png");
    });
    server.on("GET", "/1024.png", [this](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.setBody(large, "image/png");
    });
    server.start();
    caFile = testing::TestCertificates::shared()->writePEMFiles().caPEM;
  }
};

Fixture& fixture() {
  // Built on first use and never deleted, so the server and the this captured by its handlers stay
  // valid for the rest of the process, across every benchmark that uses it.
  static auto* f = new Fixture;
  return *f;
}

// Runs the main run loop until it is idle, over and over, until done returns true. There is no
// timeout, so a condition that never comes true hangs the run.
void pumpUntil(const std::function<bool()>& done) {
  while (!done()) {
    ns::RunLoop::main()->runUntilIdle();
    std::this_thread::yield();
  }
}

// ---- the setter's memory answer -------------------------------------------------------------

struct MemoryHit {
  // A memory-only hit. The image is stored under the URL's absolute string, the same key
  // BM_MemoryReadPlusSetImage reads, so both benchmarks look up one entry in one cache.
  ZQImageCacheRef cache = ZQImageCache::initWithPath(ns::Sandbox::cachesDirectory() + "/bench-setter");
  ZQWebImageManagerRef manager = ZQWebImageManager::initWithCache(cache, std::make_shared<ns::OperationQueue>());
  ns::URLRef url = ns::URL::URLWithString("https://127.0.0.1:1/hit.png");
  // Decoded once here, before any timed loop.
  ui::ImageRef image = ZQ_imageByDecoded(ui::Image::imageWithCGImage(photo(64, 64)));
  MemoryHit() { cache->setImage(image, nullptr, url->absoluteString(), ZQImageCacheTypeMemory); }
};

// Each iteration asks the setter for the cached URL through a manager on this cache, then clears
// the view.
void BM_Setter_MemoryHit(benchmark::State& state) {
  MemoryHit hit;
  auto view = std::make_shared<ui::ImageView>(cg::Rect(0, 0, 64, 64));
  for (auto _ : state) {
    ZQ_setImageWithURL(view, hit.url, nullptr, 0, hit.manager, nullptr, nullptr, nullptr);
    view->setImage(nullptr);  // so that every call really sets the image
  }
  // The last iteration cleared the view, so an image here was set after that clear, outside the
  // timed calls.
  if (view->image()) state.SkipWithError("unexpected image");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Setter_MemoryHit);

// The yardstick: the same memory read with the same key plus setImage, with no manager or setter
// in between.
void BM_MemoryReadPlusSetImage(benchmark::State& state) {
  MemoryHit hit;
  auto view = std::make_shared<ui::ImageView>(cg::Rect(0, 0, 64, 64));
  const std::string key = hit.url->absoluteString();
  for (auto _ : state) {
    view->setImage(hit.cache->getImageForKey(key, ZQImageCacheTypeMemory));
    view->setImage(nullptr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoryReadPlusSetImage);

// ---- download and decode --------------------------------------------------------------------

void setRates(benchmark::State& state, std::size_t bytesPerImage, std::size_t atOnce) {
  // Both counters are rates over the benchmark's time, which is wall time because both callers use
  // UseRealTime. For example, 50 iterations of 8 images in 2 s give 200 images/s, and MB/s
  // multiplies that by the encoded PNG size.
  state.counters["images/s"] =
      benchmark::Counter(double(state.iterations() * atOnce), benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(double(state.iterations() * atOnce * bytesPerImage) / 1e6,
                                              benchmark::Counter::kIsRate);
}

// range(0): side (256 or 1024); range(1): images at once; range(2): 1 with the cache.
void BM_Manager_DownloadAndDecode(benchmark::State& state) {
  Fixture& f = fixture();
  const std::size_t side = std::size_t(state.range(0)), atOnce = std::size_t(state.range(1));
  const bool withCache = state.range(2) != 0;
  // With range(2) = 0, the manager gets a null cache.
  ZQImageCacheRef cache =
      withCache ? ZQImageCache::initWithPath(ns::Sandbox::cachesDirectory() + "/bench-download") : nullptr;
  auto manager = ZQWebImageManager::initWithCache(cache, std::make_shared<ns::OperationQueue>());
  // Only side 256 picks the small image; any other side fetches the 1024 one.
  const std::string base = f.server.url(side == 256 ? "/256.png" : "/1024.png");
  // Kept across iterations, so every URL of the whole run is new, not just those within one
  // iteration.
  std::size_t serial = 0;
  for (auto _ : state) {
    // Completions come on the network thread: the bench thread sleeps until the last one.
    std::mutex mutex;
    // These locals are captured by reference in the completions. Waiting below until all atOnce
    // completions have run keeps them alive for every callback.
    std::condition_variable finished;
    std::size_t done = 0, failed = 0;
    for (std::size_t i = 0; i < atOnce; ++i) {
      // A new address every time: with the cache on, every image is downloaded and stored.
      auto url = ns::URL::URLWithString(base + "?n=" + std::to_string(serial++));
      manager->requestImageWithURL(url, 0, nullptr, nullptr,
                                   [&](const ui::ImageRef& image, const ns::URLRef&, ZQImageSource, ZQImageLoadStage,
                                       const ns::ErrorRef&) {
                                     // The lock guards done and failed, which the network thread
                                     // writes while the bench thread waits. Each completion
                                     // notifies, and the wait's predicate decides when all are in.
                                     std::lock_guard guard(mutex);
                                     if (!image) ++failed;
                                     ++done;
                                     finished.notify_all();
                                   });
    }
    std::unique_lock lock(mutex);
    // The predicate form also covers completions that arrived before the wait began.
    finished.wait(lock, [&] { return done == atOnce; });
    // A failed image still counts as done, so the wait ends, and the run is then marked as failed.
    if (failed) state.SkipWithError("download failed");
  }
  // Empties the disk cache so a later run with the cache on does not start with these stored
  // images.
  if (cache) cache->diskCache()->removeAllObjects();
  setRates(state, side == 256 ? f.small.size() : f.large.size(), atOnce);
}
BENCHMARK(BM_Manager_DownloadAndDecode)
    ->ArgsProduct({{256, 1024}, {1, 8}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// libcurl write callback. It appends size * n bytes to the ns::Bytes passed as user data and
// returns that count, which libcurl expects to equal what it handed over.
size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* out = static_cast<ns::Bytes*>(user);
  out->insert(out->end(), data, data + size * n);
  return size * n;
}

// One thread: its own easy handle (reused connection), then libpng's decoder into RGBA.
bool bareFetchAndDecode(CURL* easy, const std::string& url, ns::Bytes& body, ns::Bytes& pixels) {
  // Cleared first because collect only appends. The handle keeps its connection between calls.
  body.clear();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  if (curl_easy_perform(easy) != CURLE_OK) return false;
  // libpng's simplified API needs a zeroed png_image with only version set before reading.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Returns false for a body that is not a PNG. For BGRA, PNG_IMAGE_SIZE is width * height * 4, so
  // the 1024 image needs 4,194,304 bytes.
  if (!png_image_begin_read_from_memory(&image, body.data(), body.size())) return false;
  image.format = PNG_FORMAT_BGRA;
  pixels.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

// One worker per concurrent image, each with its own easy handle and buffers. All are set up
// before timing, so the loop holds only fetch, decode, and the starting and joining of threads.
void BM_BareCurlPlusLibpng(benchmark::State& state) {
  Fixture& f = fixture();
  const std::size_t side = std::size_t(state.range(0)), atOnce = std::size_t(state.range(1));
  const std::string url = f.server.url(side == 256 ? "/256.png" : "/1024.png");
  struct Worker {
    CURL* easy = curl_easy_init();
    ns::Bytes body, pixels;
  };
  // Sized once and never resized, so the &w.body pointers handed to libcurl below stay valid.
  std::vector<Worker> workers(atOnce);
  for (auto& w : workers) {
    curl_easy_setopt(w.easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(w.easy, CURLOPT_WRITEDATA, &w.body);
    curl_easy_setopt(w.easy, CURLOPT_CAINFO, f.caFile.c_str());
    // An empty proxy string makes libcurl use no proxy, so requests go straight to the loopback
    // server.
    curl_easy_setopt(w.easy, CURLOPT_PROXY, "");
  }
  for (auto _ : state) {
    // Atomic because several worker threads may write it at once.
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (auto& w : workers)
      threads.emplace_back([&] {
        if (!bareFetchAndDecode(w.easy, url, w.body, w.pixels)) ok = false;
      });
    for (auto& t : threads) t.join();
    if (!ok) state.SkipWithError("download failed");
  }
  // Handles are freed only after timing ends.
  for (auto& w : workers) curl_easy_cleanup(w.easy);
  setRates(state, side == 256 ? f.small.size() : f.large.size(), atOnce);
}
BENCHMARK(BM_BareCurlPlusLibpng)->ArgsProduct({{256, 1024}, {1, 8}})->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- memory of cached images ----------------------------------------------------------------

std::size_t residentBytes() {
  // The second field of /proc/self/statm is the resident set in pages; times the page size, it
  // gives bytes. If the file cannot be read, both fields stay 0.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

// range(0): images; range(1): side.
void BM_CachedImagesMemory(benchmark::State& state) {
  const std::size_t count = std::size_t(state.range(0)), side = std::size_t(state.range(1));
  // Overwritten each iteration. With Iterations(1), they hold the single run's figures.
  double growthOverCost = 0, afterWarningOverCost = 0;
  for (auto _ : state) {
    auto cache = ZQImageCache::initWithPath(ns::Sandbox::cachesDirectory() + "/bench-memory");
    // Returns freed heap to the system first, so the baseline does not include memory left over
    // from earlier benchmarks.
    malloc_trim(0);
    const std::size_t before = residentBytes();
    for (std::size_t i = 0; i < count; ++i) {
      auto image = ZQ_imageByDecoded(ui::Image::imageWithCGImage(photo(side, side)));
      // Stored in memory only, under distinct keys k0 to k(count - 1), so no entry replaces
      // another.
      cache->setImage(image, nullptr, "k" + std::to_string(i), ZQImageCacheTypeMemory);
    }
    // Taken while the cache is full; it is the denominator of both ratios.
    const double cost = double(cache->memoryCache()->totalCost());
    const std::size_t filled = residentBytes();
    // After the warning, the main loop is pumped until the memory cache is empty. If the warning
    // never empties it, the benchmark hangs.
    ui::Application::sharedApplication()->receiveMemoryWarning();
    pumpUntil([&] { return cache->memoryCache()->totalCount() == 0; });
    // Evicted images are let go on other queues.
    for (int i = 0; i < 50; ++i) {
      ns::RunLoop::main()->runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    malloc_trim(0);
    const std::size_t after = residentBytes();
    // For example, a cost of 26 MB and a growth of 39 MB give 1.5. An after-warning ratio near 0
    // means the warning gave back what the images took.
    growthOverCost = (double(filled) - double(before)) / cost;
    afterWarningOverCost = (double(after) - double(before)) / cost;
  }
  state.counters["rss_growth/cost"] = growthOverCost;
  state.counters["rss_after_warning/cost"] = afterWarningOverCost;
}
// Iterations(1): each configuration fills and drains the cache exactly once.
BENCHMARK(BM_CachedImagesMemory)
    ->Args({100, 256})
    ->Args({1000, 256})
    ->Args({10000, 64})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  testing::AppHarness::Options options;
  options.manualClock = false;
  testing::AppHarness app(options);  // the bench thread is main; the test CA is trusted
  // Library logging to stderr is switched off, so it does not mix with the benchmark report.
  ns::setLogToStderr(false);
  // libcurl's global setup runs before any easy handle is made and before any worker thread
  // starts.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
