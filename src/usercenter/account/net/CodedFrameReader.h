// Reads a CodedBody frame ("x" numbers joined by "_" "y") as it arrives, a piece at a time: each
// number is shifted back by the key table into a base64 character, and the platform's codec
// decodes the characters of a piece a whole group at a time, so the frame text is never held
// whole. Malformed input stops the reader with a reason.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/Value.h"
#include "platform/net/AnswerDecoding.h"

class CodedFrameReader : public ns::AnswerTextReader {
 public:
  explicit CodedFrameReader(const std::array<char16_t, 64>& table, std::size_t expectedBytes = 0);

  // Takes the next piece of the frame; false once the frame is known to be malformed.
  bool feed(const char* bytes, std::size_t length) override;
  // After the last piece: true when the frame was complete and well formed.
  bool finish() override;

  std::string failure() const override { return failure_; }
  ns::Bytes takeBytes() override { return std::move(out_); }

 private:
  // Where reading stands between pieces; copied into locals while a piece is read.
  struct State {
    std::size_t index = 0;  // the number being read
    std::int64_t value = 0;
    int digits = 0;
    bool sign = false, negative = false;
    bool ended = false;
    int filled = 0;          // numbers in the group
    int pads = 0;            // padding signs in the group
  };
  bool fail(std::string reason);
  // Decodes the whole groups gathered so far; false when the codec refuses them.
  bool decodePending();
  bool failNumber(std::size_t index) { return fail("number " + std::to_string(index) + " is not a decimal number"); }

  std::array<char16_t, 64> table_;
  ns::Bytes out_;
  std::string pending_;  // base64 characters not yet decoded (less than a group between pieces)
  std::string failure_;
  std::size_t seen_ = 0;  // bytes fed
  bool started_ = false, failed_ = false;
  // A character that is neither digit, sign nor separator stops the reading; whether it was the
  // frame's last byte (a frame that does not end with "y") is known only at the end.
  bool stray_ = false;
  std::size_t strayOffset_ = 0, strayIndex_ = 0;
  State state_;
};
