// The daily error log: its line and file names, the size cap, the caller's identity, which file
// an upload sends and deletes, and that uploads wait for Wi-Fi.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "RiskTestSupport.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/Sandbox.h"
#include "platform/system/NetworkState.h"
#include "risk/ASSSecurityBase64Codec.h"
#include "platform/system/Reachability.h"
#include "risk/token/ASSCommon.h"
#include "risk/token/ASSLogger.h"
#include "risk/token/TSCENTERModels.h"

namespace risktest {
namespace {

namespace fs = std::filesystem;
using risk::ASSLogger;

// 09:03:07 on 5 May 2024 on the pinned device (UTC+8).
constexpr double kMay5At090307 = 1714870987;

class RiskErrorLog : public RiskTest {
 protected:
  fs::path folder() const { return fs::path(ns::Sandbox::libraryDirectory()) / "errorlog"; }
  std::string read(const std::string& name) const {
    std::ifstream in(folder() / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories(folder());
    std::ofstream(folder() / name, std::ios::binary) << text;
  }
  std::shared_ptr<ASSLogger> logger = std::make_shared<ASSLogger>();
  void settle() { logger->queue()->waitUntilAllOperationsAreFinished(); }
};

// Web-safe base64 of "gzip" + a gzip stream, back to the text inside.
std::string unpack(const std::string& payload) {
  auto bytes = risk::ASSSecurityBase64Codec::webSafeDecodeString(payload);
  EXPECT_TRUE(bytes && bytes->size() > 4);
  EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 4), "gzip");
  z_stream s{};
  inflateInit2(&s, 31);
  std::string out(1 << 20, '\0');
  s.next_in = bytes->data() + 4;
  s.avail_in = static_cast<uInt>(bytes->size() - 4);
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  inflateEnd(&s);
  return out;
}

TEST_F(RiskErrorLog, LinesCarryTheTimeMessageCallerAndApp) {
  app->clock()->setWallTime(kMay5At090307);
  logger->initializeWithArgs(ns::Value(ns::Dictionary{{"tid", "1234567890123456789012345"}, {"dvid", "DV"}}));
  logger->addLogWithMessage("boom");
  settle();
  EXPECT_EQ(read("ASSErrorLog20240505.log"), "2024055090307,boom,12345678901234567890,DV,com.gamehost.test;");
}

TEST_F(RiskErrorLog, ALineThatWouldPassTheCapStartsTheFileAgain) {
  app->clock()->setWallTime(kMay5At090307);
  write("ASSErrorLog20240505.log", std::string(51000, 'x'));
  logger->addLogWithMessage("short");  // 51000 + this line stays under 51,200
  settle();
  EXPECT_EQ(read("ASSErrorLog20240505.log").size(), 51000 + std::string("2024055090307,short,(null),com.gamehost.test;").size());
  logger->addLogWithMessage(std::string(200, 'y'));
  settle();
  EXPECT_EQ(read("ASSErrorLog20240505.log").rfind("2024055090307,yyy", 0), 0u);
}

TEST_F(RiskErrorLog, OneBadMessageCostsNoOtherEntry) {
  app->clock()->setWallTime(kMay5At090307);
  // Bytes that are no UTF-8 are replaced, so the day's file stays text and is sent whole.
  logger->addLogWithMessage("first");
  logger->addLogWithMessage(std::string("bad \xFF\xFE bytes"));
  logger->addLogWithMessage("third");
  settle();
  app->clock()->setWallTime(kMay5At090307 + 86400);
  production.answerResult(risk::kLogCollectOperationType, ns::Value("{\"success\":true}"));
  logger->uploadLog();
  settle();
  auto calls = production.callsFor(risk::kLogCollectOperationType);
  ASSERT_EQ(calls.size(), 1u);
  ns::Value sent = ns::JSONSerialization::JSONObjectWithData(unpack((*calls[0].requestData.array())[0].str()));
  EXPECT_EQ(sent["error"].str(), "2024055090307,first,(null),com.gamehost.test;"
                                 "2024055090307,bad \xEF\xBF\xBD\xEF\xBF\xBD bytes,(null),com.gamehost.test;"
                                 "2024055090307,third,(null),com.gamehost.test;");
}

// A message too long for the file is cut to the cap, never through a character, and like any line
// that does not fit it starts the day's file again: earlier lines give way to it.
TEST_F(RiskErrorLog, AnOversizedMessageIsCutToTheCapAndReplacesTheDaysEarlierLines) {
  const std::string frame = "2024055090307,,(null),com.gamehost.test;";
  struct Case {
    const char* name;
    std::string before;
    std::string message;
    std::size_t kept;  // bytes of the message written
  };
  const std::string earlier = "2024055090307,earlier,(null),com.gamehost.test;";
  const std::size_t cap = risk::kASSErrorLogMaxBytes;
  const std::string threeByteEnd = std::string(cap - frame.size() - 1, 'a') + "\xE6\xB8\xB8\xE6\xB8\xB8";
  std::vector<Case> cases = {
      {"after earlier lines", earlier, std::string(60000, 'z'), cap - frame.size()},
      {"in an empty file", "", std::string(60000, 'z'), cap - frame.size()},
      // Three-byte characters: the cut falls before the one that would not fit whole.
      {"multi-byte", "", threeByteEnd, cap - frame.size() - 1},
      {"multi-byte after earlier lines", earlier, threeByteEnd, cap - frame.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->clock()->setWallTime(kMay5At090307);
    fs::remove_all(folder());
    if (!c.before.empty()) write("ASSErrorLog20240505.log", c.before);
    logger->addLogWithMessage(c.message);
    settle();
    std::string file = read("ASSErrorLog20240505.log");
    EXPECT_LE(file.size(), cap);
    // (Compared whole, not printed: the texts are 50 kB.)
    EXPECT_TRUE(file == "2024055090307," + c.message.substr(0, c.kept) + ",(null),com.gamehost.test;");
  }
}

TEST_F(RiskErrorLog, AnUploadSendsTheLastFinishedDayAndDropsOlderOnes) {
  app->clock()->setWallTime(kMay5At090307);
  write("ASSErrorLog20240503.log", "third;");
  write("ASSErrorLog20240504.log", "fourth;");
  write("ASSErrorLog20240505.log", "fifth;");
  struct Case {
    const char* answer;
    bool deleted;
  };
  for (const Case& c : std::vector<Case>{{"{\"success\":false}", false}, {"{\"success\": true}", false},
                                         {"{\"success\":true}", true}}) {
    SCOPED_TRACE(c.answer);
    production.answerResult(risk::kLogCollectOperationType, ns::Value(c.answer));
    logger->uploadLog();
    settle();
    EXPECT_FALSE(fs::exists(folder() / "ASSErrorLog20240503.log"));
    EXPECT_EQ(fs::exists(folder() / "ASSErrorLog20240504.log"), !c.deleted);
    EXPECT_TRUE(fs::exists(folder() / "ASSErrorLog20240505.log"));
  }
  auto calls = production.callsFor(risk::kLogCollectOperationType);
  ASSERT_EQ(calls.size(), 3u);
  auto params = calls.back().requestData.array();
  ASSERT_TRUE(params);
  ns::Value sent = ns::JSONSerialization::JSONObjectWithData(unpack((*params)[0].str()));
  EXPECT_EQ(sent["type"].str("x"), "");
  EXPECT_EQ(sent["error"].str(), "fourth;");

  // Only today's file left: nothing is sent.
  logger->uploadLog();
  settle();
  EXPECT_EQ(production.callsFor(risk::kLogCollectOperationType).size(), 3u);
}

TEST_F(RiskErrorLog, ADayFileLongerThanTheCapIsDroppedUnsent) {
  app->clock()->setWallTime(kMay5At090307);
  production.answerResult(risk::kLogCollectOperationType, ns::Value("{\"success\":true}"));
  struct Case {
    std::size_t bytes;
    bool sent;
  } cases[] = {{risk::kASSErrorLogMaxBytes, true}, {risk::kASSErrorLogMaxBytes + 1, false}, {8u << 20, false}};
  std::size_t calls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    write("ASSErrorLog20240504.log", std::string(c.bytes, 'x'));
    logger->uploadLog();
    settle();
    if (c.sent) ++calls;
    EXPECT_EQ(production.callsFor(risk::kLogCollectOperationType).size(), calls);
    EXPECT_FALSE(fs::exists(folder() / "ASSErrorLog20240504.log"));
  }
  // A day file longer than the cap is not appended to either: the day starts again.
  write("ASSErrorLog20240505.log", std::string(risk::kASSErrorLogMaxBytes + 1, 'x'));
  logger->addLogWithMessage("after", "ASSErrorLog20240505.log");
  EXPECT_LT(read("ASSErrorLog20240505.log").size(), 1000u);
}

TEST_F(RiskErrorLog, UploadsWaitForWiFi) {
  production.answerResult(risk::kLogCollectOperationType, ns::Value("{\"success\":true}"));
  // On the cellular network the files stay and pile up. (The loopback gateway always reads as
  // Wi-Fi, so the device is shown a gateway host of the outside world.)
  {
    testing::AppHarness::Options options;
    options.info = ns::Dictionary{{risk::ASSCommon::kProductionHostKey, "risk.gateway.example"}};
    app.reset();
    app = std::make_unique<testing::AppHarness>(options);
    app->clock()->setWallTime(kMay5At090307);
    write("ASSErrorLog20240501.log", "first;");
    write("ASSErrorLog20240502.log", "second;");
    sc::Reachability::setNameResolver([](const std::string& host) { return host == "risk.gateway.example"; });
    sys::NetworkState::shared().setRadio(sys::RadioKind::Cellular);
    logger->uploadLog();
    settle();
    sys::NetworkState::shared().setRadio(sys::RadioKind::WiFi);
    sc::Reachability::setNameResolver(nullptr);
    EXPECT_TRUE(production.callsFor(risk::kLogCollectOperationType).empty());
    EXPECT_TRUE(fs::exists(folder() / "ASSErrorLog20240501.log"));
    EXPECT_TRUE(fs::exists(folder() / "ASSErrorLog20240502.log"));
  }
  // On Wi-Fi: 1 May is dropped, 2 May sent and deleted.
  makeApp();
  app->clock()->setWallTime(kMay5At090307);
  write("ASSErrorLog20240501.log", "first;");
  write("ASSErrorLog20240502.log", "second;");
  logger->uploadLog();
  settle();
  EXPECT_EQ(production.callsFor(risk::kLogCollectOperationType).size(), 1u);
  EXPECT_FALSE(fs::exists(folder() / "ASSErrorLog20240501.log"));
  EXPECT_FALSE(fs::exists(folder() / "ASSErrorLog20240502.log"));
}

}  // namespace
}  // namespace risktest
