// The aid client against a real HTTPS server on 127.0.0.1: the answer scan, the request address
// with every value escaped, the one-day cache per application name, the synchronous (5 s) and
// asynchronous (30 s) requests with their events, what failures leave stored, and answers too
// long to read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "dvid/AidManager.h"
#include "dvid/AidRequester.h"
#include "dvid/AidStorage.h"
#include "dvid/DVDevice.h"
#include "dvid/DVIDSettings.h"
#include "platform/core/Log.h"
#include "platform/net/URLError.h"
#include "support/platform/AppHarness.h"
#include "support/platform/DrippingAnswer.h"
#include "support/platform/HostileAnswers.h"
#include "support/platform/LoadingThread.h"
#include "support/platform/LoopbackServer.h"
#include "support/platform/PlainHttpLanding.h"

namespace {

using namespace dvid;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

constexpr const char* kApp = "game";
// The hostile-answer test checks that no log line holds this token followed by "&", which is how
// it sits inside the request query.
constexpr const char* kToken = "tok";
constexpr const char* kDvid = "aVW5AN6tvu8DAEXVgzyezdRB";

// Builds a success answer with the aid key placed before the action key; the scan table shows that
// order matters, since "action before aid" fails the scan.
std::string answer(const std::string& aid, const std::string& action = "new") {
  return R"({"isError":false,"status":200,"data":{"aid":")" + aid + R"(","action":")" + action + R"("}})";
}

// Keeps every (event, aid) pair in arrival order, so tests can compare the whole sequence against
// an Events literal. The codes seen below are 1000 when a request starts, 1001 for a new aid, 1002
// for a failure and 1003 when no server is configured.
struct Recorder : AidProtocolDelegate {
  std::vector<std::pair<long, std::string>> events;
  void onAidEventChanged(long event, const std::string& aid) override { events.emplace_back(event, aid); }
};
using Events = std::vector<std::pair<long, std::string>>;

// Each answer is scanned against a stored aid of "old". Status 401 or 404 clears the aid to "".
// Any other error, a missing data object, or text that is empty or not this JSON keeps "old". A
// scan that finds isError but then misses a later key in order returns nullopt.
TEST(AidScanTest, AnswerTable) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> aid;  // nullopt: the scan fails
  };
  const Case cases[] = {
      {"new aid", answer("X1"), "X1"},
      {"changed aid", answer("X1", "changed"), "X1"},
      {"unchanged", answer("X1", "same"), "old"},
      {"empty aid in the answer", answer(""), "old"},
      {"unauthorised drops the aid", R"({"isError":true,"status":401,"msg":"no"})", ""},
      {"unknown drops the aid", R"({"isError":true,"status":404,"msg":"no"})", ""},
      {"other server error keeps it", R"({"isError":true,"status":500,"msg":"busy"})", "old"},
      {"no data object", R"({"isError":false,"status":200,"msg":"ok"})", "old"},
      {"empty answer", "", "old"},
      {"unreadable answer", "<html>gateway</html>", "old"},
      {"no isError at all", R"({"status":200,"data":{"aid":"X1","action":"new"}})", "old"},
      {"action before aid", R"({"isError":false,"status":200,"data":{"action":"new","aid":"X1"}})", std::nullopt},
      {"no action", R"({"isError":false,"status":200,"data":{"aid":"X1","x":1}})", std::nullopt},
      {"nothing after isError", R"({"status":200,"isError":false})", std::nullopt},
      {"nothing after status", R"({"isError":true,"status":401})", std::nullopt},
  };
  // SCOPED_TRACE adds the case name to any failure message, because a table loop would otherwise
  // report every case on the same line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns::ErrorRef error;
    auto aid = AidRequester::aidFromJson(c.text, "old", &error);
    EXPECT_EQ(aid, c.aid);
    // The error must be set exactly when the scan gives nullopt. Answers that only keep or drop
    // the aid leave it unset.
    EXPECT_EQ(static_cast<bool>(error), !c.aid.has_value());
  }
  // A missing text or a missing needle counts as not contained, rather than as an error.
  EXPECT_TRUE(AidRequester::isContainStr(std::string("abc"), std::string("b")));
  EXPECT_FALSE(AidRequester::isContainStr(std::nullopt, std::string("b")));
  EXPECT_FALSE(AidRequester::isContainStr(std::string("abc"), std::nullopt));
}

// Each test starts with the device process state reset and an HTTPS loopback server. The harness's
// info dictionary points the aid server URL at that server's /aid/ path.
class AidClientTest : public ::testing::Test {
 protected:
  AidClientTest() : server_(LoopbackServer::Scheme::HTTPS) {
    DVDevice::resetProcessState();
    EXPECT_TRUE(server_.start());
    testing::AppHarness::Options options;
    options.info = ns::Dictionary{
        {DVIDSettings::kInfoDictionaryKey, ns::Dictionary{{DVIDSettings::kAidServerURL, server_.url("/aid/")}}}};
    app_ = std::make_unique<testing::AppHarness>(options);
    // The handler reads reply_ when each request arrives, so a test that assigns reply_ changes
    // the answer to its next request.
    server_.on("POST", "/aid/*", [this](const LoopbackRequest&, LoopbackResponse& r) { r.setJSONText(reply_); });
  }
  // The server stops first, so its handler, which reaches reply_ through this, cannot run while
  // the harness is torn down. The state reset then leaves nothing stored for the next test.
  ~AidClientTest() override {
    server_.stop();
    app_.reset();
    DVDevice::resetProcessState();
  }
  core::ManualClock& clock() { return *app_->clock(); }
  std::string value(const std::string& app = kApp) {
    ns::ErrorRef error;
    // A nullopt from the manager becomes "(error)", so a failed call cannot be mistaken for an
    // empty aid in comparisons.
    return AidManager::instance()->value(app, kToken, kDvid, &error).value_or("(error)");
  }
  void request(const std::shared_ptr<Recorder>& recorder, const std::string& app = kApp) {
    AidManager::instance()->requestAid(app, kToken, kDvid, recorder);
  }
  bool pumpUntilEvents(const std::shared_ptr<Recorder>& r, std::size_t n) {
    // Returns false if the harness gives up pumping before n events arrive; callers ASSERT on it
    // so later indexing stays safe.
    return app_->pumpUntil([&] { return r->events.size() >= n; });
  }

  LoopbackServer server_;
  std::unique_ptr<testing::AppHarness> app_;
  std::string reply_ = answer("X1");
};

// The application name goes into the path, and the token and device id go into the query. Each is
// percent-escaped: a space becomes %20, "/" becomes %2F, "+" becomes %2B and "=" becomes %3D. The
// aid parameter is empty because nothing was stored yet.
TEST_F(AidClientTest, RequestAddressEscapesEveryValue) {
  ns::ErrorRef error;
  auto aid = AidManager::instance()->value("my app/x?y#", "a&b=c+d", "ab+/cd==", &error);
  EXPECT_EQ(aid, "X1");
  ASSERT_EQ(server_.requestCount(), 1u);
  LoopbackRequest r = server_.lastRequest();
  EXPECT_TRUE(r.tls);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/aid/my%20app%2Fx%3Fy%23/get_aid/?auth%5Btoken%5D=a%26b%3Dc%2Bd&type=dvid&id=ab%2B%2Fcd%3D%3D&aid=");
  EXPECT_EQ(r.queryValue("auth[token]"), "a&b=c+d");
  EXPECT_EQ(r.queryValue("id"), "ab+/cd==");
  EXPECT_EQ(r.queryValue("type"), "dvid");
  EXPECT_EQ(r.bodyText(), "type=focus-c");
  // The aid is stored under the raw, unescaped application name.
  EXPECT_EQ(AidStorage::aidValue("my app/x?y#"), "X1");
}

// Timeline for freshness: stored at time t, still served at t+86399 with no new request, and
// fetched again at t+86400. Each application name keeps its own entry and time.
TEST_F(AidClientTest, OneDayCachePerApplicationName) {
  EXPECT_EQ(value(), "X1");
  EXPECT_EQ(server_.requestCount(), 1u);
  EXPECT_EQ(AidStorage::aidGenTime(kApp), clock().wallTime());
  reply_ = answer("X2");
  clock().advance(86399);
  EXPECT_EQ(value(), "X1");
  EXPECT_EQ(server_.requestCount(), 1u);
  EXPECT_EQ(value("other game"), "X2");  // each name has its own
  EXPECT_EQ(server_.requestCount(), 2u);
  clock().advance(1);  // a whole day since it was stored
  EXPECT_EQ(value(), "X2");
  EXPECT_EQ(server_.requestCount(), 3u);
  EXPECT_EQ(server_.lastRequest().queryValue("aid"), "X1");  // the old aid goes along
  EXPECT_EQ(AidStorage::aidGenTime(kApp), clock().wallTime());

  // A fresh but empty aid is asked for again.
  AidStorage::setAid("", "third");
  EXPECT_EQ(value("third"), "X2");
  EXPECT_EQ(server_.requestCount(), 4u);

  // isUpToDate is strict: an age of 86399.9 s is within one day, 86400 s is not, and 86400 s is
  // within two days.
  EXPECT_TRUE(AidManager::isUpToDate(clock().wallTime() - 86399.9, 1));
  EXPECT_FALSE(AidManager::isUpToDate(clock().wallTime() - 86400, 1));
  EXPECT_TRUE(AidManager::isUpToDate(clock().wallTime() - 86400, 2));
}

TEST_F(AidClientTest, WhatTheSynchronousAnswerLeavesStored) {
  AidStorage::setAid("OLD", kApp);
  double stored = clock().wallTime();
  // Two days pass so the stored aid is stale and the next value() call must ask the server.
  clock().advance(2 * 86400);

  // A server error other than 401/404 keeps the aid, with a new time.
  reply_ = R"({"isError":true,"status":500,"msg":"busy"})";
  EXPECT_EQ(value(), "OLD");
  EXPECT_EQ(AidStorage::aidGenTime(kApp), clock().wallTime());
  EXPECT_GT(AidStorage::aidGenTime(kApp), stored);

  // An answer that cannot be read is an error of the request: "" and nothing stored.
  clock().advance(2 * 86400);
  double before = AidStorage::aidGenTime(kApp);
  // Action before aid fails the scan, so the synchronous call returns "" and leaves both the aid
  // and its time untouched. A 500 answer, by contrast, restamps the time.
  reply_ = R"({"isError":false,"status":200,"data":{"action":"new","aid":"X9"}})";
  EXPECT_EQ(DVDevice::aid(kApp, kToken), "");
  EXPECT_EQ(AidStorage::aidValue(kApp), "OLD");
  EXPECT_EQ(AidStorage::aidGenTime(kApp), before);

  // 401 drops the stored aid.
  reply_ = R"({"isError":true,"status":401,"msg":"expired"})";
  EXPECT_EQ(value(), "");
  EXPECT_EQ(AidStorage::aidValue(kApp), "");
}

// When the connection is refused, the synchronous path writes the old aid back with the current
// time, so it counts as fresh for another day.
TEST_F(AidClientTest, SynchronousNetworkFailureStoresTheOldAidAgain) {
  AidStorage::setAid("OLD", kApp);
  clock().advance(86400);
  server_.stop();
  EXPECT_EQ(value(), "OLD");
  EXPECT_EQ(AidStorage::aidGenTime(kApp), clock().wallTime());
}

// An empty application name, token or device id returns "" without contacting the server.
// requestAid with an empty token or a null delegate sends nothing and delivers no event.
TEST_F(AidClientTest, EmptyInputsMakeNoRequest) {
  ns::ErrorRef error;
  EXPECT_EQ(AidManager::instance()->value("", kToken, kDvid, &error), "");
  EXPECT_EQ(AidManager::instance()->value(kApp, "", kDvid, &error), "");
  EXPECT_EQ(AidManager::instance()->value(kApp, kToken, "", &error), "");
  auto recorder = std::make_shared<Recorder>();
  AidManager::instance()->requestAid(kApp, "", kDvid, recorder);
  AidManager::instance()->requestAid(kApp, kToken, kDvid, nullptr);
  app_->pump();
  EXPECT_TRUE(recorder->events.empty());
  EXPECT_EQ(server_.requestCount(), 0u);
}

// The server holds its answer for 30 s. The mover waits until the request is in flight on the
// loading thread. It advances the manual clock 4.9 s, gives 100 ms of real time for value() to
// return early, records whether it did, then steps past 5 s. The call must come back with OLD,
// within 10 real seconds.
TEST_F(AidClientTest, SynchronousRequestTimesOutAfterFiveSeconds) {
  AidStorage::setAid("OLD", kApp);
  clock().advance(86400);
  server_.on("POST", "/aid/*", [](const LoopbackRequest&, LoopbackResponse& r) {
    r.delay = 30;
    r.setJSONText(answer("LATE"));
  });
  std::atomic<bool> returned{false};
  std::atomic<bool> earlyReturn{false};
  std::thread mover([&] {
    if (!server_.waitForRequests(1) || !testing::waitForLoadingThread()) return;
    clock().advance(4.9);
    // Still waiting: give it a moment of real time to show otherwise.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    earlyReturn = returned.load();
    clock().advance(0.2);
  });
  auto started = std::chrono::steady_clock::now();
  std::string aid = value();
  returned = true;
  mover.join();
  EXPECT_FALSE(earlyReturn);
  EXPECT_EQ(aid, "OLD");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// A request reports 1000 at once with the currently stored aid ("" here), then 1001 with the new
// aid once the answer is read.
TEST_F(AidClientTest, AsynchronousEvents) {
  // A request: started at once, the aid when the answer comes.
  auto recorder = std::make_shared<Recorder>();
  request(recorder);
  EXPECT_EQ(recorder->events, (Events{{1000, ""}}));
  ASSERT_TRUE(pumpUntilEvents(recorder, 2));
  EXPECT_EQ(recorder->events, (Events{{1000, ""}, {1001, "X1"}}));
  EXPECT_EQ(AidStorage::aidValue(kApp), "X1");

  // Fresh: the stored aid at once, no request.
  auto again = std::make_shared<Recorder>();
  // A fresh stored aid is delivered as a single 1001 event with no request and no 1000.
  request(again);
  EXPECT_EQ(again->events, (Events{{1001, "X1"}}));
  EXPECT_EQ(server_.requestCount(), 1u);

  // Through the public entry.
  clock().advance(86400);
  reply_ = answer("X2");
  auto viaDevice = std::make_shared<Recorder>();
  // The public asynchronous entry sends DVDevice::dvid() as the id, and reports the previously
  // stored X1 with its 1000 event.
  DVDevice::aidAsync(kApp, kToken, viaDevice);
  ASSERT_TRUE(pumpUntilEvents(viaDevice, 2));
  EXPECT_EQ(viaDevice->events, (Events{{1000, "X1"}, {1001, "X2"}}));
  EXPECT_EQ(server_.lastRequest().queryValue("id"), DVDevice::dvid());
}

// Asynchronous failures report 1000 then 1002, both carrying the stored aid, and leave its time
// unchanged. The synchronous network failure, by contrast, restamps the time.
TEST_F(AidClientTest, AsynchronousFailuresStoreNothing) {
  AidStorage::setAid("OLD", kApp);
  clock().advance(86400);
  double stored = AidStorage::aidGenTime(kApp);

  // An answer that cannot be read fails the request.
  reply_ = R"({"isError":false,"status":200,"data":{"aid":"X1","x":1}})";
  ns::LogCapture log;
  auto unreadable = std::make_shared<Recorder>();
  request(unreadable);
  ASSERT_TRUE(pumpUntilEvents(unreadable, 2));
  EXPECT_EQ(unreadable->events, (Events{{1000, "OLD"}, {1002, "OLD"}}));
  EXPECT_TRUE(log.contains("didFailWithError: "));
  EXPECT_EQ(AidStorage::aidValue(kApp), "OLD");
  EXPECT_EQ(AidStorage::aidGenTime(kApp), stored);

  // The server is gone.
  server_.stop();
  auto refused = std::make_shared<Recorder>();
  request(refused);
  ASSERT_TRUE(pumpUntilEvents(refused, 2));
  EXPECT_EQ(refused->events, (Events{{1000, "OLD"}, {1002, "OLD"}}));
  EXPECT_EQ(AidStorage::aidGenTime(kApp), stored);
}

// The two chunks arrive 0.3 s apart. Each is scanned as if it were the whole answer, giving one
// 1001 per chunk, and the last aid read is the one stored.
TEST_F(AidClientTest, EachChunkIsScannedAsTheWholeAnswer) {
  server_.on("POST", "/aid/*", [](const LoopbackRequest&, LoopbackResponse& r) {
    r.setChunks({answer("FIRST"), answer("SECOND")}, 0.3);
  });
  auto recorder = std::make_shared<Recorder>();
  request(recorder);
  ASSERT_TRUE(pumpUntilEvents(recorder, 3));
  EXPECT_EQ(recorder->events, (Events{{1000, ""}, {1001, "FIRST"}, {1001, "SECOND"}}));
  EXPECT_EQ(AidStorage::aidValue(kApp), "SECOND");
}

TEST_F(AidClientTest, AsynchronousRequestTimesOutAfterThirtySeconds) {
  server_.on("POST", "/aid/*", [](const LoopbackRequest&, LoopbackResponse& r) {
    r.delay = 60;
    r.setJSONText(answer("LATE"));
  });
  auto recorder = std::make_shared<Recorder>();
  request(recorder);
  ASSERT_TRUE(app_->pumpUntil([&] { return server_.requestCount() >= 1; }));
  ASSERT_TRUE(testing::waitForLoadingThread());
  // 29.9 s is just under the 30 s time-out. Pumping for up to 0.2 real seconds shows no failure
  // has arrived yet. The next 0.2 s crosses 30 s, and the failure then carries "" because nothing
  // was stored.
  app_->advance(29.9);
  app_->pumpUntil([&] { return recorder->events.size() >= 2; }, 0.2);
  EXPECT_EQ(recorder->events.size(), 1u);
  app_->advance(0.2);
  ASSERT_TRUE(pumpUntilEvents(recorder, 2));
  EXPECT_EQ(recorder->events, (Events{{1000, ""}, {1002, ""}}));
  server_.stop();
}

// A server that keeps its answer coming a byte at a time holds neither form past its time-out:
// it bounds the whole answer as well as the pause between bytes.
TEST_F(AidClientTest, ADrippingAnswerEndsEachFormAtItsTimeOut) {
  testing::DrippingAnswer drip;
  server_.on("POST", "/aid/*", drip.handler());

  // Asynchronous: the delegate hears the failure 30 s after the request.
  auto recorder = std::make_shared<Recorder>();
  request(recorder);
  // The asynchronous form counts as ended once a failure event with an empty aid appears, since
  // nothing is stored before the first request.
  auto failed = [&] {
    return std::find(recorder->events.begin(), recorder->events.end(), std::make_pair(long{AidEventFailed}, std::string())) !=
           recorder->events.end();
  };
  // Lets the drip advance time and wait through the harness run loop, where the asynchronous
  // request's events are delivered.
  testing::DripDriver onRunLoop{[this](double seconds) { app_->advance(seconds); },
                                [this](const std::function<bool()>& condition, double realSeconds) {
                                  return app_->pumpUntil(condition, realSeconds);
                                }};
  auto ends = drip.endsAt(AidRequester::kAsynchronousTimeout, 10, onRunLoop, failed);
  EXPECT_TRUE(ends.openBefore);
  EXPECT_TRUE(ends.endedAfter);

  // Synchronous: the calling thread gets the old aid back 5 s after the call.
  AidStorage::setAid("OLD", kApp);
  // A day passes so the synchronous call sends a request instead of returning the fresh OLD at
  // once.
  clock().advance(86400);
  std::atomic<bool> returned{false};
  testing::DrippingAnswer::Ends syncEnds;
  std::thread mover([&] {
    syncEnds = drip.endsAt(AidRequester::kSynchronousTimeout, 2, testing::threadDripDriver(clock()),
                           [&] { return returned.load(); });
    // However it went, the call must come back for the test to end.
    if (!returned) server_.stop();
  });
  std::string aid = value();
  returned = true;
  mover.join();
  EXPECT_TRUE(syncEnds.openBefore);
  EXPECT_TRUE(syncEnds.endedAfter);
  EXPECT_EQ(aid, "OLD");
}

// The lines of `log` that start with `prefix`.
std::vector<std::string> linesStartingWith(const ns::LogCapture& log, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& line : log.lines())
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

TEST_F(AidClientTest, HostileAnswersFailAtTheAnswerLimitWithBoundedMemoryAndOneLogLine) {
  // The logged address stops at get_aid and carries no query, so the token never reaches the log
  // through it.
  const std::string where = "AidRequester: https://127.0.0.1:" + std::to_string(server_.port()) + "/aid/game/get_aid";
  const std::string why = " failed (NSURLErrorDomain -1103: resource exceeds maximum size)";
  for (auto kind : testing::kHostileAnswers) {
    SCOPED_TRACE(testing::hostileAnswerName(kind));
    server_.on("POST", "/aid/*", testing::hostileAnswer(kind));
    AidStorage::setAid("OLD", kApp);
    clock().advance(86400);
    ns::LogCapture log;
    testing::PeakMemoryGrowth memory;
    // Peak memory growth can only be measured when the peak resident size can be reset; without
    // that, the case is skipped rather than passed.
    if (!memory.available()) GTEST_SKIP() << "the kernel cannot reset the peak resident size (/proc/self/clear_refs)";

    // Synchronous: the old aid stays, one line names the address (not the token) and the reason.
    EXPECT_EQ(value(), "OLD");
    EXPECT_EQ(AidStorage::aidValue(kApp), "OLD");
    // Exactly one AidRequester line is expected, joining the address and the -1103 size reason.
    EXPECT_EQ(linesStartingWith(log, "AidRequester: "), std::vector<std::string>{where + why});

    // Asynchronous: the request ends with the failure event and the old aid.
    clock().advance(86400);
    log.clear();
    auto recorder = std::make_shared<Recorder>();
    request(recorder);
    ASSERT_TRUE(app_->pumpUntil(
        [&] { return !recorder->events.empty() && recorder->events.back().first == AidEventFailed; }, 60));
    EXPECT_EQ(recorder->events.back(), (std::pair<long, std::string>{1002, "OLD"}));
    EXPECT_EQ(AidStorage::aidValue(kApp), "OLD");
    EXPECT_EQ(linesStartingWith(log, "didFailWithError: "),
              std::vector<std::string>{"didFailWithError: " + where + why});

    EXPECT_LT(memory.bytes(), testing::kHostileAnswerMemoryBudget);
    // The token followed by "&" is how it appears in the query string; finding it would mean a
    // full request address was logged.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(kToken + std::string("&")), std::string::npos) << line;
  }
}

// The HTTPS server redirects to a plain HTTP landing server. The landing server must receive no
// request, the old aid stays, and exactly one failure line with -1022 is logged.
TEST_F(AidClientTest, ARedirectToPlainHttpIsRefused) {
  testing::PlainHttpLanding plain(LoopbackServer::jsonText(answer("PLAIN")));
  ASSERT_TRUE(plain.started());
  server_.on("POST", "/aid/*", plain.redirectHere("/aid"));
  AidStorage::setAid("OLD", kApp);
  clock().advance(86400);
  ns::LogCapture log;
  EXPECT_EQ(value(), "OLD");
  EXPECT_EQ(plain.requestCount(), 0u);
  EXPECT_EQ(linesStartingWith(log, "AidRequester: ").size(), 1u);
  EXPECT_TRUE(log.contains(" failed (NSURLErrorDomain -1022")) << testing::PrintToString(log.lines());
}

// The limit allows an answer of exactly its length. With reply_ of length L, a limit of L-1 fails
// with -1103 and returns the old aid, while L returns X1.
TEST_F(AidClientTest, EachRequesterMayHaveItsOwnAnswerLimit) {
  auto requester = std::make_shared<AidRequester>();
  EXPECT_EQ(requester->maximumAnswerLength(), AidRequester::kDefaultMaximumAnswerLength);
  requester->setMaximumAnswerLength(static_cast<std::int64_t>(reply_.size()) - 1);
  ns::LogCapture log;
  EXPECT_EQ(requester->postRest(kApp, kToken, kDvid, "OLD"), "OLD");
  EXPECT_TRUE(log.contains(" failed (NSURLErrorDomain -1103")) << testing::PrintToString(log.lines());
  requester->setMaximumAnswerLength(static_cast<std::int64_t>(reply_.size()));
  EXPECT_EQ(requester->postRest(kApp, kToken, kDvid, "OLD"), "X1");
}

// Without an https aid server configured nothing is sent.
class AidUnconfiguredTest : public ::testing::Test {
 protected:
  // The harness has no aid server URL in its info dictionary here, so the requester has no address
  // to send to.
  AidUnconfiguredTest() { DVDevice::resetProcessState(); }
  ~AidUnconfiguredTest() override { DVDevice::resetProcessState(); }
  testing::AppHarness app_;
};

// With no address, the synchronous call returns the stored aid even though it is a day stale,
// without restamping it. The asynchronous call answers with a single 1003 event carrying that aid.
TEST_F(AidUnconfiguredTest, NoServerNoRequest) {
  EXPECT_FALSE(AidRequester::postUrl(kApp, kToken, kDvid, ""));
  AidStorage::setAid("OLD", kApp);
  app_.advance(86400);
  double stored = AidStorage::aidGenTime(kApp);
  EXPECT_EQ(DVDevice::aid(kApp, kToken), "OLD");
  EXPECT_EQ(AidStorage::aidGenTime(kApp), stored);
  auto recorder = std::make_shared<Recorder>();
  DVDevice::aidAsync(kApp, kToken, recorder);
  EXPECT_EQ(recorder->events, (Events{{1003, "OLD"}}));
}

}  // namespace
