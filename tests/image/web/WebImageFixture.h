// The web image tests' device: an app on the manual clock, a loopback HTTPS image server with the
// test CA, a manager over a cache of its own, the images it serves (PNG, JPEG, GIF, animated
// PNG, interlaced PNG, progressive JPEG, corrupt bytes), and recorders of completion calls.
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/cache/ZQImageCache.h"
#include "image/codec/ZQImage.h"
#include "image/codec/ZQImageEncoder.h"
#include "image/web/ZQWebImageManager.h"
#include "image/web/ZQWebImageOperation.h"
#include "platform/core/Exception.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/graphics/ImageIO.h"
#include "support/graphics/PNGWithLibpng.h"
#include "support/platform/AppHarness.h"
#include "support/platform/LoopbackServer.h"

namespace webtest {

// Pumps the main run loop until `done` holds or the real-time cap passes.
inline bool waitUntil(const std::function<bool()>& done, double capSeconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(capSeconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ns::RunLoop::main()->runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// One completion call as the caller saw it.
struct Call {
  ui::ImageRef image;
  std::string url;
  ZQImageSource source = ZQImageSourceNone;
  ZQImageLoadStage stage = ZQImageLoadStageFinished;
  ns::ErrorRef error;
  bool onNetworkThread = false;
  bool onMainThread = false;
  double clock = 0;  // the platform clock when it came
};

// Collects the calls of one request; safe to read while calls arrive on other threads. The calls
// are kept in a block the completions share, so a request that answers after its recorder has
// gone (a test that stopped at a failed wait, its request cancelled at tear-down) writes into
// live memory rather than the test's old stack.
class Recorder {
 public:
  ZQImageLoadCompletion completion() {
    return [log = log_](const ui::ImageRef& image, const ns::URLRef& url, ZQImageSource source, ZQImageLoadStage stage,
                        const ns::ErrorRef& error) {
      Call call{image, url ? url->absoluteString() : "", source, stage, error,
                ns::RunLoop::current() == ZQWebImageOperation::networkThread()->runLoop(),
                ns::RunLoop::isMainThread(), core::Clock::current().now()};
      std::lock_guard guard(log->mutex);
      log->calls.push_back(call);
    };
  }
  std::vector<Call> calls() const {
    std::lock_guard guard(log_->mutex);
    return log_->calls;
  }
  std::size_t count() const {
    std::lock_guard guard(log_->mutex);
    return log_->calls.size();
  }
  // The calls that end a request (finished or cancelled).
  std::vector<Call> finals() const {
    std::vector<Call> out;
    for (auto& c : calls())
      if (c.stage != ZQImageLoadStageProgress) out.push_back(c);
    return out;
  }
  std::vector<Call> partials() const {
    std::vector<Call> out;
    for (auto& c : calls())
      if (c.stage == ZQImageLoadStageProgress) out.push_back(c);
    return out;
  }
  // Waits in real time (the calls come from other threads), pumping the main run loop.
  bool waitForFinal(double capSeconds = 20) {
    return waitUntil([this] { return !finals().empty(); }, capSeconds);
  }

 private:
  struct Log {
    std::mutex mutex;
    std::vector<Call> calls;
  };
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

// A smooth RGBA pattern.
inline cg::ImageRef pattern(std::size_t w, std::size_t h, unsigned seed = 0) {
  ns::Bytes px(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(y * w + x) * 4];
      p[0] = static_cast<std::uint8_t>((x * 7 + seed * 40) & 0xFF);
      p[1] = static_cast<std::uint8_t>((y * 5 + seed * 90) & 0xFF);
      p[2] = static_cast<std::uint8_t>(((x + y) * 3) & 0xFF);
      p[3] = 255;
    }
  auto provider = cg::DataProvider::createWithBytes(std::move(px));
  return cg::Image::create(w, h, 8, 32, w * 4, cg::ColorSpace::createDeviceRGB(),
                           cg::kCGBitmapByteOrderDefault | cg::kCGImageAlphaNoneSkipLast, provider);
}

inline ns::Bytes encodeWith(const char* type, const std::vector<cg::ImageRef>& frames,
                            const ns::Dictionary& container = ns::Dictionary()) {
  auto dest = io::ImageDestination::createWithData(type, frames.size());
  dest->setProperties(container);
  for (auto& f : frames) {
    ns::Dictionary props;
    props.setObject(ns::Value(0.9), io::kCGImageDestinationLossyCompressionQuality);
    ns::Dictionary gif;
    gif.setObject(ns::Value(0.1), io::kCGImagePropertyGIFDelayTime);
    props.setObject(ns::Value(gif), io::kCGImagePropertyGIFDictionary);
    dest->addImage(f, props);
  }
  dest->finalize();
  return dest->data();
}

inline ns::Bytes pngBytes(std::size_t w = 64, std::size_t h = 48) { return encodeWith(io::kUTTypePNG, {pattern(w, h)}); }
inline ns::Bytes jpegBytes(std::size_t w = 64, std::size_t h = 48) { return encodeWith(io::kUTTypeJPEG, {pattern(w, h)}); }
inline ns::Bytes gifBytes() {
  ns::Dictionary gif;
  gif.setObject(ns::Value(0), io::kCGImagePropertyGIFLoopCount);
  ns::Dictionary container;
  container.setObject(ns::Value(gif), io::kCGImagePropertyGIFDictionary);
  return encodeWith(io::kUTTypeGIF, {pattern(32, 32, 1), pattern(32, 32, 2)}, container);
}
// An animated PNG made by our own writer.
inline ns::Bytes apngBytes(std::size_t frames = 2, std::size_t loopCount = 0, double duration = 0.1) {
  auto encoder = ZQImageEncoder::initWithType(ZQImageTypePNG);
  encoder->setLoopCount(loopCount);
  for (std::size_t i = 0; i < frames; ++i)
    encoder->addImage(ui::Image::imageWithCGImage(pattern(24, 24, static_cast<unsigned>(i + 1))), duration);
  auto data = encoder->encode();
  return data ? *data : ns::Bytes();
}

// An Adam7-interlaced RGBA PNG, written with libpng.
inline ns::Bytes interlacedPNGBytes(std::size_t w, std::size_t h) { return testsupport::pngWithLibpng(pattern(w, h, 3), true); }

// A JPEG written with libjpeg, progressive (several scans) or baseline.
inline ns::Bytes jpegWithLibjpeg(std::size_t w, std::size_t h, bool progressive) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  ns::Bytes row(w * 3);
  while (c.next_scanline < c.image_height) {
    for (std::size_t x = 0; x < w; ++x) {
      row[x * 3] = static_cast<std::uint8_t>(x * 3);
      row[x * 3 + 1] = static_cast<std::uint8_t>(c.next_scanline * 2);
      row[x * 3 + 2] = 128;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  ns::Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  free(buffer);
  return out;
}

// The offsets of the start-of-scan markers of a JPEG.
inline std::vector<std::size_t> scanOffsets(const ns::Bytes& jpeg) {
  std::vector<std::size_t> out;
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) out.push_back(i);
  return out;
}

// Splits bytes into `n` nearly equal chunks.
inline std::vector<ns::Bytes> split(const ns::Bytes& bytes, std::size_t n) {
  std::vector<ns::Bytes> out;
  std::size_t step = (bytes.size() + n - 1) / n;
  for (std::size_t at = 0; at < bytes.size(); at += step)
    out.emplace_back(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + step));
  return out;
}

class WebImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    // The manual clock starts at 0; partial images are throttled from the start of time.
    app.advance(1);
    cache = ZQImageCache::initWithPath(ns::Sandbox::cachesDirectory() + "/web-image-test");
    ASSERT_TRUE(cache);
    queue = std::make_shared<ns::OperationQueue>();
    manager = ZQWebImageManager::initWithCache(cache, queue);
  }
  void TearDown() override {
    queue->cancelAllOperations();
    waitUntil([this] { return queue->operationCount() == 0; }, 10);
    server.stop();
  }

  // Serves bytes at a path.
  void serve(const std::string& path, ns::Bytes bytes, const std::string& type = "image/png") {
    server.on("GET", path, [bytes, type](const testing::LoopbackRequest&, testing::LoopbackResponse& response) {
      response.setBody(bytes, type);
    });
  }
  ns::URLRef url(const std::string& path) { return ns::URL::URLWithString(server.url(path)); }

  ZQWebImageOperationRef request(Recorder& recorder, const std::string& path, ZQImageLoadOptions options = 0,
                                 ZQImageLoadProgress progress = nullptr) {
    return manager->requestImageWithURL(url(path), options, std::move(progress), nullptr, recorder.completion());
  }
  // Waits until the cache holds the URL's image at those levels.
  bool cached(const std::string& path, ZQImageCacheType type) {
    std::string key = url(path)->absoluteString();
    return waitUntil([&] { return cache->containsImageForKey(key, type); }, 10);
  }

  testing::AppHarness app;
  testing::LoopbackServer server{testing::LoopbackServer::Scheme::HTTPS};
  ZQImageCacheRef cache;
  std::shared_ptr<ns::OperationQueue> queue;
  ZQWebImageManagerRef manager;
};

}  // namespace webtest
