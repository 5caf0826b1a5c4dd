/*
 * Tests the share wrapper plugin: it turns the "share" configuration into per-network adapters,
 * routes each share to the adapter serving its target network, and reports results through the
 * share callback. It also tests how adapters read, fetch and compress the images they share. Each
 * fixture test records every callback call as an Event. load() adds the configuration, loads the
 * test platform plugin and the wrapper, sets the platform key and then initializes the wrapper.
 * SShareQQ is the adapter the configuration's entries become. The image tests use a loopback
 * server, hostile and dripping answers, and sparse or special files to check size limits, the
 * answer deadline and peak memory.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SdkTestSupport.h"
#include "platform/core/Log.h"
#include "platform/core/Uuid.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/URLRequest.h"
#include "sdk/QNSDKShare.h"
#include "sdk/SValueReaders.h"
#include "sdk/wrapper/SShareWrapper.h"
#include "support/platform/DrippingAnswer.h"
#include "support/platform/HostileAnswers.h"
#include "support/platform/LoopbackServer.h"

using namespace sdktest;

namespace {

// An adapter for the QQ network as a network's integration would write it: it refuses a
// configuration marked "refuse", and shares by reporting success with what it read.
class SShareQQ : public SBaseShare {
 public:
  OBJC_CLASS(SShareQQ)
  bool initWithSocial(std::uint64_t social, const std::optional<ns::Dictionary>& params) override {
    // Returning false here makes the wrapper log an initialization failure naming the class and
    // leave the adapter out, as AnAdapterMayRefuseItsConfiguration checks.
    if (params && params->objectForKey("refuse").str() == "1") return false;
    return SBaseShare::initWithSocial(social, params);
  }
  void doShareWithContents(const std::optional<ns::Dictionary>& contents, std::uint64_t toSocial) override {
    // The base call reads the contents into the adapter's fields first, so isValidContents and
    // shareText reflect this share. After the result is reported those fields are empty again,
    // which the routing test checks on shareText.
    SBaseShare::doShareWithContents(contents, toSocial);
    if (isValidContents()) {
      doShareSuccess(ns::Dictionary{{"text", shareText.value_or("")}});
    } else {
      doShareFailure(nullptr);
    }
  }
};

// One call of the share callback. result is nil when the callback got no dictionary.
struct Event {
  std::int64_t action;
  ns::Value result;
};

class ShareWrapperTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    // Registered anew in every SetUp, so each test sees only the events of its own shares.
    QNSDKShare::getInstance()->setCallback([this](std::int64_t action, const std::optional<ns::Dictionary>& r) {
      events.push_back({action, r ? ns::Value(*r) : ns::Value()});
    });
  }
  // A nil configuration adds no "share" parameter at all. The plugins keep their load order, so
  // index 0 is the platform plugin and index 1 the wrapper. The key is set before initialize(),
  // which the demo test relies on when it passes "demo".
  std::shared_ptr<SShareWrapper> load(const ns::Value& shareConfig, const std::string& platformKey = "dadodev") {
    if (!shareConfig.isNil()) addParams(ns::Dictionary{{"share", shareConfig}});
    SPluginManager::getInstance()->loadPlugins({"TestPlatformPlugin", "SShareWrapper"});
    std::dynamic_pointer_cast<TestPlatformPlugin>(SPluginManager::getInstance()->getPlugin(0))->platformKey =
        platformKey;
    auto share = std::dynamic_pointer_cast<SShareWrapper>(SPluginManager::getInstance()->getPlugin(1));
    share->initialize();
    return share;
  }
  std::vector<Event> events;
};

}  // namespace

OBJC_REGISTER(SShareQQ, SBaseShare) {}

TEST_F(ShareWrapperTest, WithoutConfigurationEveryShareReportsTheFailure) {
  ns::LogCapture log;
  auto share = load(ns::Value());
  EXPECT_TRUE(log.contains("QNSDK:未配置分享参数(未使用分享模块请忽略此警告)"));
  EXPECT_TRUE(share->getShareInstances().empty());
  // All three entry points, whether the target is one network, none or a list, report the same
  // failure.
  share->doShareWithContentsToSocial(ns::Dictionary{{"text", "hi"}}, 2);
  share->doShareWithContents(ns::Dictionary{{"text", "hi"}});
  share->doShareWithContentsToSocials(ns::Dictionary{{"text", "hi"}}, ns::Array{ns::Value(1)});
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) {
    // Action 1 is the failure. Action 0, in the routing test, is success.
    EXPECT_EQ(e.action, 1);
    EXPECT_TRUE(e.result.isEqual(ns::Value(ns::Dictionary{{"code", "11"}, {"message", "未配置分享参数"}})));
  }
}

TEST_F(ShareWrapperTest, AdaptersComeFromTheConfigurationByClassName) {
  ns::LogCapture log;
  // Id 2 has no adapter and is logged as unsupported. The string "1" is accepted as id 1. The
  // later, bare entry for id 1 leaves the adapter with the first entry's params, which is why
  // appKey is still "k".
  auto share = load(ns::Array{ns::Value(ns::Dictionary{{"socialId", 2}}),
                              ns::Value(ns::Dictionary{{"socialId", "1"}, {"appKey", "k"}}),
                              ns::Value(ns::Dictionary{{"socialId", 1}})});
  EXPECT_TRUE(log.contains("QNSDK:不支持id=2的分享"));
  ASSERT_EQ(share->getShareInstances().size(), 1u);
  auto adapter = share->getShareInstances()[0];
  EXPECT_EQ(adapter->social, 1u);
  EXPECT_EQ(adapter->params->objectForKey("appKey").str(), "k");

  struct Target {
    std::uint64_t toSocial;
    bool served;
  };
  // With only the adapter for id 1 loaded, targets 2 and 3 are served and 0, 1 and 4 to 6 are not.
  for (Target t : {Target{0, false}, Target{1, false}, Target{2, true}, Target{3, true}, Target{4, false},
                   Target{5, false}, Target{6, false}}) {
    EXPECT_EQ(share->getShareInstance(t.toSocial) != nullptr, t.served) << t.toSocial;
  }

  share->doShareWithContentsToSocial(ns::Dictionary{{"text", "hi"}, {"extend", "e1"}}, 3);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, 0);
  // The result merges the adapter's reply with both spellings of the adapter's id, the target id,
  // and the "extend" value passed through from the contents.
  EXPECT_TRUE(events[0].result.isEqual(ns::Value(ns::Dictionary{
      {"text", "hi"}, {"social_id", 1u}, {"socialId", 1u}, {"toSocialId", 3u}, {"extend", "e1"}})))
      << events[0].result.description();
  EXPECT_FALSE(adapter->shareText);
  // A target no adapter serves passes the check and is dropped.
  share->doShareWithContentsToSocial(ns::Dictionary{{"text", "hi"}}, 0);
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(ShareWrapperTest, AnAdapterMayRefuseItsConfiguration) {
  ns::LogCapture log;
  auto share = load(ns::Array{ns::Value(ns::Dictionary{{"socialId", 1}, {"refuse", "1"}})});
  // The refusal is logged with the adapter's class name, and nothing is kept.
  EXPECT_TRUE(log.contains("QNSDK:分享平台SShareQQ初始化失败，未导入对应的Framework或初始化参数有误"));
  EXPECT_TRUE(share->getShareInstances().empty());
}

TEST_F(ShareWrapperTest, TheDemoKeyTriesEverySupportedNetwork) {
  ns::LogCapture log;
  // With the demo key and no configuration the wrapper tries ids itself: the adapter for 1 is made
  // without params, and 0, 2 and 3 are logged as unsupported.
  auto share = load(ns::Value(), "demo");
  EXPECT_TRUE(SShareWrapper::isDemo());
  ASSERT_EQ(share->getShareInstances().size(), 1u);
  EXPECT_EQ(share->getShareInstances()[0]->params, std::nullopt);
  for (int id : {0, 2, 3}) EXPECT_TRUE(log.contains(ns::format("QNSDK:不支持id=%d的分享", id))) << id;
}

TEST_F(ShareWrapperTest, ResultsCarryTheNetworksAndTheDebugMark) {
  SShareQQ adapter;
  adapter.social = 1;
  adapter.toSocial = 2;
  // With no result of its own, a callback carries only the network ids.
  adapter.callbackWithCode(1, std::nullopt);
  // Once debug is enabled, results also carry "debug" set to "1".
  SDataCenter::getInstance()->setDebugEnabled(true);
  adapter.doShareFailure(nullptr);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].result.isEqual(ns::Value(ns::Dictionary{{"social_id", 1u}, {"socialId", 1u}, {"toSocialId", 2u}})))
      << events[0].result.description();
  EXPECT_EQ(events[1].result["debug"].str(), "1");

  // Calling the base directly parses the contents without reporting anything. An image URL plus
  // thumbnail data are valid contents even without text or a link.
  adapter.SBaseShare::doShareWithContents(ns::Dictionary{{"image_url", "https://x/y.png"}, {"thumb_image_data", ns::Value::data({1})}}, 4);
  EXPECT_TRUE(adapter.hasImage);
  EXPECT_TRUE(adapter.hasThumbImage);
  EXPECT_FALSE(adapter.hasText);
  EXPECT_FALSE(adapter.hasLinkURL);
  EXPECT_TRUE(adapter.isValidContents());
  // clean() resets the parsed contents, so the adapter no longer has valid contents.
  adapter.clean();
  EXPECT_FALSE(adapter.isValidContents());
  EXPECT_FALSE(adapter.shareImageURL);
}

namespace {

// A PNG of noise, which compresses badly, so its size follows its pixel count.
ns::Bytes noisePng(std::size_t width, std::size_t height) {
  auto pixels = ns::secureRandomBytes(width * height * 4);
  // Starting at byte 3 and stepping by 4 sets every alpha byte, so the image is opaque. A 160x160
  // image is 102,400 raw bytes, which keeps the PNG above 40 KB.
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
  auto image = ui::Image::imageWithCGImage(cg::makeImage(width, height, cg::kCGImageAlphaPremultipliedLast, pixels));
  return *ui::imagePNGRepresentation(image);
}

}  // namespace

TEST_F(ShareWrapperTest, ImagesAreReadFromTheirSourceAndShrunkToFit) {
  ns::Bytes big = noisePng(160, 160);
  ASSERT_GT(big.size(), 40u * 1024);
  // Small enough already: the very same bytes.
  EXPECT_EQ(SBaseShare::compressImageData(big, 1024), std::optional<ns::Bytes>(big));
  // The limit is in kilobytes: 20 means at most 20,480 bytes. The image is shrunk in size, not
  // only re-encoded, since the decoded width drops below 160.
  auto shrunk = SBaseShare::compressImageData(big, 20);
  ASSERT_TRUE(shrunk);
  EXPECT_LE(shrunk->size(), 20u * 1024);
  auto decoded = ui::Image::imageWithData(*shrunk);
  ASSERT_TRUE(decoded);
  EXPECT_LT(decoded->size().width, 160);
  // Bytes that are not an image give no result, whatever the limit.
  EXPECT_FALSE(SBaseShare::compressImageData(ns::Bytes(50 * 1024, 7), 1));

  // The image from a local file; the thumbnail falls back to the image within 32 kilobytes.
  auto file = app->containerDirectory() + "/share.png";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
  }
  SShareQQ adapter;
  adapter.SBaseShare::doShareWithContents(ns::Dictionary{{"image_local_path", file}}, 2);
  // The image from a file is returned byte for byte, without compression.
  EXPECT_EQ(adapter.getShareImageData(), std::optional<ns::Bytes>(big));
  auto thumb = adapter.getShareThumbImageData();
  ASSERT_TRUE(thumb);
  EXPECT_LE(thumb->size(), 32u * 1024);
  // When a thumbnail path is given but cannot be read, there is no thumbnail, and no fallback to
  // the image.
  adapter.SBaseShare::doShareWithContents(ns::Dictionary{{"image_data", ns::Value::data(big)},
                                                          {"thumb_image_local_path", file + ".missing"}}, 2);
  EXPECT_EQ(adapter.getShareImageData(), std::optional<ns::Bytes>(big));
  EXPECT_FALSE(adapter.getShareThumbImageData());
  adapter.clean();
  EXPECT_FALSE(adapter.getShareImageData());
}

TEST_F(ShareWrapperTest, ImagesFromAnAddressAreFetchedWithinTheImageLimit) {
  ns::Bytes png = noisePng(64, 64);
  testing::LoopbackServer server;
  server.on("GET", "/share.png", [&](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.setBody(png, "image/png");
  });
  ASSERT_TRUE(server.start());
  SShareQQ adapter;
  // The image limit defaults to the same cap every URL request has.
  EXPECT_EQ(adapter.maximumImageLength, ns::URLRequest::kDefaultMaximumAnswerLength);
  adapter.SBaseShare::doShareWithContents(ns::Dictionary{{"image_url", server.url("/share.png")}}, 2);
  EXPECT_EQ(adapter.getShareImageData(), std::optional<ns::Bytes>(png));

  // One byte under the image's length: the fetch fails with one line naming the address and why.
  const std::string line = "SBaseShare: http://127.0.0.1:" + std::to_string(server.port()) +
                           "/share.png failed (NSURLErrorDomain -1103: resource exceeds maximum size)";
  // One byte under the image's length is enough to refuse it.
  adapter.maximumImageLength = static_cast<std::int64_t>(png.size()) - 1;
  {
    ns::LogCapture log;
    EXPECT_FALSE(adapter.getShareImageData());
    EXPECT_EQ(log.count(line), 1u) << testing::PrintToString(log.lines());
  }

  // Answers far over the default limit fail the same way, with memory bounded.
  adapter.maximumImageLength = ns::URLRequest::kDefaultMaximumAnswerLength;
  // Each hostile kind must fail with the same size error, and stay under the memory budget.
  for (auto kind : testing::kHostileAnswers) {
    SCOPED_TRACE(testing::hostileAnswerName(kind));
    server.on("GET", "/share.png", testing::hostileAnswer(kind, "image/png"));
    ns::LogCapture log;
    testing::PeakMemoryGrowth memory;
    // Skipping here skips the remaining kinds too.
    if (!memory.available()) GTEST_SKIP() << "the kernel cannot reset the peak resident size (/proc/self/clear_refs)";
    EXPECT_FALSE(adapter.getShareImageData());
    EXPECT_LT(memory.bytes(), testing::kHostileAnswerMemoryBudget);
    EXPECT_EQ(log.count(line), 1u) << testing::PrintToString(log.lines());
  }
  server.stop();
}

namespace {

// A GIF whose screen is `width` x `height`, with one pixel drawn, and a comment of 40 KB, so that
// it is longer than the sizes it is compressed to.
ns::Bytes gifOfScreen(std::uint16_t width, std::uint16_t height) {
  ns::Bytes gif = {'G', 'I', 'F', '8', '9', 'a', std::uint8_t(width), std::uint8_t(width >> 8), std::uint8_t(height),
                   std::uint8_t(height >> 8), 0x80, 0, 0, 255, 0, 0, 0, 0, 0};  // a 2-colour table
  gif.insert(gif.end(), {0x21, 0xFE});
  // 160 sub-blocks of 255 filler bytes each make the comment's 40,800 bytes. The zero pushed after
  // the loop ends the comment.
  for (int i = 0; i < 160; ++i) {
    gif.push_back(255);
    gif.resize(gif.size() + 255, 'c');
  }
  gif.push_back(0);
  gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B});
  return gif;
}

}  // namespace

// A picture the game names that declares a huge screen is decoded within the compression's
// budget: it is refused before its canvas is made (no shrunk copy of it is drawn either), as an
// unreadable picture is, while a small one of the same kind is compressed.
TEST_F(ShareWrapperTest, AHugePictureToCompressIsRefusedWithinTheDecodeBudget) {
  const ns::Bytes huge = gifOfScreen(8192, 4096);  // two canvases of 128 MB to compose it
  testing::LoopbackServer server;
  server.on("GET", "/huge.gif", [&](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.setBody(huge, "image/gif");
  });
  ASSERT_TRUE(server.start());
  SShareQQ adapter;
  adapter.SBaseShare::doShareWithContents(ns::Dictionary{{"image_url", server.url("/huge.gif")}}, 2);
  // Without a limit the fetched bytes are returned as they are, so nothing is decoded yet.
  ASSERT_EQ(adapter.getShareImageData(), std::optional<ns::Bytes>(huge));
  testing::PeakMemoryGrowth memory;
  // With a 32 KB limit the picture must be decoded to shrink it, and that is where it is refused.
  // The thumbnail goes the same way.
  EXPECT_FALSE(adapter.getShareImageData(32));
  EXPECT_FALSE(adapter.getShareThumbImageData());
  if (memory.available()) {
    // 32 << 20 is 32 MiB, a quarter of one 128 MB canvas.
    EXPECT_LT(memory.bytes(), 32 << 20);
  }
  server.stop();

  auto small = SBaseShare::compressImageData(gifOfScreen(64, 64), 32);
  ASSERT_TRUE(small);
  auto decoded = ui::Image::imageWithData(*small);
  ASSERT_TRUE(decoded);
  // A small GIF of the same kind is shrunk and still decodes.
  EXPECT_LT(decoded->size().width, 64);
}

// A server that keeps the image coming a byte at a time holds the share (and the thread that
// reads the image) no longer than the answer deadline every connection has.
TEST_F(ShareWrapperTest, AnImageThatDripsEndsTheFetchAtTheAnswerDeadline) {
  testing::LoopbackServer server;
  testing::DrippingAnswer drip("image/png");
  server.on("GET", "/share.png", drip.handler());
  ASSERT_TRUE(server.start());
  SShareQQ adapter;
  adapter.SBaseShare::doShareWithContents(ns::Dictionary{{"image_url", server.url("/share.png")}}, 2);
  std::atomic<bool> returned{false};
  testing::DrippingAnswer::Ends ends;
  // The mover feeds the drip in 20 steps on the app clock and records whether the connection was
  // still open before the answer deadline and ended after it.
  std::thread mover([&] {
    ends = drip.endsAt(ns::URLRequest::kDefaultAnswerDeadline, 20, testing::threadDripDriver(*app->clock()),
                       [&] { return returned.load(); });
    // However it went, the fetch must come back for the test to end.
    if (!returned) server.stop();
  });
  ns::LogCapture log;
  auto data = adapter.getShareImageData();
  // Set before the join so the mover's check sees that the fetch came back.
  returned = true;
  mover.join();
  EXPECT_TRUE(ends.openBefore);
  EXPECT_TRUE(ends.endedAfter);
  EXPECT_FALSE(data);
  EXPECT_EQ(log.count("SBaseShare: http://127.0.0.1:" + std::to_string(server.port()) +
                      "/share.png failed (NSURLErrorDomain -1001: The request timed out.)"),
            1u)
      << testing::PrintToString(log.lines());
  server.stop();
}

TEST_F(ShareWrapperTest, LocalImagesAreReadOnlyFromRegularFilesWithinTheImageLimit) {
  // A sparse file one byte over the limit takes no disk space but would take 16 MB of memory.
  auto over = app->containerDirectory() + "/over.png";
  { std::ofstream create(over, std::ios::binary); }
  // truncate() makes a sparse file: one byte over the limit in length, with no data written.
  ASSERT_EQ(::truncate(over.c_str(), ns::URLRequest::kDefaultMaximumAnswerLength + 1), 0);
  auto fits = app->containerDirectory() + "/fits.png";
  { std::ofstream create(fits, std::ios::binary); }
  ASSERT_EQ(::truncate(fits.c_str(), ns::URLRequest::kDefaultMaximumAnswerLength), 0);
  struct Case {
    const char* name;
    std::string path;
    bool read;
  };
  // Only a regular file no longer than the limit is read. An endless device and a folder are
  // refused, like the oversized file.
  const Case cases[] = {
      {"at the limit", fits, true},
      {"over the limit", over, false},
      {"a device without end", "/dev/zero", false},
      {"a folder", app->containerDirectory(), false},
  };
  SShareQQ adapter;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    adapter.SBaseShare::doShareWithContents(ns::Dictionary{{"image_local_path", c.path}}, 2);
    auto data = adapter.getShareImageData();
    EXPECT_EQ(static_cast<bool>(data), c.read);
    // The file at the limit is read whole, every byte of it.
    if (data) { EXPECT_EQ(static_cast<std::int64_t>(data->size()), ns::URLRequest::kDefaultMaximumAnswerLength); }
  }
}

TEST(ShareWrapperDeathTest, AShareFromAWorkerEndsTheProcess) {
  // The threadsafe style runs the statement in a fresh run of the test binary, so the worker
  // thread lives in the child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The thread that runs the statement is marked as main, so the call from the second thread must
  // end the process with a message naming the wrapper's source file.
  EXPECT_DEATH(
      {
        ns::RunLoop::setMainThread();
        auto wrapper = std::make_shared<SShareWrapper>();
        std::thread([&] { wrapper->doShareWithContents(std::nullopt); }).join();
      },
      "game-service SDK called off the main thread at .*SShareWrapper.cpp");
}
