// Every load has an answer limit unless its client asks for none by name: a load built without
// one (a connection's, a plain session task, such as the emulated wallet's) stops an endless
// answer at the loader's default, and a request that names URLRequest::kNoAnswerLimit reads an
// answer past it whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "FrontEndLoad.h"

using namespace nettest;

namespace {

constexpr std::int64_t kDefault = ns::URLRequest::kDefaultMaximumAnswerLength;
constexpr std::int64_t kPiece = 64 << 10;
// What the server may have sent beyond the limit: what the sockets' buffers hold.
constexpr std::int64_t kBuffered = 16 << 20;
// Where the "endless" answer ends after all, so a load that reads without bound finishes (and
// fails its row) instead of holding gigabytes.
constexpr std::int64_t kEndlessEndsAt = 3 * kDefault;

// `length` bytes made while they are sent, with a Content-Length or in chunks; counts what went.
testing::LoopbackServer::Handler madeWhileSent(std::int64_t length, bool saysLength,
                                               std::shared_ptr<std::atomic<std::int64_t>> sent) {
  return [=](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.setHeader("Content-Type", "application/octet-stream");
    auto left = std::make_shared<std::int64_t>(length);
    r.stream = [left, sent] {
      const std::int64_t n = std::min(*left, kPiece);
      *left -= n;
      *sent += n;
      return ns::Bytes(static_cast<std::size_t>(n), 'x');
    };
    r.streamLength = saysLength ? length : -1;
  };
}

class DefaultAnswerLimit : public FrontEndLoadTest {};

}  // namespace

TEST_F(DefaultAnswerLimit, ALoadThatNamesNoLimitStopsAnEndlessAnswerAtTheDefault) {
  const struct Row {
    const char* name;
    FrontEnd frontEnd;
    const char* method;
  } rows[] = {
      {"connection", FrontEnd::Connection, "GET"},
      {"synchronous connection", FrontEnd::SynchronousConnection, "GET"},
      {"default session", FrontEnd::DefaultSession, "GET"},
      // As the emulated wallet tells a server of a payment.
      {"ephemeral session's post", FrontEnd::EphemeralSession, "POST"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::LoopbackServer server;
    auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
    server.on(row.method, "/endless", madeWhileSent(kEndlessEndsAt, false, sent));
    ASSERT_TRUE(server.start());
    auto request = requestFor(server.url("/endless"), row.method);
    if (std::string(row.method) == "POST") request->setHTTPBody(bytes("o=20261215"));
    ASSERT_EQ(request->maximumAnswerLength(), 0);
    auto [code, received] = load(row.frontEnd, request);
    EXPECT_EQ(code, ns::NSURLErrorDataLengthExceedsMaximum);
    // A front end that hands bytes on as they come has given at most the limit's worth.
    EXPECT_LE(static_cast<std::int64_t>(received), kDefault);
    EXPECT_LE(sent->load(), kDefault + kBuffered);
  }
}

TEST_F(DefaultAnswerLimit, OnlyALoadThatAsksForNoLimitByNameReadsPastTheDefault) {
  const struct Row {
    const char* name;
    std::int64_t named;  // the request's limit (0: none named)
    std::int64_t length;
    bool saysLength;
    long code;  // 0: loads whole
  } rows[] = {
      {"none named, at the default", 0, kDefault, true, 0},
      {"none named, past the default, length said", 0, kDefault + kPiece, true, ns::NSURLErrorDataLengthExceedsMaximum},
      {"none named, past the default, in chunks", 0, kDefault + kPiece, false, ns::NSURLErrorDataLengthExceedsMaximum},
      {"no limit by name, length said", ns::URLRequest::kNoAnswerLimit, kDefault + kPiece, true, 0},
      {"no limit by name, in chunks", ns::URLRequest::kNoAnswerLimit, kDefault + kPiece, false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::LoopbackServer server;
    auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
    server.on("GET", "/long", madeWhileSent(row.length, row.saysLength, sent));
    ASSERT_TRUE(server.start());
    auto request = requestFor(server.url("/long"));
    request->setMaximumAnswerLength(row.named);
    auto [code, received] = load(FrontEnd::SynchronousConnection, request);
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(static_cast<std::int64_t>(received), row.code ? 0 : row.length);
  }
}
