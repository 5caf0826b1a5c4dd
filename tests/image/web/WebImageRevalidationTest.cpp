// A view reloading a picture through the URL cache: what the URL cache gives (a 304 confirming
// what it keeps, or what it keeps served as it stands) reaches the view each time but is not
// written to the picture disk cache again; a picture downloaded each time still is.
#include <atomic>
#include <filesystem>
#include <unistd.h>

#include "WebImageFixture.h"
#include "image/web/UIImageViewZQWebImage.h"
#include "platform/net/URLCache.h"

namespace {

namespace fs = std::filesystem;
using webtest::Recorder;
using webtest::waitUntil;

// Pixels that do not repeat: the PNG is about as long as its bitmap, well past the disk cache's
// inline threshold, so each write of it lands in a file of its own.
ns::Bytes noisePNG(std::size_t w, std::size_t h) {
  ns::Bytes px(w * h * 4);
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < px.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    px[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(x);
  }
  auto image = cg::Image::create(w, h, 8, 32, w * 4, cg::ColorSpace::createDeviceRGB(),
                                 cg::kCGBitmapByteOrderDefault | cg::kCGImageAlphaNoneSkipLast,
                                 cg::DataProvider::createWithBytes(std::move(px)));
  return webtest::encodeWith(io::kUTTypePNG, {image});
}

std::uintmax_t folderBytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error)) total += it->file_size(error);
  return total;
}

class WebImageRevalidationTest : public webtest::WebImageTest {
 protected:
  void SetUp() override {
    WebImageTest::SetUp();
    urlCacheFolder = fs::temp_directory_path() / ("web-image-url-cache-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(urlCacheFolder);
    ns::URLCache::setSharedURLCache(std::make_shared<ns::URLCache>(8 << 20, 50 << 20, urlCacheFolder.string()));
    view = std::make_shared<ui::ImageView>(cg::Rect(0, 0, 100, 100));
  }
  void TearDown() override {
    view.reset();
    WebImageTest::TearDown();
    ns::URLCache::resetSharedURLCache();
    fs::remove_all(urlCacheFolder);
  }
  // The picture stores run on the serial image queues, taken round robin: one turn of each.
  static void settleImageQueues() {
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(dispatch::sync(ZQWebImageOperation::nextImageQueue(), [] {}));
    ASSERT_TRUE(dispatch::sync(dispatch::global(dispatch::Priority::Default), [] {}));
  }

  fs::path urlCacheFolder;
  std::shared_ptr<ui::ImageView> view;
};

}  // namespace

TEST_F(WebImageRevalidationTest, WhatTheURLCacheGivesIsNotWrittenToThePictureDiskAgain) {
  const ns::Bytes picture = noisePNG(160, 120);
  ASSERT_GT(picture.size(), 50000u);
  const std::string diskFolder = cache->diskCache()->path();
  struct Row {
    const char* name;
    ns::HTTPHeaderFields fields;  // every answer's
    const char* asked;            // the conditional field a 304 answers ("" for none)
    std::string value;
    bool kept;                    // the URL cache gives the picture after the first load
    std::size_t requests;         // the server sees, for the first load and the reloads
  };
  constexpr int kReloads = 5;
  const Row rows[] = {
      {"confirmed by a 304 (entity tag)", {{"ETag", "\"p1\""}, {"Cache-Control", "max-age=0"}}, "If-None-Match",
       "\"p1\"", true, 1 + kReloads},
      {"confirmed by a 304 (modification date)",
       {{"Last-Modified", "Wed, 31 Dec 2025 10:00:00 GMT"}, {"Cache-Control", "no-cache"}}, "If-Modified-Since",
       "Wed, 31 Dec 2025 10:00:00 GMT", true, 1 + kReloads},
      {"served fresh as kept", {{"Cache-Control", "max-age=3600"}}, "", "", true, 1},
      {"downloaded every time (the control)", {{"Cache-Control", "no-store"}}, "", "", false, 1 + kReloads},
  };
  int r = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = "/reloaded/" + std::to_string(r++) + ".png";
    const std::string key = server.url(path);
    auto notModified = std::make_shared<std::atomic<int>>(0);
    server.on("GET", path, [picture, row, notModified](const testing::LoopbackRequest& request,
                                                        testing::LoopbackResponse& answer) {
      for (const auto& field : row.fields) answer.headers.push_back(field);
      if (*row.asked && request.header(row.asked) == row.value) {
        answer.status = 304;
        ++*notModified;
        return;
      }
      answer.setBody(picture, "image/png");
    });
    // What the view is shown, through the URL cache.
    auto show = [&] {
      view->setImage(nullptr);
      cache->removeImageForKey(key, ZQImageCacheTypeMemory);
      Recorder recorder;
      ZQ_setImageWithURL(view, key, nullptr, ZQImageLoadOptionURLCache, manager, nullptr, nullptr,
                         recorder.completion());
      EXPECT_TRUE(recorder.waitForFinal());
      auto finals = recorder.finals();
      EXPECT_EQ(finals.size(), 1u);
      if (finals.empty()) return;
      EXPECT_TRUE(finals[0].image);
      EXPECT_EQ(finals[0].source, ZQImageSourceNetwork);
      EXPECT_EQ(view->image(), finals[0].image);
      if (finals[0].image) {
        EXPECT_EQ(finals[0].image->CGImage()->width(), 160u);
      }
      // The memory cache is filled as before, and the disk's store comes in the same step.
      EXPECT_TRUE(waitUntil([&] { return cache->containsImageForKey(key, ZQImageCacheTypeMemory); }));
      settleImageQueues();
    };

    // The first load downloads the picture: the picture disk cache has it.
    show();
    EXPECT_TRUE(cache->containsImageForKey(key, ZQImageCacheTypeDisk));
    for (int n = 0; n < kReloads; ++n) {
      SCOPED_TRACE(n);
      // Whatever comes back to the picture disk cache from now on is a write of the picture.
      cache->removeImageForKey(key, ZQImageCacheTypeDisk);
      ASSERT_FALSE(cache->containsImageForKey(key, ZQImageCacheTypeDisk));
      const std::uintmax_t before = folderBytes(diskFolder);
      app.advance(1);
      show();
      EXPECT_EQ(cache->containsImageForKey(key, ZQImageCacheTypeDisk), !row.kept);
      const std::uintmax_t after = folderBytes(diskFolder);
      if (row.kept) {
        EXPECT_LT(after, before + picture.size()) << "the picture disk cache took the picture again";
      } else {
        EXPECT_GE(after, before + picture.size());
      }
    }
    EXPECT_EQ(server.requestsFor(path).size(), row.requests);
    if (*row.asked) {
      EXPECT_EQ(*notModified, kReloads);
    }
  }
}
