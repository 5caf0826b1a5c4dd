// A body cut into one-byte TLS records costs the loading thread what its bytes cost: what a pass
// reads for a transfer is handed on as one piece, however many records (or chunks) it came in, so
// the front end's queue gets a block a pass, not a block a record.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "NetTestSupport.h"
#include "OneConnectionPeer.h"
#include "platform/net/URLTransfer.h"
#include "support/platform/Compression.h"
#include "support/platform/HangGuard.h"
#include "support/platform/TestCertificates.h"

namespace {

using nettest::NetTest;
using nettest::requestFor;

// An HTTPS peer that answers one request with `head` in one record and then `body` a byte a
// record. The records are made ahead and sent in blocks of 64 KB, so each block carries thousands
// of them, as a server writing byte by byte over a fast link would deliver them. Given a hold, it
// sends the head, the first `hold.records` body records and `hold.partBytes` bytes of the next,
// then sends nothing more until released.
struct Hold {
  std::size_t records = std::string::npos;
  std::size_t partBytes = 0;
};

class OneByteRecords : public nettest::OneConnectionPeer {
 public:
  OneByteRecords(std::string head, std::string body, Hold hold = {})
      : head_(std::move(head)), body_(std::move(body)), hold_(hold) {
    begin([this](int fd) { serve(fd); });
  }
  ~OneByteRecords() { finish(); }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port()) + "/picture"; }
  bool served() const { return served_.load(); }
  void release() { released_ = true; }

 private:
  void serve(int fd) {
    const auto& identity = testing::TestCertificates::shared()->leaf();
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!ctx || SSL_CTX_use_certificate(ctx.get(), identity.x509.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx.get(), identity.key.get()) != 1)
      return;
    SSL_CTX_set_num_tickets(ctx.get(), 0);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || !readable(fd) || SSL_accept(ssl.get()) != 1) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (!readable(fd)) return;
      int n = SSL_read(ssl.get(), buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // From here the records go to memory, each write its own record, and then to the socket.
    BIO* records = BIO_new(BIO_s_mem());
    SSL_set0_wbio(ssl.get(), records);
    if (SSL_write(ssl.get(), head_.data(), static_cast<int>(head_.size())) <= 0) return;
    long heldAt = -1;
    for (std::size_t i = 0; i < body_.size(); ++i) {
      if (i == hold_.records) heldAt = static_cast<long>(BIO_ctrl_pending(records)) + static_cast<long>(hold_.partBytes);
      if (SSL_write(ssl.get(), &body_[i], 1) != 1) return;
    }
    char* wire = nullptr;
    const long length = BIO_get_mem_data(records, &wire);
    if (heldAt >= 0) {
      if (!sendAll(fd, wire, heldAt)) return;
      while (!released_)
        if (stopping()) return;
        else ::usleep(1000);
    }
    if (!sendAll(fd, wire + std::max(heldAt, 0L), length - std::max(heldAt, 0L))) return;
    served_ = true;
    while (readable(fd) && ::read(fd, buffer, sizeof buffer) > 0) {
    }
  }

  bool sendAll(int fd, const char* wire, long length) {
    for (long at = 0; at < length;) {
      pollfd p{fd, POLLOUT, 0};
      if (stopping()) return false;
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::send(fd, wire + at, static_cast<std::size_t>(std::min<long>(length - at, 64 << 10)),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return false;
      at += n;
    }
    return true;
  }

  std::string head_;
  std::string body_;
  Hold hold_;
  std::atomic<bool> served_{false};
  std::atomic<bool> released_{false};
};

// Counts the pieces a transfer is handed and keeps its body.
class Pieces : public ns::URLTransferClient {
 public:
  std::atomic<bool> done{false};
  std::atomic<long> code{0};
  std::atomic<std::size_t> pieces{0};
  std::atomic<std::size_t> received{0};
  std::string body;  // read once done

  void transferDidReceiveResponse(ns::URLTransfer&, const ns::URLResponseRef&) override {}
  void transferDidReceiveData(ns::URLTransfer&, ns::Bytes&& data) override {
    body.append(data.begin(), data.end());
    received += data.size();
    ++pieces;
  }
  void transferDidFinish(ns::URLTransfer&) override { done = true; }
  void transferDidFail(ns::URLTransfer&, const ns::ErrorRef& error) override {
    code = error->code();
    done = true;
  }
};

// Bytes that do not repeat (a lost or doubled byte shows) and that gzip cannot shrink, so the coded
// body has as many records as the plain one.
std::string scrambled(std::size_t count) {
  std::string out;
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out += static_cast<char>(x & 0xff);
  }
  return out;
}

std::string chunkedOneByteChunks(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += std::string("1\r\n") + c + "\r\n";
  return out + "0\r\n\r\n";
}

class RecordPieces : public NetTest {};

TEST_F(RecordPieces, ABodyInOneByteRecordsIsHandedOnAPieceAPass) {
  // 20,000 body bytes, each its own TLS record (about 22 bytes on the wire). A pass reads many
  // records (a hundred at most); handed on a piece a pass, the body comes in a few hundred pieces
  // (a thousand or so when the records carry chunk framing too); a piece a record would be 20,000.
  constexpr std::size_t kBytes = 20000;
  const std::string plain = scrambled(kBytes);
  const ns::Bytes coded = testing::compressedBytes(ns::Bytes(plain.begin(), plain.end()));
  const std::string codedText(coded.begin(), coded.end());
  struct Case {
    const char* name;
    std::string head;
    std::string body;  // as sent, a byte a record
    bool pageLoad;
  } cases[] = {
      {"plain bytes, the app's load",
       "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(kBytes) + "\r\n\r\n", plain,
       false},
      {"plain bytes, a page's load",
       "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(kBytes) + "\r\n\r\n", plain,
       true},
      {"one-byte chunks", "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n",
       chunkedOneByteChunks(plain), false},
      {"gzip, the app's load",
       "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(coded.size()) + "\r\n\r\n",
       codedText, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneByteRecords peer(c.head, c.body);
    ASSERT_GT(peer.port(), 0);
    auto client = std::make_shared<Pieces>();
    auto request = requestFor(peer.url());
    request->setPageLoad(c.pageLoad);
    auto transfer = ns::URLTransfer::create(request, client);
    transfer->start();
    ASSERT_TRUE(pumpUntil([&] { return client->done.load(); }, testing::kHangGuard));
    EXPECT_EQ(client->code.load(), 0);
    EXPECT_TRUE(client->body == plain) << "a byte came lost, doubled or out of order";
    EXPECT_LE(client->pieces.load(), c.body.size() / 32) << "handed on a piece a record";
  }
}

TEST_F(RecordPieces, RecordsAlreadyReadFromTheSocketAreHandedOnWhileTheServerWaits) {
  // Each read from the socket takes many records at once. Records read that way but not yet
  // decrypted are the engine's to hand on: the socket says nothing more about them, and here the
  // server sends nothing more until the client has had every whole record it sent (with part of
  // the next one, or not).
  constexpr std::size_t kBytes = 3000;
  constexpr std::size_t kHeld = 2000;
  const std::string plain = scrambled(kBytes);
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(kBytes) + "\r\n\r\n";
  for (std::size_t partBytes : {std::size_t{0}, std::size_t{7}}) {
    SCOPED_TRACE("part of the next record: " + std::to_string(partBytes) + " bytes");
    OneByteRecords peer(head, plain, {.records = kHeld, .partBytes = partBytes});
    ASSERT_GT(peer.port(), 0);
    auto client = std::make_shared<Pieces>();
    auto transfer = ns::URLTransfer::create(requestFor(peer.url()), client);
    transfer->start();
    const bool whole = pumpUntil([&] { return client->received.load() >= kHeld || client->done.load(); },
                                 testing::kHangGuard);
    EXPECT_TRUE(whole) << "records read ahead waited for the server: " << client->received.load() << " of "
                       << kHeld << " bytes came";
    EXPECT_EQ(client->received.load(), kHeld);
    peer.release();
    ASSERT_TRUE(pumpUntil([&] { return client->done.load(); }, testing::kHangGuard));
    EXPECT_EQ(client->code.load(), 0);
    EXPECT_TRUE(client->body == plain) << "a byte came lost, doubled or out of order";
  }
}

}  // namespace
