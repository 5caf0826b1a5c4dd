#include <gtest/gtest.h>

#include "SdkTestSupport.h"
#include "platform/core/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListCodec.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/NetworkState.h"
#include "sdk/SHttpEntityBase.h"
#include "sdk/SHttpUtils.h"
#include "sdk/SRequestCacheManager.h"
#include "support/gameservice/GameServiceServer.h"

using namespace sdktest;
using testing::GameServiceAnswer;
using testing::GameServiceServer;

namespace {

class RetryQueueTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    ASSERT_TRUE(server.start());
    SDataCenter::getInstance()->setApiURLOverride(server.apiBase());
    SDataCenter::getInstance()->setAppInfo(std::make_shared<SAppInfo>(ns::Dictionary{{"shortName", "demo"}}));
    loadTestPlugins();
  }
  void TearDown() override {
    SRequestCacheManager::resetForTesting();
    server.stop();
    SdkTest::TearDown();
  }

  SRequestCacheManagerRef manager() { return SRequestCacheManager::getInstance(); }
  sys::NetworkState& net() { return sys::NetworkState::shared(); }
  std::shared_ptr<ns::UserDefaults> defaults() { return ns::UserDefaults::standardUserDefaults(); }

  // Starts the monitors and waits for the probe host's one report.
  void setUpQueue() {
    manager()->setup();
    ASSERT_TRUE(manager()->hostReachability());
    ASSERT_TRUE(app->pumpUntil([&] { return !manager()->hostReachability()->isNotifying(); }));
  }
  ns::Dictionary record(const std::string& id, const std::string& path, std::uint64_t retries = 0) {
    return ns::Dictionary{{"reqId", id},
                          {"url", server.urlFor(path, "demo", "dadodev")},
                          {"params", ns::Dictionary{{"event", id}, {"timestamp", "1700000000"}}},
                          {"httpMode", 1u},
                          {"retryCount", static_cast<unsigned long long>(retries)}};
  }
  void storeRecords(const std::vector<ns::Dictionary>& records) {
    ns::Array array;
    for (const auto& r : records) array.addObject(r);
    defaults()->setObject(array, kSRequestCacheDefaultsKey);
  }
  std::vector<std::string> storedIds() {
    std::vector<std::string> ids;
    if (auto stored = defaults()->arrayForKey(kSRequestCacheDefaultsKey))
      for (const auto& r : stored->values()) ids.push_back(r["reqId"].str());
    return ids;
  }
  std::int64_t storedRetries(const std::string& id) {
    if (auto stored = defaults()->arrayForKey(kSRequestCacheDefaultsKey))
      for (const auto& r : stored->values())
        if (r["reqId"].str() == id) return r["retryCount"].number()->longLongValue();
    return -1;
  }
  std::vector<std::string> sentEvents() {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.param("event"));
    return out;
  }
  // The network goes away and comes back; the default-route monitor reports both changes.
  void bounceNetwork() {
    net().setOffline(true);
    app->pump();
    EXPECT_FALSE(manager()->networkIsConnected());
    net().setOffline(false);
    app->pump();
  }
  bool settle() {
    return app->pumpUntil([&] { return !manager()->isReplaying(); });
  }

  GameServiceServer server;
};

}  // namespace

TEST_F(RetryQueueTest, PersistedRecordsReplayOneByOneWithoutPublicParameters) {
  storeRecords({record("r1", "init"), record("r2", "role"), record("r3", "gamelevelchange")});
  GameServiceAnswer slow = GameServiceAnswer::envelope(0);
  slow.delay = 0.3;
  server.queueAnswer("init", slow);
  manager()->setup();
  // Each record goes out only once the one before it has been answered (and so left the queue).
  bool overlapped = false;
  ASSERT_TRUE(app->pumpUntil([&] {
    std::size_t answered = 3 - manager()->requestCaches().size();
    std::size_t sent = server.requestCount();
    if (sent > answered + 1) overlapped = true;
    return sent == 3 && !manager()->isReplaying();
  }));
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(sentEvents(), (std::vector<std::string>{"r1", "r2", "r3"}));
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.form.size(), 2u);  // exactly what was stored
    EXPECT_EQ(r.param("timestamp"), "1700000000");
  }
  EXPECT_TRUE(manager()->requestCaches().empty());
  EXPECT_TRUE(defaults()->objectForKey(kSRequestCacheDefaultsKey).isNil());
}

TEST_F(RetryQueueTest, ARefusalKeepsTheRecordWithoutCountingIt) {
  storeRecords({record("r1", "init", 2), record("r2", "role")});
  server.setAnswer("init", GameServiceAnswer::envelope(30000, "busy"));
  setUpQueue();
  ASSERT_TRUE(settle());
  EXPECT_EQ(sentEvents(), (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(storedIds(), std::vector<std::string>{"r1"});
  EXPECT_EQ(storedRetries("r1"), 2);

  // Every reachable-again change starts a new pass, which tries the record again.
  bounceNetwork();
  ASSERT_TRUE(app->pumpUntil([&] { return server.requestCount() == 3; }));
  ASSERT_TRUE(settle());
  EXPECT_EQ(sentEvents(), (std::vector<std::string>{"r1", "r2", "r1"}));
  EXPECT_EQ(storedRetries("r1"), 2);
}

TEST_F(RetryQueueTest, AFifthTransportFailureDropsTheRecordAndAFailureEndsThePass) {
  storeRecords({record("r1", "init"), record("r2", "role")});
  server.setAnswer("init", GameServiceAnswer::hangUp());
  setUpQueue();
  ASSERT_TRUE(settle());
  EXPECT_EQ(sentEvents(), std::vector<std::string>{"r1"});  // r2 waits for the next pass
  EXPECT_EQ(storedRetries("r1"), 1);
  EXPECT_EQ(storedRetries("r2"), 0);

  for (int pass = 2; pass <= 3; ++pass) {
    bounceNetwork();
    ASSERT_TRUE(app->pumpUntil([&] { return storedRetries("r1") == pass; })) << pass;
    ASSERT_TRUE(settle());
  }
  // A new launch reads the count back and goes on with it.
  QNSDK::resetForTesting();
  app->relaunch();
  SDataCenter::getInstance()->setApiURLOverride(server.apiBase());
  loadTestPlugins();
  setUpQueue();
  ASSERT_TRUE(app->pumpUntil([&] { return storedRetries("r1") == 4; }));
  ASSERT_TRUE(settle());
  bounceNetwork();
  // The fifth failure drops r1; that failure still ends the pass, so r2 goes in the next one.
  ASSERT_TRUE(app->pumpUntil([&] { return storedIds() == std::vector<std::string>{"r2"}; }));
  ASSERT_TRUE(settle());
  EXPECT_EQ(server.requestCount("role"), 0u);
  bounceNetwork();
  ASSERT_TRUE(app->pumpUntil([&] { return storedIds().empty(); }));
  EXPECT_EQ(server.requestCount("init"), 5u);
  EXPECT_EQ(server.requestCount("role"), 1u);
  EXPECT_TRUE(defaults()->objectForKey(kSRequestCacheDefaultsKey).isNil());
}

TEST_F(RetryQueueTest, FailedStatisticsWaitInMemoryAndReplayWhenTheNetworkReturns) {
  net().setOffline(true);
  setUpQueue();
  EXPECT_FALSE(manager()->networkIsConnected());

  // As the platform plugin's statistics do: a failed request goes to the temporary queue.
  int failures = 0;
  std::vector<std::pair<SRequestRef, long>> answered;
  auto failure = [&](const SRequestRef& request, const SErrorRef&) {
    ++failures;
    SRequestCacheManager::getInstance()->addTempRequest(request);
  };
  auto success = [&](const SRequestRef& request, const ns::Value& answer) {
    answered.emplace_back(request, SHttpEntityBase(answer).code());
  };
  auto original = SHttpUtils::requestWithPath("role", ns::Dictionary{{"level", "3"}, {"isnew", "1"}}, success, failure);
  ASSERT_TRUE(app->pumpUntil([&] { return failures == 1; }));
  ASSERT_EQ(manager()->tempRequestCaches().size(), 1u);
  EXPECT_EQ(server.requestCount(), 0u);

  net().setOffline(false);
  ASSERT_TRUE(app->pumpUntil([&] { return answered.size() == 1; }));
  ASSERT_TRUE(settle());
  EXPECT_NE(answered[0].first, original);  // a new request, answering to the same callbacks
  EXPECT_EQ(answered[0].second, 0);
  EXPECT_TRUE(manager()->tempRequestCaches().empty());
  auto sent = server.requests("role");
  ASSERT_EQ(sent.size(), 1u);
  // The parameters as first built, public ones and timestamp included, and nothing added.
  EXPECT_TRUE(sent[0].params().isEqual(*original->params())) << ns::Value(sent[0].params()).description();
}

TEST_F(RetryQueueTest, AReplayThatFailsWaitsForTheNextReachableChange) {
  server.setAnswer("role", GameServiceAnswer::hangUp());
  net().setOffline(true);
  setUpQueue();
  int failures = 0, successes = 0;
  auto failure = [&](const SRequestRef& request, const SErrorRef&) {
    ++failures;
    SRequestCacheManager::getInstance()->addTempRequest(request);
  };
  auto success = [&](const SRequestRef&, const ns::Value&) { ++successes; };
  SHttpUtils::requestWithPath("role", ns::Dictionary{{"level", "3"}}, success, failure);
  ASSERT_TRUE(app->pumpUntil([&] { return failures == 1; }));

  net().setOffline(false);
  ASSERT_TRUE(app->pumpUntil([&] { return failures == 2; }));
  ASSERT_TRUE(settle());
  for (int i = 0; i < 20; ++i) app->pump();  // nothing more happens by itself
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(server.requestCount("role"), 1u);
  EXPECT_EQ(manager()->tempRequestCaches().size(), 1u);

  server.setAnswer("role", GameServiceAnswer::envelope(0));
  bounceNetwork();
  // The server logs the request before it answers: the replay's outcome is what ends the wait.
  ASSERT_TRUE(app->pumpUntil([&] { return successes == 1 && !manager()->isReplaying(); }));
  EXPECT_EQ(server.requestCount("role"), 2u);
  EXPECT_TRUE(manager()->tempRequestCaches().empty());
  EXPECT_EQ(failures, 2);
}

TEST_F(RetryQueueTest, TheReplayUnderWayEndsWithTheManager) {
  GameServiceAnswer held = GameServiceAnswer::envelope(0);
  held.delay = 600;  // until the server stops
  server.setAnswer("role", held);
  net().setOffline(true);
  setUpQueue();
  // Counted where they outlive the manager, which is what is under test.
  auto heard = std::make_shared<int>(0);
  manager()->addTempRequest(std::make_shared<SRequest>(
      SHttpMethodPost, server.urlFor("role", "demo", "dadodev"), ns::Dictionary{{"event", "t"}},
      [heard](const SRequestRef&, const ns::Value&) { ++*heard; }, [heard](const SRequestRef&, const SErrorRef&) { ++*heard; }));
  net().setOffline(false);
  ASSERT_TRUE(app->pumpUntil([&] { return server.requestCount("role") == 1; }));
  SRequestRef replay = manager()->replayUnderWay();
  ASSERT_TRUE(replay && replay->isRunning());

  SRequestCacheManager::resetForTesting();
  server.stop();  // the held answer ends in a hang-up, which a replay still running would hear
  ASSERT_TRUE(app->pumpUntil([&] { return !replay->isRunning(); }));
  app->pump();
  EXPECT_EQ(*heard, 0);
}

TEST_F(RetryQueueTest, OnePassAtATimeWhateverAsksForIt) {
  storeRecords({record("r1", "init"), record("r2", "role"), record("r3", "order")});
  GameServiceAnswer slow = GameServiceAnswer::envelope(0);
  slow.delay = 0.2;
  server.queueAnswer("init", slow);
  net().setOffline(true);
  manager()->setup();
  // Both monitors see the network come back while the probe host's first report is on its way.
  net().setOffline(false);
  ASSERT_TRUE(app->pumpUntil([&] { return server.requestCount("init") == 1; }));
  EXPECT_TRUE(manager()->isReplaying());
  manager()->resendAllRequest();
  manager()->resendAllCacheRequest();
  manager()->resendAllTempRequest();
  ASSERT_TRUE(app->pumpUntil([&] { return storedIds().empty() && !manager()->isReplaying(); }));
  ASSERT_TRUE(app->pumpUntil([&] { return !manager()->hostReachability()->isNotifying(); }));
  ASSERT_TRUE(settle());
  EXPECT_EQ(sentEvents(), (std::vector<std::string>{"r1", "r2", "r3"}));
}

TEST_F(RetryQueueTest, QueueOperations) {
  auto m = manager();
  auto make = [&](const std::string& id, const std::string& event) {
    auto request = std::make_shared<SRequest>(SHttpMethodPost, server.urlFor("init", "demo", "dadodev"),
                                              ns::Dictionary{{"event", event}}, nullptr, nullptr);
    return SRequestCache::requestWithIdentifier(id, *request);
  };
  m->addRequestCache(make("a", "1"));
  m->addRequestCache(make("b", "2"));
  m->addRequestCache(make("a", "3"));  // replaces the first "a" and goes last
  EXPECT_EQ(storedIds(), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(m->requestCaches().back()->requested());
  auto stored = defaults()->arrayForKey(kSRequestCacheDefaultsKey);
  EXPECT_TRUE(stored->at(1).isEqual(ns::Dictionary{{"reqId", "a"},
                                                   {"url", server.urlFor("init", "demo", "dadodev")},
                                                   {"params", ns::Dictionary{{"event", "3"}}},
                                                   {"httpMode", 1},
                                                   {"retryCount", 0}}));

  // Records that cannot be written are refused; malformed stored entries are skipped.
  auto nameless = make("", "x");
  m->addRequestCache(nameless);
  m->addRequestCache(nullptr);
  EXPECT_EQ(m->requestCaches().size(), 2u);
  ns::Array withJunk = stored->mutableCopy();
  withJunk.addObject("junk");
  withJunk.addObject(ns::Dictionary{{"reqId", "c"}});
  defaults()->setObject(withJunk, kSRequestCacheDefaultsKey);
  m->reloadRequestCaches();
  EXPECT_EQ(m->requestCaches().size(), 2u);
  EXPECT_FALSE(m->requestCaches()[0]->requested());

  m->removeRequestCacheByIdentifier(std::nullopt);
  m->removeRequestCacheByIdentifier("zzz");  // persists all the same
  EXPECT_EQ(storedIds(), (std::vector<std::string>{"b", "a"}));
  m->removeRequestCache(m->requestCaches()[0]);
  EXPECT_EQ(storedIds(), std::vector<std::string>{"a"});
  m->clear();
  EXPECT_TRUE(storedIds().empty());
  EXPECT_EQ(m->requestCaches().size(), 1u);  // the queue in memory stays
  m->removeRequestCacheByIdentifier("a");
  EXPECT_TRUE(defaults()->objectForKey(kSRequestCacheDefaultsKey).isNil());

  // The temporary queue: the same object queued again loses its callbacks and goes last.
  int called = 0;
  auto t1 = std::make_shared<SRequest>(SHttpMethodPost, "https://x.example/", std::nullopt,
                                       [&](const SRequestRef&, const ns::Value&) { ++called; }, nullptr);
  auto t2 = std::make_shared<SRequest>();
  m->addTempRequest(t1);
  m->addTempRequest(t2);
  m->addTempRequest(t1);
  m->addTempRequest(nullptr);
  EXPECT_EQ(m->tempRequestCaches(), (std::vector<SRequestRef>{t2, t1}));
  EXPECT_FALSE(t1->success());
  m->removeTempRequest(t2);
  EXPECT_EQ(m->tempRequestCaches(), std::vector<SRequestRef>{t1});
}

// A parameter the preferences file could not hold where the queue keeps it (the queue, the record
// and its parameters deep in the user default) is left out of the stored record, never raised,
// with one log line naming it and the queue's key; the record's other parameters are stored, and a
// change of another key afterwards survives a relaunch. Judged where it stood alone, each was taken
// and failed every later save.
TEST_F(RetryQueueTest, AParameterTheFileCouldNotHoldWhereTheQueueKeepsItIsLeftOut) {
  auto nestedArrays = [](int levels) {
    ns::Value v(ns::Array(std::vector<ns::Value>{}, false));
    for (int i = 1; i < levels; ++i) v = ns::Value(ns::Array(std::vector<ns::Value>{v}, false));
    return v;
  };
  // The file's dictionary, the queue, the record and its parameters hold the parameter.
  const int place = 4;
  struct Row {
    const char* name;
    ns::Value value;
  };
  const Row rows[] = {
      {"arrays nested one past the limit at the parameter's place", nestedArrays(ns::plist::kMaxDepth - place + 1)},
      {"a text longer than the file's text", std::string(ns::kPropertyListMaxBytes + 1, 'p')},
  };
  int round = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = "r" + std::to_string(++round);
    auto request = std::make_shared<SRequest>(SHttpMethodPost, server.urlFor("init", "demo", "dadodev"),
                                              ns::Dictionary{{"event", id}, {"payload", row.value}}, nullptr, nullptr);
    ns::LogCapture log;
    EXPECT_NO_THROW(manager()->addRequestCache(SRequestCache::requestWithIdentifier(id, *request)));
    std::size_t naming = 0;
    for (const auto& line : log.lines())
      naming += line.find(kSRequestCacheDefaultsKey) != std::string::npos && line.find("payload") != std::string::npos;
    EXPECT_EQ(naming, 1u);

    const std::string changed = "after " + id;
    defaults()->setObject(changed, "changed");
    SRequestCacheManager::resetForTesting();
    app->relaunch();
    EXPECT_EQ(defaults()->stringForKey("changed"), changed);
    auto stored = defaults()->arrayForKey(kSRequestCacheDefaultsKey);
    EXPECT_TRUE(stored && stored->at(stored->count() - 1)["params"].isEqual(ns::Dictionary{{"event", id}}))
        << "the record is not stored without the parameter";
    EXPECT_FALSE(log.contains("UserDefaults: cannot write"));
  }
}

TEST(SReachabilityTest, StatusFromFlagsAndItsLogLine) {
  using namespace sc;
  struct Case {
    ReachabilityFlags flags;
    SNetworkStatus status;
    const char* line;
  };
  std::vector<Case> cases = {
      {0, SNotReachable, "Reachability Flag Status: -- ------- networkStatusForFlags\\n"},
      {kSCNetworkReachabilityFlagsReachable, SReachableViaWiFi, "Reachability Flag Status: -R ------- networkStatusForFlags\\n"},
      {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN | kSCNetworkReachabilityFlagsTransientConnection,
       SReachableViaWWAN, "Reachability Flag Status: WR t------ networkStatusForFlags\\n"},
      {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress | kSCNetworkReachabilityFlagsIsDirect,
       SReachableViaWiFi, "Reachability Flag Status: -R -----ld networkStatusForFlags\\n"},
      {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired |
           kSCNetworkReachabilityFlagsConnectionOnTraffic,
       SReachableViaWiFi, "Reachability Flag Status: -R -cC---- networkStatusForFlags\\n"},
      {kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired |
           kSCNetworkReachabilityFlagsConnectionOnDemand | kSCNetworkReachabilityFlagsInterventionRequired,
       SNotReachable, "Reachability Flag Status: -R -c-iD-- networkStatusForFlags\\n"},
  };
  for (const auto& c : cases) {
    ns::LogCapture log;
    EXPECT_EQ(SReachability::networkStatusForFlags(c.flags), c.status) << c.line;
    // (the line's own end is written as an escape, as the log writes every control character)
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
  }
  EXPECT_TRUE(SReachability::reachabilityForInternetConnection());
  EXPECT_FALSE(SReachability::reachabilityWithHostName(""));
}

TEST_F(RetryQueueTest, APassWithoutAPlatformPluginLeavesEverythingQueued) {
  storeRecords({record("r1", "init")});
  SPluginManager::getInstance()->unLoadAllPlugins();
  int called = 0;
  manager()->addTempRequest(std::make_shared<SRequest>(SHttpMethodPost, server.urlFor("role", "demo", "dadodev"),
                                                       ns::Dictionary{{"event", "t"}},
                                                       [&](const SRequestRef&, const ns::Value&) { ++called; }, nullptr));
  ns::LogCapture log;
  setUpQueue();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(log.contains("SPluginPlatform instance is nil"));
  EXPECT_EQ(server.requestCount(), 0u);
  ASSERT_EQ(manager()->tempRequestCaches().size(), 1u);
  EXPECT_EQ(storedIds(), std::vector<std::string>{"r1"});

  loadTestPlugins();
  bounceNetwork();
  ASSERT_TRUE(app->pumpUntil([&] { return called == 1 && storedIds().empty(); }));
}
