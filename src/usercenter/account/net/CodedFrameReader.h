// Reads a CodedBody frame ("x" numbers joined by "_" "y") as it arrives, a piece at a time: each
// number is shifted back by the key table and decoded at once, four base64 characters to three
// bytes, so the frame text is never held whole. Malformed input stops the reader with a reason.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/Value.h"

class CodedFrameReader {
 public:
  explicit CodedFrameReader(const std::array<char16_t, 64>& table, std::size_t expectedBytes = 0);

  // Takes the next piece of the frame; false once the frame is known to be malformed.
  bool feed(const char* bytes, std::size_t length);
  // After the last piece: true when the frame was complete and well formed.
  bool finish();

  const std::string& failure() const { return failure_; }
  ns::Bytes takeBytes() { return std::move(out_); }

 private:
  // Where reading stands between pieces; copied into locals while a piece is read.
  struct State {
    std::size_t index = 0;  // the number being read
    std::int64_t value = 0;
    int digits = 0;
    bool sign = false, negative = false;
    bool ended = false;
    std::uint32_t bits = 0;  // the sextets of the group so far
    int filled = 0;          // numbers in the group
    int pads = 0;            // padding signs in the group
  };
  bool fail(std::string reason);
  bool failNumber(std::size_t index) { return fail("number " + std::to_string(index) + " is not a decimal number"); }

  std::array<char16_t, 64> table_;
  ns::Bytes out_;
  std::string failure_;
  std::size_t seen_ = 0;  // bytes fed
  bool started_ = false, failed_ = false;
  // A character that is neither digit, sign nor separator stops the reading; whether it was the
  // frame's last byte (a frame that does not end with "y") is known only at the end.
  bool stray_ = false;
  std::size_t strayOffset_ = 0, strayIndex_ = 0;
  State state_;
};
