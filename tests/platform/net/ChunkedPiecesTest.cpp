// A chunked body costs the loading thread what its bytes cost, however small its chunks: what one
// read de-chunks is handed on as one piece, so a picture in one-byte chunks beside the app's own
// request does not hold that request back. A request is never timed out for time it waited for
// the loading thread, and curl and ChunkedBody must agree on where a chunked body ends.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "NetTestSupport.h"
#include "OneConnectionPeer.h"
#include "platform/net/URLTransfer.h"
#include "support/platform/Compression.h"
#include "support/platform/HangGuard.h"

namespace {

using nettest::manualClock;
using nettest::NetTest;
using nettest::requestFor;

// Answers one request with `answer` as it is given, in blocks of 64 KB, once opened (at once
// unless `gated`); then keeps the connection until the client hangs up.
class RawAnswer : public nettest::OneConnectionPeer {
 public:
  explicit RawAnswer(std::string answer, bool gated = false) : answer_(std::move(answer)) {
    if (!gated) open();
    begin([this](int fd) { serve(fd); });
  }
  ~RawAnswer() {
    open();
    finish();
  }
  void open() {
    if (!opened_.exchange(true)) gate_.set_value();
  }
  bool requested() const { return requested_.load(); }
  bool sent() const { return sent_.load(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

 private:
  void serve(int fd) {
    if (!readRequestHead(fd)) return;
    requested_ = true;
    auto gate = gate_.get_future();
    while (gate.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
      if (stopping()) return;
    for (std::size_t at = 0; at < answer_.size();) {
      pollfd p{fd, POLLOUT, 0};
      if (stopping()) return;
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::send(fd, answer_.data() + at, std::min<std::size_t>(answer_.size() - at, 64 << 10),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
    sent_ = true;
    char buffer[256];
    while (readable(fd) && ::read(fd, buffer, sizeof buffer) > 0) {
    }
  }

  std::string answer_;
  std::promise<void> gate_;
  std::atomic<bool> opened_{false};
  std::atomic<bool> requested_{false};
  std::atomic<bool> sent_{false};
};

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n";

// `count` chunks of one byte each, the letters in turn (a lost or doubled piece shows).
std::string oneByteChunks(std::size_t count, std::string* body) {
  std::string out;
  out.reserve(count * 6);
  for (std::size_t i = 0; i < count; ++i) {
    char c = static_cast<char>('a' + i % 26);
    out += "1\r\n";
    out += c;
    out += "\r\n";
    if (body) *body += c;
  }
  return out;
}

// As chunked framing: `bytes` in chunks of one byte, and the last chunk.
std::string inOneByteChunks(const ns::Bytes& bytes) {
  std::string out;
  for (auto b : bytes) {
    out += "1\r\n";
    out += static_cast<char>(b);
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Hears a transfer on the loading thread: how many pieces, the body, how it ended.
class Pieces : public ns::URLTransferClient {
 public:
  std::function<void()> onPiece;
  std::function<void()> onFinish;
  std::atomic<bool> done{false};
  std::atomic<long> code{0};
  std::atomic<std::size_t> pieces{0};
  std::string body;  // read once done

  void transferDidReceiveResponse(ns::URLTransfer&, const ns::URLResponseRef&) override {}
  void transferDidReceiveData(ns::URLTransfer&, ns::Bytes&& data) override {
    body.append(data.begin(), data.end());
    ++pieces;
    if (onPiece) onPiece();
  }
  void transferDidFinish(ns::URLTransfer&) override {
    if (onFinish) onFinish();
    done = true;
  }
  void transferDidFail(ns::URLTransfer&, const ns::ErrorRef& error) override {
    code = error->code();
    done = true;
  }
};

class ChunkedPieces : public NetTest {
 protected:
  std::shared_ptr<ns::URLTransfer> start(const std::string& url, const std::shared_ptr<Pieces>& client,
                                         bool pageLoad = false, double timeout = 0) {
    auto request = requestFor(url);
    request->setPageLoad(pageLoad);
    if (timeout > 0) request->setTimeoutInterval(timeout);
    auto transfer = ns::URLTransfer::create(request, client);
    transfer->start();
    started_.push_back(transfer);
    return transfer;
  }
  void TearDown() override {
    for (auto& transfer : started_) transfer->cancel();
    NetTest::TearDown();
  }

 private:
  std::vector<std::shared_ptr<ns::URLTransfer>> started_;
};

TEST_F(ChunkedPieces, APictureInOneByteChunksCostsItsReadsAndHoldsNoRequestBack) {
  // A picture of 300,000 one-byte chunks (1.8 MB on the wire) and, once it is coming, the app's
  // request with a 10 s time-out. Each piece handed on moves the manual clock 3 ms, for what a
  // hand-off costs the loading thread: handed on a read at a time (16 KB of framing), the whole
  // picture costs well under the request's time-out (3,000 pieces would be 9 s), however the
  // reads fall; a piece a chunk would be 15 minutes.
  constexpr std::size_t kChunks = 300000;
  std::string plain;
  const std::string framing = oneByteChunks(kChunks, &plain) + "0\r\n\r\n";
  const ns::Bytes coded = testing::compressedBytes(ns::Bytes(plain.begin(), plain.end()));
  struct Case {
    const char* name;
    std::string answer;
    bool pageLoad;
  } cases[] = {
      {"the app's picture", kChunkedHead + framing, false},
      {"a page's picture", kChunkedHead + framing, true},
      {"a picture coded in gzip, in one-byte chunks",
       "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
           inOneByteChunks(coded),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawAnswer picture(c.answer);
    RawAnswer login("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n{\"code\":0}", true);
    ASSERT_GT(picture.port(), 0);
    ASSERT_GT(login.port(), 0);
    auto pictureClient = std::make_shared<Pieces>();
    pictureClient->onPiece = [] { manualClock()->advance(0.003); };
    start(picture.url(), pictureClient, c.pageLoad);
    ASSERT_TRUE(pumpUntil([&] { return pictureClient->pieces > 0 || pictureClient->done; }, testing::kHangGuard));
    auto loginClient = std::make_shared<Pieces>();
    start(login.url(), loginClient, false, 10);
    ASSERT_TRUE(pumpUntil([&] { return login.requested() || loginClient->done; }, testing::kHangGuard));
    login.open();
    ASSERT_TRUE(pumpUntil([&] { return loginClient->done && pictureClient->done; }, testing::kHangGuard));
    EXPECT_EQ(loginClient->code.load(), 0) << "the request timed out behind the picture's pieces";
    EXPECT_EQ(loginClient->body, "{\"code\":0}");
    EXPECT_EQ(pictureClient->code.load(), 0);
    EXPECT_TRUE(pictureClient->body == plain) << "a piece came lost, doubled or out of order";
    // A piece a read (of 16 KB), not a piece a chunk: well under one for every hundred chunks.
    EXPECT_LE(pictureClient->pieces.load(), kChunks / 100);
  }
}

TEST_F(ChunkedPieces, ARequestIsNotTimedOutForTimeTheLoadingThreadHeldIt) {
  // The loading thread is held 11 s on the manual clock (handing on a picture) while the app's
  // request with a 10 s time-out waits for it: its start command not yet taken, or its answer on
  // its socket after the thread last read. Either way the request goes through.
  struct Case {
    const char* name;
    bool answerWaits;  // the request is out and its answer arrives during the hold
  } cases[] = {
      {"its start waits for the thread", false},
      {"its answer waits on its socket", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plain;
    RawAnswer picture(kChunkedHead + oneByteChunks(20000, &plain) + "0\r\n\r\n", true);
    RawAnswer login("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n{\"code\":0}", true);
    ASSERT_GT(picture.port(), 0);
    ASSERT_GT(login.port(), 0);
    auto loginClient = std::make_shared<Pieces>();
    if (c.answerWaits) {
      start(login.url(), loginClient, false, 10);
      ASSERT_TRUE(pumpUntil([&] { return login.requested(); }, testing::kHangGuard));
    }
    // The picture's end holds the thread after it read its sockets, until let go.
    struct Hold {
      std::atomic<bool> entered{false};
      std::promise<void> release;
      std::shared_future<void> released = release.get_future().share();
    };
    auto hold = std::make_shared<Hold>();
    auto pictureClient = std::make_shared<Pieces>();
    pictureClient->onFinish = [hold] {
      hold->entered = true;
      hold->released.wait_for(std::chrono::duration<double>(testing::kHangGuard));
    };
    start(picture.url(), pictureClient);
    picture.open();
    ASSERT_TRUE(pumpUntil([&] { return hold->entered.load() || pictureClient->done; }, testing::kHangGuard));
    if (c.answerWaits) {
      login.open();
      ASSERT_TRUE(pumpUntil([&] { return login.sent(); }, testing::kHangGuard));
    } else {
      start(login.url(), loginClient, false, 10);
      login.open();
    }
    manualClock()->advance(11);
    hold->release.set_value();
    ASSERT_TRUE(pumpUntil([&] { return loginClient->done && pictureClient->done; }, testing::kHangGuard));
    EXPECT_EQ(loginClient->code.load(), 0) << "timed out for the time the loading thread held it";
    EXPECT_EQ(loginClient->body, "{\"code\":0}");
    EXPECT_TRUE(pictureClient->body == plain);
  }
}

TEST_F(ChunkedPieces, ABodyWhoseEndCurlAndChunkedBodyDoNotAgreeOnIsRefused) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string body;
    long code;  // 0: "hello"
  } cases[] = {
      {"an end both read", "5\r\nhello\r\n0\r\n\r\n", 0},
      {"an end both read, with trailers", "5\r\nhello\r\n0\r\nX-Sum: 1\r\n\r\n", 0},
      {"an end both read, bare line feeds", "5\nhello\n0\n\n", 0},
      // ChunkedBody takes carriage returns before the last line feed; curl wants one at most.
      {"an end only ChunkedBody reads: two carriage returns", "5\r\nhello\r\n0\r\n\r\r\n",
       ns::NSURLErrorBadServerResponse},
      // ChunkedBody takes any count of leading zeros; curl at most 16 digits.
      {"an end only ChunkedBody reads: a last size of 20 digits", "5\r\nhello\r\n" + std::string(20, '0') + "\r\n\r\n",
       ns::NSURLErrorBadServerResponse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawAnswer peer(head + c.body);
    ASSERT_GT(peer.port(), 0);
    auto client = std::make_shared<Pieces>();
    start(peer.url(), client);
    ASSERT_TRUE(pumpUntil([&] { return client->done.load(); }, testing::kHangGuard));
    EXPECT_EQ(client->code.load(), c.code);
    if (!c.code) {
      EXPECT_EQ(client->body, "hello");
    }
  }
}

}  // namespace
