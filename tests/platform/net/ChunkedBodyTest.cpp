// A chunked body's framing is taken off whatever way its bytes are split, and framing that is
// not chunked, or a size line or trailers past their bounds, fail the body.
#include "platform/net/ChunkedBody.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class End { Ended, Failed, Open };

struct Read {
  std::string body;
  End end = End::Open;
};

// Feeds `wire` in pieces of `step` bytes (0: all at once).
Read readChunked(const std::string& wire, std::size_t step) {
  ns::ChunkedBody chunked;
  Read read;
  // Feeding stops once the body has ended or failed, so bytes after the last chunk are never
  // offered; the "bytes after the end" case relies on this.
  for (std::size_t at = 0; at < wire.size() && read.end == End::Open;) {
    // A step of 0 takes the whole wire as one piece; otherwise pieces are step bytes with a
    // shorter last one, e.g. 10 bytes at step 7 go as 7 then 3.
    std::size_t n = step ? std::min(step, wire.size() - at) : wire.size();
    // The inner loop ends only when `in` is empty or the body ended or failed, so it relies on
    // each next call taking bytes off the front of `in`.
    std::string_view in(wire.data() + at, n);
    at += n;
    while (!in.empty() && !chunked.ended() && !chunked.failed()) read.body.append(chunked.next(in));
    if (chunked.ended()) read.end = End::Ended;
    // Checked after ended, so a body reporting both counts as Failed.
    if (chunked.failed()) read.end = End::Failed;
  }
  return read;
}

TEST(ChunkedBody, TakesTheFramingOffOrFails) {
  // The at-bound case drops 4 of these: "1;", kMaxSizeLine - 4 'x's and "\r\n" make a size line of
  // exactly kMaxSizeLine bytes, while the full string puts it 4 bytes past.
  const std::string longExtension(ns::ChunkedBody::kMaxSizeLine, 'x');
  std::string manyTrailers;
  while (manyTrailers.size() <= ns::ChunkedBody::kMaxTrailerBytes) manyTrailers += "X-T: " + std::string(100, 't') + "\r\n";
  struct Case {
    const char* name;
    std::string wire;
    std::string body;
    End end;
  } cases[] = {
      {"chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", End::Ended},
      {"extensions and trailers", "5;a=b;c\r\nhello\r\n3 ; x=\"y\"\r\nabc\r\n0;z\r\nT: 1\r\nU: 2\r\n\r\n", "helloabc",
       End::Ended},
      {"bare line ends", "5\nhello\n0\n\n", "hello", End::Ended},
      {"upper-case digits and leading zeros", "00A\r\n0123456789\r\n0\r\n\r\n", "0123456789", End::Ended},
      {"bytes after the end are not read", "1\r\na\r\n0\r\n\r\n1\r\nb\r\n", "a", End::Ended},
      {"a body cut short", "5\r\nhel", "hel", End::Open},
      {"a size line cut short", "5\r\nhello\r\n3;abc", "hello", End::Open},
      {"no size", ";x\r\nhello\r\n", "", End::Failed},
      {"a size that is no number", "zz\r\nhello\r\n", "", End::Failed},
      {"no line end after a chunk", "5\r\nhelloX\r\n0\r\n\r\n", "hello", End::Failed},
      {"a size past 64 bits", "10000000000000000\r\n", "", End::Failed},
      {"a size line at its bound", "1;" + longExtension.substr(4) + "\r\na\r\n0\r\n\r\n", "a", End::Ended},
      {"a size line past its bound", "1;" + longExtension + "\r\na\r\n0\r\n\r\n", "", End::Failed},
      {"carriage returns without end after a chunk", "1\r\na" + std::string(ns::ChunkedBody::kMaxSizeLine + 1, '\r'),
       "a", End::Failed},
      {"trailers past their bound", "1\r\na\r\n0\r\n" + manyTrailers + "\r\n", "a", End::Failed},
  };
  for (const auto& c : cases) {
    // Every case must give the same result whole, byte by byte and in 7-byte pieces, so splits
    // inside size lines, line ends and trailers are exercised.
    for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      Read read = readChunked(c.wire, step);
      EXPECT_EQ(read.body, c.body);
      EXPECT_EQ(read.end, c.end);
    }
  }
}

}  // namespace
