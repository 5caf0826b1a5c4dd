// Records the TLS layer read ahead are the load's to read, whatever framing they cut: a head
// written field by field, chunk-size lines and trailers, a coded body's header and tail, a
// keep-alive second answer, each in small records sent at once or a send() a piece with Nagle's
// algorithm on. curl keeps what it took of a line until the line's end comes, so records inside a
// line move nothing it hands on. Each server here sends its answer whole and keeps the connection
// open: a load that waits for its socket to say more waits for ever (the clock is the manual one).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "platform/net/URLTransfer.h"
#include "support/platform/Compression.h"
#include "support/platform/HangGuard.h"
#include "support/platform/LoopbackServer.h"

namespace {

using nettest::NetTest;
using nettest::requestFor;
using nettest::TransferOutcome;
using testing::LoopbackRequest;
using testing::LoopbackResponse;
using testing::LoopbackSending;
using testing::LoopbackServer;

const std::string kText = "{\"code\":0,\"msg\":\"ok\",\"data\":{\"uid\":\"10086\",\"token\":\"t-5f1c\"}}";

std::string headFor(const std::string& fields, std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + fields +
         "Content-Length: " + std::to_string(length) + "\r\nX-Request-Id: 7f3a9c\r\n\r\n";
}

// A byte a piece.
std::vector<std::string> bytewise(const std::string& bytes) {
  std::vector<std::string> pieces;
  for (char c : bytes) pieces.emplace_back(1, c);
  return pieces;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& pieces) {
  to.insert(to.end(), pieces.begin(), pieces.end());
}

// A coded body whose header and tail come a byte a record (the body between in one).
std::vector<std::string> codedAnswer(const char* coding, int windowBits, std::size_t headerBytes) {
  const ns::Bytes coded = testing::compressedBytes(ns::Bytes(kText.begin(), kText.end()), windowBits);
  const std::string body(coded.begin(), coded.end());
  const std::size_t tailBytes = windowBits > 15 ? 8 : 4;
  std::vector<std::string> pieces{headFor(std::string("Content-Encoding: ") + coding + "\r\n", body.size())};
  append(pieces, bytewise(body.substr(0, headerBytes)));
  pieces.push_back(body.substr(headerBytes, body.size() - headerBytes - tailBytes));
  append(pieces, bytewise(body.substr(body.size() - tailBytes)));
  return pieces;
}

// kText in chunks whose size lines (an extension in one) and trailers come a piece a record.
std::vector<std::string> chunkedAnswer() {
  const std::string first = kText.substr(0, 26), second = kText.substr(26);
  char secondSize[16];
  std::snprintf(secondSize, sizeof secondSize, "%zx", second.size());
  std::vector<std::string> pieces{
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"};
  append(pieces, {"1", "a", "\r\n", first, "\r\n"});
  append(pieces, bytewise(secondSize));
  append(pieces, {";", "part", "=", "2", "\r\n", second, "\r\n", "0", "\r\n"});
  append(pieces, {"X-Checksum", ": ", "9c1d", "\r\n", "X-Served-By", ": ", "edge-3", "\r\n", "\r\n"});
  return pieces;
}

// Which answer on its connection the load reads.
enum class Turn {
  First,
  Second,           // another answer on the same connection comes first
  SecondSentEarly,  // sent in the first one's write, before its request
};

struct Framing {
  const char* name;
  std::vector<std::string> pieces;  // the answer as its server writes it
  Turn turn;
  bool pageLoad;
};

std::vector<Framing> framings() {
  const std::vector<std::string> byField = testing::cutFieldByField(headFor("", kText.size()) + kText);
  return {
      {"a head field by field", byField, Turn::First, false},
      {"a head field by field, a page's load", byField, Turn::First, true},
      {"a head field by field, the second answer on a kept connection", byField, Turn::Second, false},
      {"a head field by field, the second answer in the first one's write", byField, Turn::SecondSentEarly, false},
      {"an interim answer and then the head, field by field",
       testing::cutFieldByField("HTTP/1.1 100 Continue\r\nX-Stage: early\r\n\r\n" + headFor("", kText.size()) + kText),
       Turn::First, false},
      {"chunk-size lines and trailers", chunkedAnswer(), Turn::First, false},
      {"a gzip header and tail", codedAnswer("gzip", 15 + 16, 10), Turn::First, false},
      {"a gzip header and tail, a page's load", codedAnswer("gzip", 15 + 16, 10), Turn::First, true},
      {"a deflate header and tail", codedAnswer("deflate", 15, 2), Turn::First, false},
  };
}

// One load of a framing, on a server of its own.
struct Load {
  std::string name;
  std::unique_ptr<LoopbackServer> server;
  std::shared_ptr<TransferOutcome> outcome = std::make_shared<TransferOutcome>();
  ns::URLTransferRef transfer;
};

class FramingInRecords : public NetTest {};

TEST_F(FramingInRecords, RecordsTheHostHoldsAreReadWhateverTheyCut) {
  std::vector<Load> loads;
  for (LoopbackSending sending : {LoopbackSending::OneSend, LoopbackSending::SendEach}) {
    for (const Framing& framing : framings()) {
      Load load;
      load.name = std::string(framing.name) + (sending == LoopbackSending::OneSend ? ", in one send" : ", a send a piece");
      load.server = std::make_unique<LoopbackServer>(LoopbackServer::Scheme::HTTPS);
      load.server->setReadGuard(2 * testing::kHangGuard);
      auto answered = std::make_shared<std::atomic<int>>(0);
      load.server->on("GET", "/answer", [framing, sending, answered](const LoopbackRequest&, LoopbackResponse& response) {
        const int answer = ++*answered;
        response.sending = sending;
        if (framing.turn == Turn::First || answer == 2) {
          // An answer sent early leaves nothing for its own request.
          response.wirePieces = framing.turn == Turn::SecondSentEarly ? std::vector<std::string>{""} : framing.pieces;
          return;
        }
        response.wirePieces = {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nfirst"};
        if (framing.turn == Turn::SecondSentEarly) append(response.wirePieces, framing.pieces);
      });
      ASSERT_TRUE(load.server->start());
      if (framing.turn != Turn::First) {
        auto first = std::make_shared<TransferOutcome>();
        auto transfer = ns::URLTransfer::create(requestFor(load.server->url("/answer")), first);
        transfer->start();
        ASSERT_TRUE(pumpUntil([&] { return first->done.load(); }, testing::kHangGuard)) << load.name;
        ASSERT_EQ(first->body, "first") << load.name;
      }
      auto request = requestFor(load.server->url("/answer"));
      request->setPageLoad(framing.pageLoad);
      load.transfer = ns::URLTransfer::create(request, load.outcome);
      loads.push_back(std::move(load));
    }
  }
  // All at once, so a load that waits for nothing costs the hang guard once.
  for (auto& load : loads) load.transfer->start();
  pumpUntil(
      [&] {
        for (const auto& load : loads)
          if (!load.outcome->done) return false;
        return true;
      },
      testing::kHangGuard);
  for (const auto& load : loads) {
    SCOPED_TRACE(load.name);
    EXPECT_TRUE(load.outcome->done.load()) << "the load waited for records the host already held";
    EXPECT_EQ(load.outcome->code.load(), 0);
    EXPECT_EQ(load.outcome->body, kText);
    EXPECT_EQ(load.server->connectionCount(), 1u);
    load.transfer->cancel();
  }
}

}  // namespace
