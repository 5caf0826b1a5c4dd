// One load, one answer limit: what a load reads for its redirects' answers (their heads and bodies)
// counts toward the same total as its last answer, so a chain of redirects, each answer within the
// limit, cannot make a client read the limit over again at every hop.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FrontEndLoad.h"

using namespace nettest;

namespace {

constexpr std::int64_t kLimit = 4 << 20;

struct Chain {
  const char* name;
  int redirects;
  std::size_t redirectBody;  // each redirect's answer, as decoded
  std::size_t answerBody;    // the last answer's
  bool gzip;                 // every answer gzip-coded (a few KB on the wire)
  bool chunked;              // no length said beforehand
  long code;                 // 0: loads
  std::size_t requests;      // what the server is asked before the load ends
  std::size_t redirectHead = 0;  // fields of about this many bytes on each redirect's head
  std::int64_t limit = kLimit;
};

// About `bytes` of header fields (each redirect's head stays within the head's own bound).
void pad(testing::LoopbackResponse& r, std::size_t bytes) {
  for (std::size_t i = 0; i * 1024 < bytes; ++i) r.setHeader("X-Pad-" + std::to_string(i), std::string(1000, 'h'));
}

// "/hop/0" redirects to "/hop/1" and so on; the last one answers.
void serveChain(testing::LoopbackServer& server, const Chain& chain) {
  for (int i = 0; i <= chain.redirects; ++i) {
    const bool last = i == chain.redirects;
    const std::string next = "/hop/" + std::to_string(i + 1);
    server.on("GET", "/hop/" + std::to_string(i), [&chain, last, next](const testing::LoopbackRequest&,
                                                                          testing::LoopbackResponse& r) {
      const std::size_t length = last ? chain.answerBody : chain.redirectBody;
      if (chain.chunked)
        r.chunks.assign(length / (64 << 10), ns::Bytes(64 << 10, 'r'));
      else
        r.setBody(ns::Bytes(length, 'r'), "text/plain");
      r.gzip = chain.gzip;
      if (!last) {
        r.redirect(next);
        pad(r, chain.redirectHead);
      }
    });
  }
}

class AnswerLimitAcrossRedirects : public FrontEndLoadTest {};

}  // namespace

TEST_F(AnswerLimitAcrossRedirects, TheLoadFailsOnceItsAnswersTogetherPassTheLimit) {
  constexpr std::size_t kMB = 1 << 20;
  constexpr long kOver = ns::NSURLErrorDataLengthExceedsMaximum;
  const Chain chains[] = {
      // Each answer a thirteenth of the limit: the fourteenth says a length past what is left.
      {"16 redirects of 300 KB", 16, 300 << 10, 300 << 10, false, false, kOver, 14},
      // The redirects' heads count too: the last answer leaves them room.
      {"three redirects of 1 MB and an answer up to the limit", 3, kMB, kMB - 4096, false, false, 0, 4},
      {"redirects of 1.5 MB", 4, 3 * kMB / 2, 1024, false, false, kOver, 3},
      {"redirects of 1.5 MB in chunks", 4, 3 * kMB / 2, 1024, false, true, kOver, 3},
      {"redirects whose gzip inflates to 1.5 MB", 4, 3 * kMB / 2, 1024, true, false, kOver, 3},
      {"two redirects of 1.5 MB and an answer up to the limit", 2, 3 * kMB / 2, kMB - 4096, false, false, 0, 3},
      {"three redirects of 1 MB and a 1 MB answer: past the limit by the redirects' heads", 3, kMB, kMB, false, false,
       kOver, 4},
      // 240 KB heads and empty bodies: the ninth head passes 2 MiB.
      {"16 redirects with 240 KB heads", 16, 0, 1024, false, false, kOver, 9, 240 << 10, 2 << 20},
  };
  for (FrontEnd frontEnd : {FrontEnd::SynchronousConnection, FrontEnd::EphemeralSession}) {
    for (const auto& chain : chains) {
      SCOPED_TRACE(std::string(frontEnd == FrontEnd::EphemeralSession ? "session task: " : "connection: ") + chain.name);
      testing::LoopbackServer server;
      serveChain(server, chain);
      ASSERT_TRUE(server.start());
      auto request = requestFor(server.url("/hop/0"));
      request->setMaximumAnswerLength(chain.limit);
      auto [code, received] = load(frontEnd, request);
      EXPECT_EQ(code, chain.code);
      if (!chain.code) {
        EXPECT_EQ(received, chain.answerBody);
      }
      EXPECT_EQ(server.requestCount(), chain.requests);
    }
  }
}

TEST_F(AnswerLimitAcrossRedirects, AnAnswerRefusingACredentialCountsToo) {
  constexpr std::size_t kMB = 1 << 20;
  const struct Row {
    const char* name;
    std::size_t answer;  // after 3 MB of "401"
    long code;
  } rows[] = {
      // The refusal's head counts too: the answer leaves it room.
      {"a 1 MB answer, less room for the refusal's head", kMB - 4096, 0},
      {"a 1 MB answer: past the limit by the refusal's head", kMB, ns::NSURLErrorDataLengthExceedsMaximum},
      {"a 2 MB answer", 2 * kMB, ns::NSURLErrorDataLengthExceedsMaximum},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::LoopbackServer server;
    server.on("GET", "/basic", [&row](const testing::LoopbackRequest& req, testing::LoopbackResponse& r) {
      if (req.header("Authorization") == "Basic dXNlcjpzZWNyZXQ=") return r.setBody(ns::Bytes(row.answer, 'a'), "text/plain");
      r.status = 401;
      r.setHeader("WWW-Authenticate", "Basic realm=\"api\"");
      r.setBody(ns::Bytes(3 * kMB, 'w'), "text/plain");
    });
    ASSERT_TRUE(server.start());
    auto recorder = std::make_shared<SessionRecorder>();
    recorder->onTaskChallenge = [](const ns::URLAuthenticationChallengeRef&,
                                   ns::URLSessionDelegate::ChallengeCompletion completion) {
      completion(ns::NSURLSessionAuthChallengeUseCredential,
                 ns::URLCredential::credentialWithUser("user", "secret", ns::NSURLCredentialPersistenceNone));
    };
    auto session = ns::URLSession::sessionWithConfiguration(
        ns::URLSessionConfiguration::ephemeralSessionConfiguration(), recorder, nullptr);
    auto request = requestFor(server.url("/basic"));
    request->setMaximumAnswerLength(kLimit);
    auto task = session->dataTaskWithRequest(request);
    task->resume();
    ASSERT_TRUE(pumpUntil([&] { return recorder->completed(task->taskIdentifier()); }, testing::kHangGuard));
    auto error = recorder->errorOf(task->taskIdentifier());
    EXPECT_EQ(error ? error->code() : 0, row.code);
    EXPECT_EQ(server.requestCount(), 2u);
    session->invalidateAndCancel();
  }
}
