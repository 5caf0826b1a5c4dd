/*
 * Runs a byte-at-a-time state machine over the framing, except in Data, where next() hands back as
 * much of the chunk as `in` holds. sizeLineRead() picks Data, or the trailer for a zero size.
 * Failed is final, like Ended, and every line count is bounded, so any input ends in Failed or
 * Ended.
 */
#include "platform/net/ChunkedBody.h"

#include <algorithm>

namespace ns {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The largest chunk size taken: what a signed 64-bit count can hold.
constexpr std::uint64_t kMaxChunk = 0x7fffffffffffffffULL;

}  // namespace

std::string_view ChunkedBody::next(std::string_view& in) {
  while (!in.empty()) {
    switch (state_) {
      case State::Ended:
      case State::Failed:
        return {};
      case State::Data: {
        // With size_ 10 and 4 bytes in `in`, the piece is 4 bytes and 6 are left for the next
        // call.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size_, in.size()));
        std::string_view piece = in.substr(0, n);
        in.remove_prefix(n);
        size_ -= n;
        if (size_ == 0) {
          state_ = State::DataEnd;
          lineBytes_ = 0;
        }
        return piece;
      }
      default:
        break;
    }
    char c = in.front();
    in.remove_prefix(1);
    switch (state_) {
      case State::SizeDigits: {
        if (++lineBytes_ > kMaxSizeLine) return fail();
        int digit = hexValue(c);
        if (digit >= 0) {
          // Checked before shifting: above kMaxChunk >> 4, one more digit would pass kMaxChunk, so
          // a 16th digit fails when the first was 8 or more.
          if (size_ > (kMaxChunk >> 4)) return fail();
          size_ = size_ << 4 | static_cast<std::uint64_t>(digit);
          ++digits_;
          break;
        }
        // A non-digit ends the size; a size line with no digits fails.
        if (digits_ == 0) return fail();
        state_ = State::SizeRest;
        if (c == '\n') sizeLineRead();
        break;
      }
      case State::SizeRest:
        if (++lineBytes_ > kMaxSizeLine) return fail();
        if (c == '\n') sizeLineRead();
        break;
      case State::DataEnd:
        // A line end: any carriage returns, then a line feed.
        if (++lineBytes_ > kMaxSizeLine) return fail();
        if (c == '\n') {
          state_ = State::SizeDigits;
          size_ = 0;
          lineBytes_ = 0;
        } else if (c != '\r') {
          return fail();
        }
        break;
      case State::Trailer:
        // Lines up to an empty one; carriage returns at a line's start do not make it a line.
        if (++trailerBytes_ > kMaxTrailerBytes) return fail();
        if (c == '\n') {
          // A line of only its line end ends the trailers and the body.
          if (trailerLine_ == 0) state_ = State::Ended;
          trailerLine_ = 0;
        } else if (c != '\r' || trailerLine_ > 0) {
          ++trailerLine_;
        }
        break;
      default:
        break;
    }
  }
  return {};
}

void ChunkedBody::sizeLineRead() {
  digits_ = 0;
  lineBytes_ = 0;
  // Size 0 is the last chunk.
  if (size_ == 0) {
    state_ = State::Trailer;
    trailerLine_ = 0;
  } else {
    state_ = State::Data;
  }
}

}  // namespace ns
