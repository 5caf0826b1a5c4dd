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
#include "platform/net/TransferSlots.h"

using namespace nettest;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

namespace {

constexpr int kPerHost = ns::TransferSlots::kPerHost;
constexpr int kTotal = ns::TransferSlots::kTotal;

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

  std::shared_ptr<Recorder> load(const std::string& url, double timeout = 60) {
    auto request = requestFor(url);
    request->setTimeoutInterval(timeout);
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

}  // namespace
