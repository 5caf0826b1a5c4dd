// However many loads are started, few are on the wire: six toward one host, sixty-four in all.
// The others wait in the order they came, without a socket and without their time-out running,
// and loads toward another host still go through at once. Servers here take requests and answer
// only when the test lets them (or never).
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "platform/core/Log.h"
#include "platform/net/TransferSlots.h"
#include "support/platform/DrippingAnswer.h"

using namespace nettest;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

namespace {

constexpr int kPerHost = ns::TransferSlots::kPerHost;
constexpr int kTotal = ns::TransferSlots::kTotal;
constexpr int kPagePerHost = ns::TransferSlots::kPagePerHost;
constexpr int kPageTotal = ns::TransferSlots::kPageTotal;
constexpr int kPicturePerHost = ns::TransferSlots::kPicturePerHost;
constexpr int kWaitingPerHost = static_cast<int>(ns::TransferSlots::kWaitingPerHost);

// Holds each request's answer until the test lets one (or all) go.
class AnswerGate {
 public:
  LoopbackServer::Handler handler() {
    return [this](const LoopbackRequest&, LoopbackResponse& r) {
      std::unique_lock lock(mutex_);
      condition_.wait(lock, [this] { return open_ || tickets_ > 0; });
      if (!open_) --tickets_;
      r.setText("ok");
    };
  }
  void letOneGo() {
    std::lock_guard lock(mutex_);
    ++tickets_;
    condition_.notify_all();
  }
  void openAll() {
    std::lock_guard lock(mutex_);
    open_ = true;
    condition_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  int tickets_ = 0;
  bool open_ = false;
};

class TransferLimits : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(other.start());
    server.on("GET", "/held", gate.handler());
    server.on("GET", "/silent", [](const LoopbackRequest&, LoopbackResponse& r) { r.delay = 3600; });
    other.on("GET", "/ok", LoopbackServer::text("other"));
  }
  void TearDown() override {
    gate.openAll();
    for (auto& c : connections) c->cancel();
    server.stop();
    other.stop();
    NetTest::TearDown();
  }

  std::shared_ptr<Recorder> load(const std::string& url, double timeout = 60, bool page = false, bool picture = false) {
    auto request = requestFor(url);
    request->setTimeoutInterval(timeout);
    request->setPageLoad(page);
    request->setPictureLoad(picture);
    auto recorder = std::make_shared<Recorder>();
    connections.push_back(ns::URLConnection::connectionWithRequest(request, recorder));
    return recorder;
  }

  static std::vector<std::string> arrivalOrder(const LoopbackServer& s) {
    std::vector<std::string> order;
    for (const auto& r : s.requests()) order.push_back(r.queryValue("n"));
    return order;
  }

  AnswerGate gate;
  LoopbackServer server;
  LoopbackServer other;
  std::vector<std::shared_ptr<ns::URLConnection>> connections;
};

TEST_F(TransferLimits, AHostServesSixAtOnceTheRestInOrderAndOtherHostsAtOnce) {
  std::vector<std::shared_ptr<Recorder>> held;
  for (int n = 0; n < 20; ++n) held.push_back(load(server.url("/held?n=" + std::to_string(n))));
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() >= static_cast<std::size_t>(kPerHost); }));

  // Another host (here another port) is not held up, asynchronously or synchronously.
  auto elsewhere = load(other.url("/ok"));
  ASSERT_TRUE(pumpUntil([&] { return elsewhere->done(); }));
  EXPECT_TRUE(elsewhere->finished);
  ns::ErrorRef error;
  auto body = ns::URLConnection::sendSynchronousRequest(requestFor(other.url("/ok")), nullptr, &error);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(text(*body), "other");
  EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(kPerHost));
  EXPECT_EQ(server.connectionCount(), static_cast<std::size_t>(kPerHost));

  // A waiting load that is cancelled never goes out; the others go in the order they came, one
  // as each answer frees a slot (each arrives before the next slot is freed).
  connections[10]->cancel();
  for (int answered = 1; answered <= 13; ++answered) {
    gate.letOneGo();
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == static_cast<std::size_t>(kPerHost + answered); }));
  }
  gate.openAll();
  ASSERT_TRUE(pumpUntil([&] {
    for (int n = 0; n < 20; ++n)
      if (n != 10 && !held[n]->done()) return false;
    return true;
  }));
  // The first six went together; the others one by one, in order.
  auto order = arrivalOrder(server);
  ASSERT_EQ(order.size(), 19u);
  std::sort(order.begin(), order.begin() + kPerHost);
  EXPECT_EQ(order, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "11", "12", "13", "14",
                                             "15", "16", "17", "18", "19"}));
  EXPECT_FALSE(held[10]->done());
  EXPECT_FALSE(held[10]->response);
  EXPECT_EQ(server.requestCount(), 19u);
}

TEST_F(TransferLimits, TheProcessHasAtMostSixtyFourLoadsOnTheWire) {
  constexpr int kHosts = kTotal / kPerHost + 2;
  std::vector<std::unique_ptr<LoopbackServer>> hosts;
  for (int h = 0; h < kHosts; ++h) {
    hosts.push_back(std::make_unique<LoopbackServer>());
    ASSERT_TRUE(hosts.back()->start());
    hosts.back()->on("GET", "/silent", [](const LoopbackRequest&, LoopbackResponse& r) { r.delay = 3600; });
  }
  for (int n = 0; n < kPerHost + 1; ++n)
    for (auto& host : hosts) load(host->url("/silent?n=" + std::to_string(n)));
  auto arrived = [&] {
    std::size_t total = 0;
    for (auto& host : hosts) total += host->requestCount();
    return total;
  };
  ASSERT_TRUE(pumpUntil([&] { return arrived() >= static_cast<std::size_t>(kTotal); }));
  pumpUntil([] { return false; }, 0.3);
  EXPECT_EQ(arrived(), static_cast<std::size_t>(kTotal));
  for (auto& host : hosts) EXPECT_LE(host->requestCount(), static_cast<std::size_t>(kPerHost));
  for (auto& c : connections) c->cancel();
  connections.clear();
  for (auto& host : hosts) host->stop();
}

TEST_F(TransferLimits, AWaitingLoadsTimeOutCountsFromWhenItGoesOnTheWire) {
  std::vector<std::shared_ptr<Recorder>> loads;
  for (int n = 0; n < kPerHost + 4; ++n) loads.push_back(load(server.url("/silent?n=" + std::to_string(n)), 10));
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() >= static_cast<std::size_t>(kPerHost); }));
  auto timedOut = [&] {
    int count = 0;
    for (auto& r : loads) count += r->failed && r->error->code() == ns::NSURLErrorTimedOut ? 1 : 0;
    return count;
  };
  manualClock()->advance(11);
  ASSERT_TRUE(pumpUntil([&] { return timedOut() == kPerHost && server.requestCount() == loads.size(); }));
  // The four that waited went out when the first six ended, and their ten seconds start there.
  pumpUntil([&] { return timedOut() > kPerHost; }, 0.3);
  EXPECT_EQ(timedOut(), kPerHost);
  manualClock()->advance(11);
  ASSERT_TRUE(pumpUntil([&] { return timedOut() == static_cast<int>(loads.size()); }));
}

TEST_F(TransferLimits, PagesCannotTakeTheSlotsKeptForTheAppsOwnLoads) {
  // Pages leave loads hanging toward silent hosts, more than their share everywhere.
  constexpr int kHosts = kPageTotal / kPagePerHost + 1;
  std::vector<std::unique_ptr<LoopbackServer>> hosts;
  for (int h = 0; h < kHosts; ++h) {
    hosts.push_back(std::make_unique<LoopbackServer>());
    ASSERT_TRUE(hosts.back()->start());
    hosts.back()->on("GET", "/silent", [](const LoopbackRequest&, LoopbackResponse& r) { r.delay = 3600; });
  }
  for (int n = 0; n < kPerHost; ++n)
    for (auto& host : hosts) load(host->url("/silent?page=" + std::to_string(n)), 60, true);
  auto arrived = [&] {
    std::size_t total = 0;
    for (auto& host : hosts) total += host->requestCount();
    return total;
  };
  ASSERT_TRUE(pumpUntil([&] { return arrived() >= static_cast<std::size_t>(kPageTotal); }));
  pumpUntil([] { return false; }, 0.3);
  EXPECT_EQ(arrived(), static_cast<std::size_t>(kPageTotal));
  for (auto& host : hosts) EXPECT_LE(host->requestCount(), static_cast<std::size_t>(kPagePerHost));

  // The app's own loads still go on the wire at once: toward a host the pages fill, and elsewhere.
  auto busiest = std::max_element(hosts.begin(), hosts.end(), [](const auto& a, const auto& b) {
    return a->requestCount() < b->requestCount();
  });
  std::size_t before = (*busiest)->requestCount();
  load((*busiest)->url("/silent?app"));
  ASSERT_TRUE(pumpUntil([&] { return (*busiest)->requestCount() == before + 1; }));
  auto elsewhere = load(other.url("/ok"));
  ASSERT_TRUE(pumpUntil([&] { return elsewhere->done(); }));
  EXPECT_TRUE(elsewhere->finished);
  for (auto& c : connections) c->cancel();
  connections.clear();
  for (auto& host : hosts) host->stop();
}

TEST_F(TransferLimits, SlowLoadsOfOneClientOnAHostLeaveTheOthersASlot) {
  // Pictures and page loads that a server names on the app's own host come a byte at a time for
  // as long as they are read, twice as many as the host's slots. Each client's slots are its own:
  // a load of another client (the app's own request, a picture, a page's load) to that host still
  // goes on the wire in the pass it is asked for; the platform clock never moves meanwhile.
  testing::DrippingAnswer slow("image/png");
  server.on("GET", "/slow/*", slow.handler());
  server.on("GET", "/ok", LoopbackServer::text("ok"));
  enum class Probe { App, Picture, Page };
  struct Row {
    const char* name;
    int pictures;
    int pages;
    Probe probe;
  } rows[] = {
      {"pictures, then the app's request", 2 * kPerHost, 0, Probe::App},
      {"page loads, then the app's request", 0, 2 * kPerHost, Probe::App},
      {"pictures and page loads, then the app's request", 2 * kPerHost, 2 * kPerHost, Probe::App},
      {"page loads, then a picture", 0, 2 * kPerHost, Probe::Picture},
      {"pictures, then a page's load", 2 * kPerHost, 0, Probe::Page},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row's own path: loads of the row before that were cancelled while waiting may still arrive.
    const std::string path = "/slow/" + std::to_string(&row - rows);
    for (int n = 0; n < row.pictures; ++n) load(server.url(path + "?n=picture" + std::to_string(n)), 60, false, true);
    for (int n = 0; n < row.pages; ++n) load(server.url(path + "?n=page" + std::to_string(n)), 60, true, false);
    const std::size_t full = static_cast<std::size_t>(std::min(row.pictures, kPicturePerHost) + std::min(row.pages, kPagePerHost));
    auto onTheWire = [&] { return server.requestsFor(path).size(); };
    ASSERT_TRUE(pumpUntil([&] { return onTheWire() >= full; }));
    pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(onTheWire(), full);
    const double askedAt = manualClock()->now();
    auto probe = load(server.url("/ok"), 60, row.probe == Probe::Page, row.probe == Probe::Picture);
    ASSERT_TRUE(pumpUntil([&] { return probe->done(); }, testing::kHangGuard)) << "the load waits for a slot";
    EXPECT_TRUE(probe->finished);
    EXPECT_EQ(manualClock()->now(), askedAt);
    for (auto& c : connections) c->cancel();
    connections.clear();
  }
}

TEST_F(TransferLimits, AFreedSlotOfTheProcessGoesToTheAppThenAPictureThenAPage) {
  // App loads take every slot of the process: most hang on silent hosts, four on the gated one.
  constexpr int kHeld = 4;
  constexpr int kSilentHosts = (kTotal - kHeld) / kPerHost;
  static_assert(kSilentHosts * kPerHost + kHeld == kTotal);
  std::vector<std::unique_ptr<LoopbackServer>> hosts;
  for (int h = 0; h < kSilentHosts; ++h) {
    hosts.push_back(std::make_unique<LoopbackServer>());
    ASSERT_TRUE(hosts.back()->start());
    hosts.back()->on("GET", "/silent", [](const LoopbackRequest&, LoopbackResponse& r) { r.delay = 3600; });
    for (int n = 0; n < kPerHost; ++n) load(hosts.back()->url("/silent"));
  }
  for (int n = 0; n < kHeld; ++n) load(server.url("/held?n=held" + std::to_string(n)));
  auto arrived = [&] {
    std::size_t total = server.requestCount();
    for (auto& host : hosts) total += host->requestCount();
    return total;
  };
  ASSERT_TRUE(pumpUntil([&] { return arrived() >= static_cast<std::size_t>(kTotal); }));

  // A page's load, a picture and an app load to the gated host wait, in that order.
  auto page = load(server.url("/held?n=page"), 60, true);
  pumpUntil([] { return false; }, 0.2);
  auto picture = load(server.url("/held?n=picture"), 60, false, true);
  pumpUntil([] { return false; }, 0.2);
  auto app = load(server.url("/held?n=app"));
  pumpUntil([] { return false; }, 0.2);
  EXPECT_EQ(arrived(), static_cast<std::size_t>(kTotal));

  // Each slot freed goes to the app, then the picture, then the page.
  for (const char* next : {"app", "picture", "page"}) {
    const std::size_t before = server.requestCount();
    gate.letOneGo();
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == before + 1; })) << next;
    EXPECT_EQ(arrivalOrder(server).back(), next);
  }
  gate.openAll();
  ASSERT_TRUE(pumpUntil([&] { return page->done() && picture->done() && app->done(); }));
  for (auto& c : connections) c->cancel();
  connections.clear();
  for (auto& host : hosts) host->stop();
}

TEST_F(TransferLimits, AHostsWaitingLineIsBoundedAndTheNewestAreRefused) {
  ns::LogCapture log;
  struct Row {
    const char* name;
    bool page;
    bool picture;
  } rows[] = {{"app loads", false, false}, {"page loads", true, false}, {"pictures", false, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LoopbackServer silent;
    ASSERT_TRUE(silent.start());
    silent.on("GET", "/silent", [](const LoopbackRequest&, LoopbackResponse& r) { r.delay = 3600; });
    log.clear();
    const int onWire = row.page ? kPagePerHost : row.picture ? kPicturePerHost : kPerHost;
    constexpr int kBeyond = 40;
    std::vector<std::shared_ptr<Recorder>> loads;
    for (int n = 0; n < onWire + kWaitingPerHost + kBeyond; ++n)
      loads.push_back(load(silent.url("/silent?n=" + std::to_string(n)), 60, row.page, row.picture));
    auto refused = [&] {
      int count = 0;
      for (auto& r : loads) count += r->failed ? 1 : 0;
      return count;
    };
    ASSERT_TRUE(pumpUntil([&] { return refused() >= kBeyond; }));
    pumpUntil([] { return false; }, 0.3);
    // Exactly the newest went, each with an error that names the limit; the others still wait.
    EXPECT_EQ(refused(), kBeyond);
    for (int n = 0; n < static_cast<int>(loads.size()); ++n) {
      bool newest = n >= onWire + kWaitingPerHost;
      ASSERT_EQ(loads[n]->failed, newest) << n;
      if (!newest) continue;
      EXPECT_EQ(loads[n]->error->code(), ns::NSURLErrorCannotConnectToHost);
      EXPECT_NE(loads[n]->error->localizedDescription().find("at most 256 may wait for one host"), std::string::npos)
          << loads[n]->error->localizedDescription();
    }
    // The log has the first refusal and then the count as it doubles, not a line a refusal.
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
      if (line.find("URLLoading:") != std::string::npos && line.find("refused") != std::string::npos)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u) << testing::PrintToString(lines);  // 1, 2, 4, 8, 16, 32
    EXPECT_NE(lines[0].find("256 loads already wait for that host"), std::string::npos) << lines[0];
    EXPECT_NE(lines[5].find("32 loads toward"), std::string::npos) << lines[5];
    for (auto& c : connections) c->cancel();
    connections.clear();
    silent.stop();
  }
}

}  // namespace
