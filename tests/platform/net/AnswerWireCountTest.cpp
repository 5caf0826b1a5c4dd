// Every byte a server sends for an answer after its head counts toward the answer's limit: any
// interim answers before the head, a chunked body's size lines with their extensions, the line
// ends after its chunks, its trailers, and the body itself. A server that sends framing without end
// is stopped at the limit or at the bound of a size line, not at a deadline after gigabytes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "NetTestSupport.h"
#include "OneConnectionPeer.h"
#include "platform/net/ChunkedBody.h"
#include "platform/net/URLTransfer.h"
#include "support/platform/HangGuard.h"

namespace {

using nettest::NetTest;
using nettest::requestFor;

// Answers one request with `first`, then sends `then` again and again (each `pause` apart) until
// the client hangs up or the peer stops; counts what it sent.
class WirePeer : public nettest::OneConnectionPeer {
 public:
  WirePeer(std::string first, std::string then, std::chrono::milliseconds pause = std::chrono::milliseconds(0))
      : first_(std::move(first)), then_(std::move(then)), pause_(pause) {
    begin([this](int fd) { serve(fd); });
  }
  ~WirePeer() { finish(); }
  std::int64_t sent() const { return sent_.load(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

 private:
  void serve(int fd) {
    if (!readRequestHead(fd) || !sendAll(fd, first_)) return;
    while (!then_.empty() && !stopping()) {
      if (!sendAll(fd, then_)) return;
      if (pause_.count()) std::this_thread::sleep_for(pause_);
    }
  }
  bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      pollfd p{fd, POLLOUT, 0};
      if (stopping()) return false;
      if (::poll(&p, 1, 20) <= 0) continue;
      if (p.revents & (POLLERR | POLLHUP)) return false;
      ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
      sent_ += n;
    }
    return true;
  }

  std::string first_, then_;
  std::chrono::milliseconds pause_;
  std::atomic<std::int64_t> sent_{0};
};

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";

using Outcome = nettest::TransferOutcome;

class AnswerWireCount : public NetTest {};

TEST_F(AnswerWireCount, EveryByteAfterTheHeadCountsTowardTheLimit) {
  const std::string plainHead = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
  struct Case {
    const char* name;
    std::string interim;  // interim answers before the head
    std::string head;     // the answer's own head, which has a bound of its own
    std::string after;    // what follows it
    std::string body;     // the body loaded
  } cases[] = {
      {"a body", "", plainHead, "hello", "hello"},
      {"interim answers", repeated("HTTP/1.1 100 Continue\r\nX-Filler: " + std::string(200, 'f') + "\r\n\r\n", 200),
       plainHead, "hello", "hello"},
      {"an interim answer that says chunked", "HTTP/1.1 100 Continue\r\nTransfer-Encoding: chunked\r\n\r\n", plainHead,
       "hello", "hello"},
      {"chunk extensions", "", kChunkedHead, repeated("1;" + std::string(3000, 'e') + "\r\nh\r\n", 40) + "0\r\n\r\n",
       std::string(40, 'h')},
      {"chunk framing", "", kChunkedHead, repeated("1\r\nh\r\n", 10000) + "0\r\n\r\n", std::string(10000, 'h')},
      {"trailers", "", kChunkedHead, "5\r\nhello\r\n0\r\n" + repeated("X-T: " + std::string(500, 't') + "\r\n", 100) + "\r\n",
       "hello"},
  };
  for (const auto& c : cases) {
    // The answer is within a limit of what it sends besides its head, and one byte less refuses it.
    const auto counted = static_cast<std::int64_t>(c.interim.size() + c.after.size());
    for (std::int64_t over : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (over ? ", a byte over the limit" : ", at the limit"));
      WirePeer peer(c.interim + c.head + c.after, "");
      ASSERT_GT(peer.port(), 0);
      auto request = requestFor(peer.url());
      request->setMaximumAnswerLength(counted - over);
      auto outcome = std::make_shared<Outcome>();
      auto transfer = ns::URLTransfer::create(request, outcome);
      transfer->start();
      ASSERT_TRUE(pumpUntil([&] { return outcome->done.load(); }, testing::kHangGuard));
      if (over) {
        EXPECT_EQ(outcome->code.load(), ns::NSURLErrorDataLengthExceedsMaximum);
      } else {
        EXPECT_EQ(outcome->code.load(), 0);
        EXPECT_EQ(outcome->body, c.body);
      }
    }
  }
}

TEST_F(AnswerWireCount, FramingWithoutEndStopsAtTheLimitOrTheSizeLinesBound) {
  const std::string bigExtension(60 << 10, 'e');
  const std::string extensionWithinBound(ns::ChunkedBody::kMaxSizeLine - 100, 'e');
  struct Case {
    const char* name;
    std::string first;  // after the request
    std::string then;   // sent again and again after it
    long code;
  } cases[] = {
      {"an extension line without end", kChunkedHead + "1;", std::string(16 << 10, 'x'), ns::NSURLErrorBadServerResponse},
      {"one-byte chunks with 60 KB extensions", kChunkedHead, "1;" + bigExtension + "\r\nh\r\n",
       ns::NSURLErrorBadServerResponse},
      {"one-byte chunks with extensions within the bound", kChunkedHead, "1;" + extensionWithinBound + "\r\nh\r\n",
       ns::NSURLErrorDataLengthExceedsMaximum},
      {"trailers without end", kChunkedHead + "1\r\nh\r\n0\r\n", "X-T: " + std::string(1000, 't') + "\r\n",
       ns::NSURLErrorBadServerResponse},
  };
  // The SDKs' requests and a page's loads.
  const struct {
    const char* name;
    std::int64_t limit;
    bool pageLoad;
  } clients[] = {{"the app's request", 4 << 20, false}, {"a page's load", 16 << 20, true}};
  // What the server may have sent beyond what was read: what the sockets' buffers hold.
  constexpr std::int64_t kBuffered = 16 << 20;
  for (const auto& client : clients) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(client.name) + ": " + c.name);
      WirePeer peer(c.first, c.then);
      ASSERT_GT(peer.port(), 0);
      auto request = requestFor(peer.url());
      request->setMaximumAnswerLength(client.limit);
      request->setPageLoad(client.pageLoad);
      auto outcome = std::make_shared<Outcome>();
      auto transfer = ns::URLTransfer::create(request, outcome);
      transfer->start();
      // Without a bound it reads on until its deadline, which the manual clock never reaches: a
      // gigabyte sent says so.
      ASSERT_TRUE(pumpUntil([&] { return outcome->done || peer.sent() > (std::int64_t{1} << 30); }, testing::kHangGuard));
      transfer->cancel();
      if (!outcome->done) {
        ADD_FAILURE() << "still reading after " << peer.sent() << " bytes";
        continue;
      }
      EXPECT_EQ(outcome->code.load(), c.code);
      EXPECT_LE(peer.sent(), client.limit + kBuffered);
    }
  }
}

TEST_F(AnswerWireCount, FramingWithoutBodyIsNoActivity) {
  // A chunk, then a size line whose extension comes a byte at a time and never ends (within the
  // line's bound for the length of the test): the load still times out.
  WirePeer peer(kChunkedHead + "1\r\nh\r\n1;", "x", std::chrono::milliseconds(2));
  ASSERT_GT(peer.port(), 0);
  auto request = requestFor(peer.url());
  request->setTimeoutInterval(10);
  auto outcome = std::make_shared<Outcome>();
  auto transfer = ns::URLTransfer::create(request, outcome);
  transfer->start();
  for (int step = 0; step < 6 && !outcome->done; ++step) {
    std::int64_t before = peer.sent();
    ASSERT_TRUE(pumpUntil([&] { return outcome->done || peer.sent() >= before + 20; }));
    nettest::manualClock()->advance(6);
    pumpUntil([&] { return outcome->done.load(); }, 0.1);
  }
  ASSERT_TRUE(pumpUntil([&] { return outcome->done.load(); }, testing::kHangGuard));
  EXPECT_EQ(outcome->code.load(), ns::NSURLErrorTimedOut);
  EXPECT_EQ(outcome->body, "h");
  transfer->cancel();
}

}  // namespace
