// Each transfer is handed a bounded share of its body in one pass of the loading thread, so that
// small answers that inflate hugely cannot hold the thread from its other transfers; what is held
// back comes in the next pass, whole and in order, and a transfer held back is not idle. Bodies in
// the content codings the engine undoes itself arrive decoded, and damaged ones fail with -1016.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/URLTransfer.h"
#include "support/platform/Compression.h"
#include "support/platform/HangGuard.h"

namespace {

using nettest::manualClock;
using nettest::NetTest;
using nettest::requestFor;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackServer;

constexpr std::size_t kInflated = 16u << 20;
// What one pass may hand on: the share, and the piece that straddles it.
constexpr std::int64_t kMostInOnePass = ns::URLTransfer::kBodyShareOfAPass + (16 << 10);

// Runs of 4 KB of one byte value, each run the next value: a few KB of gzip per 16 MB, and a
// lost, doubled or misplaced piece shows.
ns::Bytes patterned(std::size_t length) {
  ns::Bytes out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(i >> 12);
  return out;
}

// Collects what a transfer hears (on the loading thread); `onData` sees the running total.
class Collector : public ns::URLTransferClient {
 public:
  std::function<void(ns::URLTransfer&, std::size_t total)> onData;
  // Called on the loading thread as the transfer finishes or fails.
  std::function<void()> onDone;
  std::atomic<bool> responded{false};
  std::atomic<bool> done{false};
  std::atomic<long> errorCode{0};
  std::atomic<std::size_t> received{0};

  ns::Bytes body() {
    std::lock_guard lock(mutex_);
    return data_;
  }
  void transferDidReceiveResponse(ns::URLTransfer&, const ns::URLResponseRef&) override { responded = true; }
  void transferDidReceiveData(ns::URLTransfer& t, ns::Bytes&& data) override {
    std::size_t total;
    {
      std::lock_guard lock(mutex_);
      data_.insert(data_.end(), data.begin(), data.end());
      total = data_.size();
    }
    received = total;
    if (onData) onData(t, total);
  }
  void transferDidFinish(ns::URLTransfer&) override { ended(); }
  void transferDidFail(ns::URLTransfer&, const ns::ErrorRef& error) override {
    errorCode = error->code();
    ended();
  }

 private:
  void ended() {
    if (onDone) onDone();
    done = true;
  }
  std::mutex mutex_;
  ns::Bytes data_;
};

struct Load {
  std::shared_ptr<Collector> client = std::make_shared<Collector>();
  std::shared_ptr<ns::URLTransfer> transfer;
};

class BodyShare : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    server.on("GET", "/inflating", [](const LoopbackRequest&, LoopbackResponse& r) {
      r.setBody(patterned(kInflated), "application/octet-stream");
      r.gzip = true;
    });
    server.on("GET", "/small", LoopbackServer::text("small"));
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    // Nothing started here outlives the test (their clients may point into it).
    for (auto& transfer : started) transfer->cancel();
    NetTest::TearDown();
  }
  Load startLoad(const ns::URLRequestRef& request, std::function<void(ns::URLTransfer&, std::size_t)> onData = nullptr) {
    Load load;
    load.client->onData = std::move(onData);
    load.transfer = ns::URLTransfer::create(request, load.client);
    load.transfer->start();
    started.push_back(load.transfer);
    return load;
  }
  // Runs a load through the loading thread: every command posted before it has been taken.
  bool loadingThreadCaughtUp() {
    auto marker = startLoad(requestFor("data:,x"));
    return pumpUntil([&] { return marker.client->done.load(); });
  }

  LoopbackServer server;
  std::vector<std::shared_ptr<ns::URLTransfer>> started;
};

TEST_F(BodyShare, InflatingBodiesAreHandedOnAShareAPassWholeAndInOrder) {
  // The app's own request, started once the others are on the wire, finishes while they are still
  // being decoded: what they cost, in bytes or in work, waits behind it.
  const ns::Bytes plain = patterned(kInflated);
  const ns::Bytes stackedPlain = patterned(64 << 10);
  // About 3.5 MB of empty dynamic-Huffman blocks (a quarter of a second of inflating) in 9 KB.
  const ns::Bytes stacked = testing::compressedBytes(testing::deflateAfterEmptyDynamicBlocks(stackedPlain, 300000));
  server.on("GET", "/stacked", [&stacked](const LoopbackRequest&, LoopbackResponse& r) {
    r.setBody(stacked, "application/octet-stream");
    r.setHeader("Content-Encoding", "deflate, gzip");
  });
  struct Case {
    const char* name;
    int count;
    bool pageLoads;
    std::string path;
    const ns::Bytes* expected;
    int mostDoneBefore;  // of the loads, when the app's request finishes
  } cases[] = {
      // Its server may answer it only after it has sent some of theirs: one at least is still
      // inflating a share a pass when it is through.
      {"the app's own bodies that inflate to 16 MB", 4, false, "/inflating", &plain, 3},
      // Bodies that cost more to decode than their size says wait for it, all of them.
      {"a page's full count of stacked codings around empty blocks", 12, true, "/stacked", &stackedPlain, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Load> loads;
    for (int i = 0; i < c.count; ++i) {
      auto request = requestFor(server.url(c.path + "?n=" + std::to_string(i)));
      request->setPageLoad(c.pageLoads);
      loads.push_back(startLoad(request));
    }
    ASSERT_TRUE(pumpUntil([&] { return loads.front().client->responded.load(); }));
    auto loadsDone = [&loads] {
      int n = 0;
      for (auto& load : loads) n += load.client->done ? 1 : 0;
      return n;
    };
    auto doneWhenSmallEnded = std::make_shared<std::atomic<int>>(-1);
    Load small;
    small.client->onDone = [doneWhenSmallEnded, loadsDone] { *doneWhenSmallEnded = loadsDone(); };
    small.transfer = ns::URLTransfer::create(requestFor(server.url("/small")), small.client);
    started.push_back(small.transfer);
    small.transfer->start();
    ASSERT_TRUE(pumpUntil([&] { return loadsDone() == c.count && small.client->done; }, testing::kHangGuard));
    EXPECT_EQ(small.client->errorCode.load(), 0);
    EXPECT_EQ(nettest::text(small.client->body()), "small");
    EXPECT_GE(doneWhenSmallEnded->load(), 0);
    EXPECT_LE(doneWhenSmallEnded->load(), c.mostDoneBefore) << "loads being decoded finished before the app's own request";
    for (auto& load : loads) {
      EXPECT_EQ(load.client->errorCode.load(), 0);
      EXPECT_TRUE(load.client->body() == *c.expected) << "a body came lost, doubled or out of order";
      EXPECT_GT(load.transfer->largestReceivedInOnePass(), 0);
      EXPECT_LE(load.transfer->largestReceivedInOnePass(), kMostInOnePass);
    }
  }
}

TEST_F(BodyShare, ManyTransfersWithCostlyBodiesDoNotHoldBackARequestPastItsTimeOut) {
  // Pictures a server names, a dozen of them, whose bodies give a byte out for each 60 KB of
  // decoding work (the costliest there is: empty dynamic-Huffman blocks, under a second coding),
  // and beside them a small coded answer the app waits for with a 10 s time-out. The manual clock
  // stands for the time decoding takes: each byte the pictures give out moves it 10 ms, about
  // what its work takes. However many there are, one pass's work is bounded for them all, and
  // the small answer is served within a pass or two of its arrival.
  const ns::Bytes pictureBytes = patterned(480);
  const ns::Bytes picture = testing::compressedBytes(testing::deflateWithEmptyDynamicBlocksBefore(pictureBytes, 5000));
  LoopbackServer pictures[3];
  for (auto& s : pictures) {
    s.on("GET", "/picture", [&picture](const LoopbackRequest&, LoopbackResponse& r) {
      r.setBody(picture, "image/png");
      r.setHeader("Content-Encoding", "deflate, gzip");
    });
    ASSERT_TRUE(s.start());
  }
  server.on("GET", "/login", [](const LoopbackRequest&, LoopbackResponse& r) {
    r.setBody(nettest::bytes("{\"code\":0}"), "application/json");
    r.gzip = true;
  });
  struct Case {
    const char* name;
    bool pageLoads;
  } cases[] = {
      {"the app's own transfers", false},
      {"a page's loads", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Load> loads;
    for (int i = 0; i < 12; ++i) {
      auto request = requestFor(pictures[i % 3].url("/picture?n=" + std::to_string(i)));
      request->setPageLoad(c.pageLoads);
      loads.push_back(startLoad(request, [before = std::size_t{0}](ns::URLTransfer&, std::size_t total) mutable {
        manualClock()->advance(0.01 * static_cast<double>(total - before));
        before = total;
      }));
    }
    // Each on the wire (four to a host, as many as a page's loads may have) and decoding.
    ASSERT_TRUE(pumpUntil([&] {
      for (auto& load : loads)
        if (load.client->received == 0) return false;
      return true;
    }, testing::kHangGuard));
    auto login = requestFor(server.url("/login"));
    login->setTimeoutInterval(10);
    auto small = startLoad(login);
    ASSERT_TRUE(pumpUntil([&] { return small.client->done.load(); }, testing::kHangGuard));
    EXPECT_EQ(small.client->errorCode.load(), 0) << "the request timed out behind the others' decoding";
    EXPECT_EQ(nettest::text(small.client->body()), "{\"code\":0}");
    for (auto& load : loads) {
      EXPECT_FALSE(load.client->done.load()) << "a picture was through before the small request";
      load.transfer->cancel();
    }
  }
}

TEST_F(BodyShare, ATransferHeldBackAtItsShareDoesNotTimeOut) {
  // Each megabyte handed on moves the clock 2 s, past the 3 s time-out within two: only the
  // engine holds the rest back (the whole body came in one piece of gzip), and that is no
  // silence of the server's.
  auto request = requestFor(server.url("/inflating"));
  request->setTimeoutInterval(3);
  std::size_t lastMegabyte = 0;
  auto load = startLoad(request, [&lastMegabyte](ns::URLTransfer&, std::size_t total) {
    if (total / (1 << 20) == lastMegabyte) return;
    lastMegabyte = total / (1 << 20);
    manualClock()->advance(2);
  });
  ASSERT_TRUE(pumpUntil([&] { return load.client->done.load(); }, 60));
  EXPECT_EQ(load.client->errorCode.load(), 0);
  EXPECT_EQ(load.client->received.load(), kInflated);
}

TEST_F(BodyShare, ASuspendedTransferHandsOnNothingHeldBackUntilLetGo) {
  std::atomic<bool> suspendedOnce{false};
  auto load = startLoad(requestFor(server.url("/inflating")), [&suspendedOnce](ns::URLTransfer& t, std::size_t) {
    if (!suspendedOnce.exchange(true)) t.setSuspended(true);
  });
  ASSERT_TRUE(pumpUntil([&] { return suspendedOnce.load(); }));
  ASSERT_TRUE(loadingThreadCaughtUp());
  std::size_t atHold = load.client->received;
  ASSERT_TRUE(loadingThreadCaughtUp());
  ASSERT_TRUE(loadingThreadCaughtUp());
  EXPECT_EQ(load.client->received.load(), atHold);
  EXPECT_LT(atHold, kInflated);
  load.transfer->setSuspended(false);
  ASSERT_TRUE(pumpUntil([&] { return load.client->done.load(); }, 60));
  EXPECT_EQ(load.client->errorCode.load(), 0);
  EXPECT_TRUE(load.client->body() == patterned(kInflated));
}

TEST_F(BodyShare, ContentCodingsAreUndoneAndDamagedOnesFail) {
  const ns::Bytes plain = patterned(300 << 10);
  const ns::Bytes gzip = testing::compressedBytes(plain), zlib = testing::compressedBytes(plain, 15);
  const ns::Bytes raw = testing::compressedBytes(plain, -15);
  ns::Bytes damaged = gzip;
  for (std::size_t i = 20; i < 60; ++i) damaged[i] ^= 0x5a;
  auto cut = [](const ns::Bytes& b, std::size_t length) { return ns::Bytes(b.begin(), b.begin() + length); };
  auto joined = [](ns::Bytes a, const ns::Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const ns::Bytes firstHalf(plain.begin(), plain.begin() + plain.size() / 2), secondHalf(plain.begin() + plain.size() / 2, plain.end());
  const ns::Bytes stacked = testing::compressedBytes(zlib);
  struct Case {
    const char* name;
    std::string encoding;
    ns::Bytes body;
    long code;  // 0: arrives as `plain`
  } cases[] = {
      {"gzip", "gzip", gzip, 0},
      {"x-gzip", "x-gzip", gzip, 0},
      {"deflate", "deflate", zlib, 0},
      {"raw deflate", "deflate", raw, 0},
      {"two codings", "deflate, gzip", stacked, 0},
      // 20 MB between the codings that decode to nothing: more than one pass may go through.
      {"two codings around empty blocks", "gzip, gzip",
       testing::compressedBytes(testing::gzipAfterEmptyBlocks(plain, 4u << 20)), 0},
      {"identity", "identity", plain, 0},
      {"two gzip members", "gzip", joined(testing::compressedBytes(firstHalf), testing::compressedBytes(secondHalf)), 0},
      {"bytes after the end that begin no member", "gzip", joined(gzip, ns::Bytes(5000, 'x')), 0},
      {"damaged gzip", "gzip", damaged, ns::NSURLErrorCannotDecodeContentData},
      {"unknown coding", "compress", gzip, ns::NSURLErrorCannotDecodeContentData},
      // 40 MB between the codings: past what one body may pass between them.
      {"two codings around too many empty blocks", "gzip, gzip",
       testing::compressedBytes(testing::gzipAfterEmptyBlocks(plain, 8u << 20)), ns::NSURLErrorCannotDecodeContentData},
      // Cut short, each with a Content-Length of what is sent.
      {"gzip cut in its stream", "gzip", cut(gzip, gzip.size() / 2), ns::NSURLErrorCannotDecodeContentData},
      {"gzip cut in its trailer", "gzip", cut(gzip, gzip.size() - 3), ns::NSURLErrorCannotDecodeContentData},
      {"deflate cut in its stream", "deflate", cut(zlib, zlib.size() / 2), ns::NSURLErrorCannotDecodeContentData},
      {"raw deflate cut in its stream", "deflate", cut(raw, raw.size() / 2), ns::NSURLErrorCannotDecodeContentData},
      {"two codings cut in the outer trailer", "deflate, gzip", cut(stacked, stacked.size() - 2),
       ns::NSURLErrorCannotDecodeContentData},
      {"second gzip member cut short", "gzip", joined(gzip, cut(gzip, gzip.size() / 2)),
       ns::NSURLErrorCannotDecodeContentData},
  };
  // A page's loads decode within the pass's page budget, the app's inline: both read alike.
  for (bool pageLoad : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (pageLoad ? ", a page's load" : ", the app's load"));
      server.on("GET", "/coded", [&c](const LoopbackRequest&, LoopbackResponse& r) {
        r.setBody(c.body, "application/octet-stream");
        r.setHeader("Content-Encoding", c.encoding);
      });
      auto request = requestFor(server.url("/coded"));
      request->setPageLoad(pageLoad);
      auto load = startLoad(request);
      ASSERT_TRUE(pumpUntil([&] { return load.client->done.load(); }));
      EXPECT_EQ(load.client->errorCode.load(), c.code);
      if (!c.code) {
        EXPECT_TRUE(load.client->body() == plain);
      }
    }
  }
}

TEST_F(BodyShare, AnAnswerReadAfterACancelStoresNoCookies) {
  // The cookie answer's head reaches the loading thread in the very pass in which the transfer
  // was cancelled, before the cancel itself does: the first load's head is read first in that
  // pass (its handle is older), and its client cancels the second load there and lets its
  // server send the head, waiting until the head is on the socket.
  // Shared with the server's threads and the loading thread, which may outlive a failed test.
  struct Steps {
    std::promise<void> firstHead, cookieHead;
    std::shared_future<void> firstGo = firstHead.get_future().share(), cookieGo = cookieHead.get_future().share();
    std::atomic<bool> cookieHeadSent{false};
  };
  auto steps = std::make_shared<Steps>();
  // However the test ends, the server's handlers are let go before the server stops.
  struct Release {
    std::shared_ptr<Steps> steps;
    ~Release() {
      for (auto* step : {&steps->firstHead, &steps->cookieHead}) {
        try {
          step->set_value();
        } catch (const std::future_error&) {
        }
      }
    }
  } release{steps};
  server.on("GET", "/first", [steps](const LoopbackRequest&, LoopbackResponse& r) {
    steps->firstGo.wait();
    r.setText("first");
  });
  server.on("GET", "/cookie", [steps](const LoopbackRequest&, LoopbackResponse& r) {
    steps->cookieGo.wait();
    r.addHeader("Set-Cookie", "late=1; Path=/");
    // The head goes out before the body's first piece is asked for.
    r.stream = [steps] {
      steps->cookieHeadSent = true;
      return ns::Bytes();
    };
  });
  auto jar = std::make_shared<ns::HTTPCookieStorage>();
  struct FirstClient : Collector {
    std::shared_ptr<ns::URLTransfer> other;
    std::shared_ptr<Steps> steps;
    void transferDidReceiveResponse(ns::URLTransfer&, const ns::URLResponseRef&) override {
      other->cancel();
      steps->cookieHead.set_value();
      while (!steps->cookieHeadSent.load()) std::this_thread::yield();
    }
  };
  auto firstClient = std::make_shared<FirstClient>();
  firstClient->steps = steps;
  auto first = ns::URLTransfer::create(requestFor(server.url("/first")), firstClient);
  started.push_back(first);
  first->start();
  ASSERT_TRUE(server.waitForRequests(1));
  auto cookieClient = std::make_shared<Collector>();
  auto cookie = ns::URLTransfer::create(requestFor(server.url("/cookie")), cookieClient);
  cookie->setCookieStorage(jar);
  firstClient->other = cookie;
  cookie->start();
  ASSERT_TRUE(server.waitForRequests(2));
  steps->firstHead.set_value();
  ASSERT_TRUE(pumpUntil([&] { return firstClient->done.load(); }));
  ASSERT_TRUE(loadingThreadCaughtUp());
  EXPECT_TRUE(jar->cookies().empty()) << "a cancelled transfer stored its answer's cookie";
  EXPECT_FALSE(cookieClient->done.load());
  EXPECT_EQ(cookieClient->received.load(), 0u);
}

}  // namespace
