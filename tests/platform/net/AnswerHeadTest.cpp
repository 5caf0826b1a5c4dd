// An answer's head is read from whatever bytes a server sends: lines it cannot read are skipped,
// a head past its bound is refused, and no line ends the process (the loading thread would take
// an exception with it). Checked on the reader itself and over real sockets.
#include "platform/net/AnswerHead.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "OneConnectionPeer.h"
#include "platform/net/URLConnection.h"

namespace {

using nettest::NetTest;
using nettest::requestFor;

// Answers one request with the bytes it is given, as they are, then closes.
class RawAnswerPeer : public nettest::OneConnectionPeer {
 public:
  // The serving thread starts inside the constructor and reads answer_ through `this`, so answer_
  // must already be set; the member initializer runs before the body, so it is.
  explicit RawAnswerPeer(std::string answer) : answer_(std::move(answer)) {
    begin([this](int fd) { serve(fd); });
  }
  // finish() runs here, while answer_ still exists.
  ~RawAnswerPeer() { finish(); }

 private:
  void serve(int fd) {
    // The answer goes out only after the request's head has been read; if that read fails, nothing
    // is sent.
    if (!readRequestHead(fd)) return;
    // send may write only part of what it is given, so the loop resumes from `at` until every byte
    // is out or the peer is stopping.
    for (std::size_t at = 0; at < answer_.size() && !stopping();) {
      // MSG_NOSIGNAL makes a client that hung up show as an error here rather than a SIGPIPE that
      // would end the test process.
      ssize_t n = ::send(fd, answer_.data() + at, answer_.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
  std::string answer_;
};

// Joins `times` copies of `line`; zero times gives an empty string.
std::string repeated(const std::string& line, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += line;
  return out;
}

// Every line of `head` (CR LF ends) given to a reader, as the HTTP library hands them on.
ns::AnswerHead::Line readHead(ns::AnswerHead& head, const std::string& text) {
  // Starts as Skipped, so an empty text returns Skipped without calling take.
  ns::AnswerHead::Line last = ns::AnswerHead::Line::Skipped;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    // Each piece keeps its own '\n', and a last piece without one runs to the end of the text:
    // "A\r\nB" gives "A\r\n", then "B".
    end = end == std::string::npos ? text.size() : end + 1;
    last = head.take(std::string_view(text).substr(at, end - at));
    // Reading stops at the first refusal, so Refused is what comes back and no later line reaches
    // the reader.
    if (last == ns::AnswerHead::Line::Refused) break;
    at = end;
  }
  return last;
}

// The length is given because the literal holds a NUL; without it the string would end at "X-N:
// a". Six characters, the NUL, "b" and CR LF make 10.
const std::string kNul("X-N: a\0b\r\n", 10);

TEST(AnswerHead, LinesItCannotReadAreSkipped) {
  struct Case {
    const char* name;
    std::string head;
    long status;
    std::vector<std::pair<std::string, std::string>> fields;
  } cases[] = {
      {"a folded line of only blanks", "HTTP/1.1 200 OK\r\nX-A: b\r\n \r\n\r\n", 200, {{"X-A", "b"}}},
      {"a folded line of a tab", "HTTP/1.1 200 OK\r\nX-A: b\r\n\t\r\n\r\n", 200, {{"X-A", "b"}}},
      {"a folded line", "HTTP/1.1 200 OK\r\nX-A: b\r\n  c \r\n\r\n", 200, {{"X-A", "b c"}}},
      {"a folded empty value", "HTTP/1.1 200 OK\r\nX-A:\r\n c\r\n\r\n", 200, {{"X-A", "c"}}},
      {"a folded line first", "HTTP/1.1 200 OK\r\n folded\r\nX-A: b\r\n\r\n", 200, {{"X-A", "b"}}},
      {"no colon", "HTTP/1.1 200 OK\r\nno colon here\r\nX-A: b\r\n\r\n", 200, {{"X-A", "b"}}},
      {"a NUL", "HTTP/1.1 200 OK\r\n" + kNul + "X-A: b\r\n\r\n", 200, {{"X-A", "b"}}},
      {"a name that is no token", "HTTP/1.1 200 OK\r\nX (A): b\r\n: b\r\nX-A : b\r\n\r\n", 200, {{"X-A", "b"}}},
      {"bare line ends", "HTTP/1.1 204 No Content\nX-A: b\n\n", 204, {{"X-A", "b"}}},
      {"no status code", "HTTP/1.1\r\nX-A: b\r\n\r\n", 0, {{"X-A", "b"}}},
      {"a status code that is no number", "HTTP/1.1 2x0 OK\r\n\r\n", 0, {}},
      {"a status code too long", "HTTP/1.1 99999999999999999999999 OK\r\n\r\n", 0, {}},
      // Folded lines continue the line before them: after one that was skipped, they are skipped too.
      {"a folded line after a line without a colon", "HTTP/1.1 200 OK\r\nX-A: b\r\nno colon\r\n c\r\n\td\r\n\r\n", 200,
       {{"X-A", "b"}}},
      {"a folded line after a NUL", "HTTP/1.1 200 OK\r\nX-A: b\r\n" + kNul + " c\r\nX-B: e\r\n f\r\n\r\n", 200,
       {{"X-A", "b"}, {"X-B", "e f"}}},
      {"a folded line after a name that is no token", "HTTP/1.1 200 OK\r\nX-A: b\r\nX (A): c\r\n  \r\n d\r\n\r\n",
       200, {{"X-A", "b"}}},
      {"an interim answer first", "HTTP/1.1 100 Continue\r\nX-I: 1\r\n\r\nHTTP/1.1 200 OK\r\nX-A: b\r\n\r\n", 200,
       {{"X-A", "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns::AnswerHead head;
    // Every case, however odd its lines, must still reach the head's end rather than be refused.
    EXPECT_EQ(readHead(head, c.head), ns::AnswerHead::Line::End);
    EXPECT_EQ(head.status, c.status);
    // Fields are compared in order, with folded text joined to its field by one space ("b" then "
    // c " gives "b c").
    EXPECT_EQ(head.fields, c.fields);
  }
}

TEST(AnswerHead, ItsSizeIsBounded) {
  {
    SCOPED_TRACE("fields past the count are skipped");
    ns::AnswerHead head;
    // 5000 identical fields are read to the end, yet only kMaxFields of them are kept, each as its
    // own entry.
    EXPECT_EQ(readHead(head, "HTTP/1.1 200 OK\r\n" + repeated("X-A: b\r\n", 5000) + "\r\n"), ns::AnswerHead::Line::End);
    EXPECT_EQ(head.fields.size(), ns::AnswerHead::kMaxFields);
  }
  {
    SCOPED_TRACE("folded lines stop at the longest value");
    ns::AnswerHead head;
    // Two hundred folded lines of 1000 bytes each would grow one value by about 200 KB; the result
    // is not checked here, only the value's length.
    readHead(head, "HTTP/1.1 200 OK\r\nX-A: b\r\n" + repeated(" " + std::string(1000, 'c') + "\r\n", 200) + "\r\n");
    ASSERT_EQ(head.fields.size(), 1u);
    EXPECT_LE(head.fields[0].second.size(), ns::AnswerHead::kMaxValueLength);
  }
  {
    SCOPED_TRACE("a head past its bound is refused, interim answers counted");
    ns::AnswerHead head;
    // Each round is about 1027 bytes (the status line, a 1000-byte line without a colon that is
    // skipped, and the blank line), about 308 KB over 300 rounds. No single interim answer is
    // large, so refusal shows that their sizes add up.
    EXPECT_EQ(readHead(head, repeated("HTTP/1.1 100 Continue\r\n" + std::string(1000, 'x') + "\r\n\r\n", 300)),
              ns::AnswerHead::Line::Refused);
  }
}

class AnswerHeadOverTheWire : public NetTest {};

TEST_F(AnswerHeadOverTheWire, OddHeadsLoadOrFailAndTheProcessGoesOn) {
  struct Case {
    const char* name;
    std::string answer;
    long code;  // 0: loads, with X-A "b" and the body "ok"
  } cases[] = {
      {"a folded line of only blanks", "HTTP/1.1 200 OK\r\nX-A: b\r\n \r\nContent-Length: 2\r\n\r\nok", 0},
      {"a folded line of blanks last", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-A: b\r\n   \t \r\n\r\nok", 0},
      // The HTTP library itself refuses a folded line with no field before it, a line without a colon
      // and a NUL.
      {"a folded line first", "HTTP/1.1 200 OK\r\n \r\nX-A: b\r\nContent-Length: 2\r\n\r\nok",
       ns::NSURLErrorBadServerResponse},
      {"no colon", "HTTP/1.1 200 OK\r\nno colon\r\nX-A: b\r\nContent-Length: 2\r\n\r\nok",
       ns::NSURLErrorBadServerResponse},
      {"a NUL", "HTTP/1.1 200 OK\r\n" + kNul + "X-A: b\r\nContent-Length: 2\r\n\r\nok",
       ns::NSURLErrorBadServerResponse},
      {"a field repeated", "HTTP/1.1 200 OK\r\nX-A: b\r\n" + repeated("X-B: c\r\n", 2000) + "Content-Length: 2\r\n\r\nok", 0},
      {"a head past its bound", "HTTP/1.1 200 OK\r\nX-A: b\r\n" + repeated("X-B: " + std::string(1000, 'c') + "\r\n", 270) +
                                    "Content-Length: 2\r\n\r\nok",
       ns::NSURLErrorBadServerResponse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new peer, on a new port, for each case.
    RawAnswerPeer peer(c.answer);
    ASSERT_GT(peer.port(), 0);
    ns::URLResponseRef response;
    ns::ErrorRef error;
    auto data = ns::URLConnection::sendSynchronousRequest(
        requestFor("http://127.0.0.1:" + std::to_string(peer.port()) + "/"), &response, &error);
    // A case with a code must fail with exactly that code; nothing else is checked for it.
    if (c.code) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code(), c.code);
      continue;
    }
    // The code is printed only when an error came back, to show why the load failed.
    ASSERT_FALSE(error) << error->code();
    ASSERT_TRUE(data);
    EXPECT_EQ(nettest::text(*data), "ok");
    // The cast gives null for any answer that is not an HTTP one, which the next line fails on.
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
    ASSERT_TRUE(http);
    EXPECT_EQ(http->statusCode(), 200);
    EXPECT_EQ(http->valueForHTTPHeaderField("X-A").value_or(""), "b");
  }
}

}  // namespace
