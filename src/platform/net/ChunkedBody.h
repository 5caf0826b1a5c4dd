// A chunked answer body as it comes off the wire: the chunk framing (size lines with their
// extensions, the line ends after each chunk, the trailer section) is taken off and the body's
// own bytes are handed on. The engine reads the framing itself rather than leave it to the HTTP
// library, so that every byte the server sends passes through the engine's count of what the
// answer read. The bytes come from whatever server a load reaches, so reading takes every byte
// sequence without an exception and within fixed bounds: a size line longer than kMaxSizeLine,
// trailers longer than kMaxTrailerBytes, or anything that is not chunk framing fails the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ns {

class ChunkedBody {
 public:
  // The longest chunk-size line, extensions and line end included; a real one is a few bytes.
  static constexpr std::size_t kMaxSizeLine = 4 * 1024;
  // The most bytes of trailer fields after the last chunk (they are read and not kept).
  static constexpr std::size_t kMaxTrailerBytes = 64 * 1024;

  // Reads from the front of `in` (taking what it reads off it) up to and including the next piece
  // of the body, and returns that piece (pointing into `in`'s bytes). The piece is empty when `in`
  // is used up, the body has ended or the framing failed.
  std::string_view next(std::string_view& in);

  // The last chunk and the trailers have been read: the body is whole.
  bool ended() const { return state_ == State::Ended; }
  bool failed() const { return state_ == State::Failed; }

 private:
  enum class State {
    SizeDigits,  // the chunk size, in hexadecimal
    SizeRest,    // extensions, up to the line's end
    Data,        // the chunk's bytes
    DataEnd,     // the line end after them
    Trailer,     // trailer lines, up to an empty one
    Ended,
    Failed,
  };
  void sizeLineRead();
  std::string_view fail() {
    state_ = State::Failed;
    return {};
  }

  State state_ = State::SizeDigits;
  std::uint64_t size_ = 0;         // of the chunk being read: its size, then what is left of it
  std::size_t digits_ = 0;         // of its size
  std::size_t lineBytes_ = 0;      // of the size line, or of the line end after a chunk, so far
  std::size_t trailerBytes_ = 0;   // of the trailer section so far
  std::size_t trailerLine_ = 0;    // bytes of the trailer line being read, its line end not counted
};

}  // namespace ns
