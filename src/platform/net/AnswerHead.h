// An answer's head read one line at a time, as the HTTP library hands the lines on (each with its
// line end, the status line first, an empty line last). The lines come from whatever server a
// request or a page reaches, so reading takes every byte sequence without an exception and within
// fixed bounds: a line it cannot read (no colon, a name that is no token, a NUL, a folded line of
// only blanks, a field past the count) is skipped, with the folded lines that continue it, and a
// head longer than kMaxBytes is refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/net/URLRequest.h"

namespace ns {

struct AnswerHead {
  // The most bytes one head (an interim answer's included) may have; a longer one is refused.
  static constexpr std::size_t kMaxBytes = 256 * 1024;
  // The most fields kept from one head; later ones are skipped.
  static constexpr std::size_t kMaxFields = 256;
  // The longest value a field may grow to by folded lines; further folds are skipped.
  static constexpr std::size_t kMaxValueLength = 64 * 1024;

  enum class Line {
    Status,   // a status line: a new head begins
    Field,    // a field, or a folded line added to the last one
    End,      // the empty line ending the head
    Skipped,  // a line not read
    Refused,  // the head passed kMaxBytes: the answer is not read
  };

  long status = 0;
  std::string httpVersion;
  HTTPHeaderFields fields;
  std::size_t bytes = 0;  // of the head so far (interim answers included)

  Line take(std::string_view line);
  void clear() { *this = AnswerHead(); }

 private:
  // The last line was skipped: folded lines after it continue it, not the field before.
  bool skipping_ = false;
  Line skip() {
    skipping_ = true;
    return Line::Skipped;
  }
};

}  // namespace ns
