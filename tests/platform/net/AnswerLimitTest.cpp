// A request's answer-size limit and its refusal of https-to-http redirects, against loopback
// servers that send answers no client could hold.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include "NetTestSupport.h"
#include "platform/net/URLTransfer.h"
#include "support/platform/Compression.h"
#include "support/platform/HangGuard.h"
#include "support/platform/HostileAnswers.h"
#include "support/platform/PlainHttpLanding.h"

namespace {

using nettest::NetTest;
using nettest::requestFor;
using testing::HostileAnswer;

constexpr std::int64_t kLimit = 4 << 20;

class AnswerLimit : public NetTest {};

ns::Bytes load(const ns::URLRequestRef& request, ns::ErrorRef* error) {
  return ns::URLConnection::sendSynchronousRequest(request, nullptr, error).value_or(ns::Bytes());
}

TEST_F(AnswerLimit, HostileAnswersFailAtTheLimitWithBoundedMemory) {
  testing::LoopbackServer server;
  for (auto kind : testing::kHostileAnswers)
    server.on("GET", "/" + std::to_string(static_cast<int>(kind)), testing::hostileAnswer(kind));
  ASSERT_TRUE(server.start());
  for (auto kind : testing::kHostileAnswers) {
    SCOPED_TRACE(testing::hostileAnswerName(kind));
    testing::PeakMemoryGrowth memory;
    if (!memory.available()) GTEST_SKIP() << "the kernel cannot reset the peak resident size (/proc/self/clear_refs)";
    auto request = requestFor(server.url("/" + std::to_string(static_cast<int>(kind))));
    request->setMaximumAnswerLength(kLimit);
    ns::ErrorRef error;
    EXPECT_TRUE(load(request, &error).empty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ns::NSURLErrorDataLengthExceedsMaximum);
    EXPECT_LT(memory.bytes(), testing::kHostileAnswerMemoryBudget);
  }
}

TEST_F(AnswerLimit, TheLimitCountsDecodedBytes) {
  testing::LoopbackServer server;
  auto body = [](std::int64_t n, bool gzip) {
    return [n, gzip](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.setBody(ns::Bytes(static_cast<std::size_t>(n), 'a'), "text/plain");
      r.gzip = gzip;
    };
  };
  server.on("GET", "/at", body(kLimit, false));
  server.on("GET", "/over", body(kLimit + 1, false));
  server.on("GET", "/gzip-at", body(kLimit, true));
  server.on("GET", "/gzip-over", body(kLimit + 1, true));
  ASSERT_TRUE(server.start());
  struct Case {
    const char* path;
    std::int64_t limit;
    long code;  // 0: loads
  } cases[] = {
      {"/at", kLimit, 0},
      {"/over", kLimit, ns::NSURLErrorDataLengthExceedsMaximum},
      {"/gzip-at", kLimit, 0},  // a few KB on the wire, the limit's length inflated
      {"/gzip-over", kLimit, ns::NSURLErrorDataLengthExceedsMaximum},
      {"/over", 0, 0},  // none named: the loader's default, which is larger
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
    auto request = requestFor(server.url(c.path));
    request->setMaximumAnswerLength(c.limit);
    ns::ErrorRef error;
    ns::Bytes data = load(request, &error);
    if (c.code) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code(), c.code);
    } else {
      EXPECT_FALSE(error);
      EXPECT_EQ(static_cast<std::int64_t>(data.size()), c.limit ? c.limit : kLimit + 1);
    }
  }
}

// Cancels its transfer at the first body chunk, on the loading thread, as a page that navigates
// away does; counts anything it hears after that.
class CancelAtFirstChunk : public ns::URLTransferClient {
 public:
  struct Heard {
    std::atomic<std::int64_t> firstChunk{-1};
    std::atomic<int> afterCancel{0};
  };
  explicit CancelAtFirstChunk(std::shared_ptr<Heard> heard) : heard_(std::move(heard)) {}
  void transferDidReceiveResponse(ns::URLTransfer& t, const ns::URLResponseRef&) override { cancelled(t); }
  void transferDidReceiveData(ns::URLTransfer& t, ns::Bytes&& data) override {
    if (cancelled(t)) return;
    t.cancel();
    heard_->firstChunk = static_cast<std::int64_t>(data.size());
  }
  void transferDidFinish(ns::URLTransfer& t) override { cancelled(t); }
  void transferDidFail(ns::URLTransfer& t, const ns::ErrorRef&) override { cancelled(t); }

 private:
  bool cancelled(const ns::URLTransfer& t) {
    if (t.isCancelled()) ++heard_->afterCancel;
    return t.isCancelled();
  }
  std::shared_ptr<Heard> heard_;
};

class Finished : public ns::URLTransferClient {
 public:
  std::atomic<bool> done{false};
  void transferDidReceiveResponse(ns::URLTransfer&, const ns::URLResponseRef&) override {}
  void transferDidReceiveData(ns::URLTransfer&, ns::Bytes&&) override {}
  void transferDidFinish(ns::URLTransfer&) override { done = true; }
  void transferDidFail(ns::URLTransfer&, const ns::ErrorRef&) override { done = true; }
};

TEST_F(AnswerLimit, ACancelledTransferInflatesNoFurther) {
  // About 4 KB of gzip, sent at once, that inflate to 4 MiB: curl has it in hand when the first
  // chunk cancels the transfer.
  constexpr std::size_t kInflated = 4u << 20;
  constexpr std::int64_t kCurlPiece = 16 << 10;  // curl hands decoded bytes over in pieces of at most this
  testing::LoopbackServer server;
  server.on("GET", "/bomb", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.setBody(ns::Bytes(kInflated, 0), "application/octet-stream");
    r.gzip = true;
  });
  ASSERT_TRUE(server.start());
  // More rounds than a host has slots: a slot a cancelled transfer kept would hold the last back.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto heard = std::make_shared<CancelAtFirstChunk::Heard>();
    auto client = std::make_shared<CancelAtFirstChunk>(heard);
    std::weak_ptr<CancelAtFirstChunk> held = client;
    auto transfer = ns::URLTransfer::create(requestFor(server.url("/bomb")), std::move(client));
    transfer->start();
    ASSERT_TRUE(pumpUntil([&] { return heard->firstChunk >= 0; }));
    // The loading thread takes commands in order: once a load started now has finished, the
    // cancel (sent before it) has taken the bomb off the wire.
    auto marker = std::make_shared<Finished>();
    ns::URLTransfer::create(requestFor("data:,x"), marker)->start();
    ASSERT_TRUE(pumpUntil([&] { return marker->done.load(); }));
    // At most the one piece curl offered after the cancel, not the rest of what it had in hand.
    EXPECT_GT(heard->firstChunk.load(), 0);
    EXPECT_LE(transfer->countOfBytesReceived(), heard->firstChunk + kCurlPiece);
    EXPECT_EQ(heard->afterCancel.load(), 0);
    EXPECT_TRUE(held.expired()) << "the cancelled transfer still holds its client";
  }
}

using Outcome = nettest::TransferOutcome;

TEST_F(AnswerLimit, TheLimitCountsTheBytesReadFromTheWire) {
  // Coded bodies whose bytes never end while their decoded form stays small; chunked, so nothing
  // announces a length. Each ends at the end of its coding, or at the limit counted on the wire.
  const ns::Bytes hello = testing::compressedBytes(nettest::bytes("hello"));
  const ns::Bytes emptyMember = testing::compressedBytes({});
  ns::Bytes members;
  while (members.size() < (16u << 10)) members.insert(members.end(), emptyMember.begin(), emptyMember.end());
  // A gzip header saying a file name follows, which never ends.
  const ns::Bytes nameHeader = {0x1f, 0x8b, 8, 8, 0, 0, 0, 0, 0, 3};
  struct Case {
    const char* name;
    ns::Bytes first;   // the first piece
    ns::Bytes then;    // sent again and again after it
    long code;         // 0: loads as "hello"
  } cases[] = {
      {"a gzip member then endless bytes", hello, ns::Bytes(16 << 10, 'x'), 0},
      {"a gzip member then endless empty members", hello, members, ns::NSURLErrorDataLengthExceedsMaximum},
      {"a file name that never ends", nameHeader, ns::Bytes(16 << 10, 'a'), ns::NSURLErrorDataLengthExceedsMaximum},
  };
  // The SDKs' requests and a page's loads (which decode within the pass's page budget).
  const struct {
    const char* name;
    std::int64_t limit;
    bool pageLoad;
  } clients[] = {{"the app's request", 4 << 20, false}, {"a page's load", 16 << 20, true}};
  // What the server may have sent beyond the limit: what the sockets' buffers hold.
  constexpr std::int64_t kBuffered = 16 << 20;
  for (const auto& client : clients) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(client.name) + ": " + c.name);
      testing::LoopbackServer server;
      auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
      server.on("GET", "/coded", [&c, sent](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
        r.setHeader("Content-Type", "application/json");
        r.setHeader("Content-Encoding", "gzip");
        auto first = std::make_shared<bool>(true);
        ns::Bytes head = c.first, then = c.then;
        r.stream = [first, head, then, sent] {
          const ns::Bytes& piece = *first ? head : then;
          *first = false;
          *sent += static_cast<std::int64_t>(piece.size());
          return piece;
        };
      });
      ASSERT_TRUE(server.start());
      auto request = requestFor(server.url("/coded"));
      request->setMaximumAnswerLength(client.limit);
      request->setPageLoad(client.pageLoad);
      auto outcome = std::make_shared<Outcome>();
      auto transfer = ns::URLTransfer::create(request, outcome);
      transfer->start();
      // Without a bound on the wire it reads on until its deadline, which the manual clock never
      // reaches: a gigabyte sent says so.
      ASSERT_TRUE(pumpUntil([&] { return outcome->done || *sent > (std::int64_t{1} << 30); }, testing::kHangGuard));
      transfer->cancel();
      if (!outcome->done) {
        ADD_FAILURE() << "still reading after " << *sent << " bytes";
        continue;
      }
      EXPECT_EQ(outcome->code.load(), c.code);
      if (!c.code) {
        EXPECT_EQ(outcome->body, "hello");
      }
      EXPECT_LE(sent->load(), client.limit + kBuffered);
    }
  }
}

TEST_F(AnswerLimit, AFileLongerThanTheLimitIsNotRead) {
  std::string path = ::testing::TempDir() + "answer-limit.bin";
  std::ofstream(path, std::ios::binary) << std::string(1000, 'x');
  auto request = ns::MutableURLRequest::requestWithURL(ns::URL::fileURLWithPath(path));
  request->setMaximumAnswerLength(999);
  ns::ErrorRef error;
  EXPECT_TRUE(load(request, &error).empty());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ns::NSURLErrorDataLengthExceedsMaximum);
  request->setMaximumAnswerLength(1000);
  EXPECT_EQ(load(request, &error).size(), 1000u);
  std::remove(path.c_str());
}

TEST_F(AnswerLimit, ARedirectFromHttpsToHttpIsRefusedWhenTheRequestSaysSo) {
  testing::PlainHttpLanding plain;
  ASSERT_TRUE(plain.started());
  testing::LoopbackServer secure(testing::LoopbackServer::Scheme::HTTPS);
  secure.on("GET", "/down", plain.redirectHere("/landing", 302));
  secure.on("GET", "/across", [&](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.redirect("/landing");
  });
  secure.on("GET", "/landing", testing::LoopbackServer::text("secure"));
  ASSERT_TRUE(secure.start());

  auto request = requestFor(secure.url("/down"));
  request->setRefusesInsecureRedirects(true);
  ns::ErrorRef error;
  EXPECT_TRUE(load(request, &error).empty());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ns::NSURLErrorAppTransportSecurityRequiresSecureConnection);
  EXPECT_EQ(plain.requestCount(), 0u);

  // An https hop is followed; a request that allows it is taken down to http.
  request = requestFor(secure.url("/across"));
  request->setRefusesInsecureRedirects(true);
  EXPECT_EQ(nettest::text(load(request, &error)), "secure");
  EXPECT_EQ(nettest::text(load(requestFor(secure.url("/down")), &error)), "plain");
}

}  // namespace
