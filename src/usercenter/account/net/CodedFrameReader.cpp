#include "usercenter/account/net/CodedFrameReader.h"

#include <bit>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/foundation/Base64.h"

namespace {

// A code unit that stands for one of the 64 base64 characters (not the padding sign).
bool isBase64Unit(std::uint16_t unit) { return unit <= 127 && ns::isBase64Character(static_cast<char>(unit)); }

// The codec reads whole padded groups of the alphabet and nothing else.
ns::Base64Reading strictReading() {
  ns::Base64Reading reading;
  reading.skipBlanks = false;
  reading.requirePadding = true;
  reading.exactPadding = true;
  return reading;
}

// The decimal number at `p` (eight bytes readable) without a branch per digit: which of the eight
// bytes are digits, then the value of the leading ones. `length` is the count of leading digits;
// a ninth or later digit is read one at a time (up to ten, enough to tell a number too long).
std::uint32_t readDigits(const char* p, int& length) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  // Less "0", digits are the bytes 0 to 9; a byte is not a digit when it is 10 or more, which
  // adding 0x76 carries into its top bit. A carry out of a byte that is not a digit may spoil the
  // bytes after it, which are not looked at.
  std::uint64_t values = word ^ (0x30 * kOnes);
  std::uint64_t notDigit = ((values + 0x76 * kOnes) | values) & (0x80 * kOnes);
  if (notDigit == 0) {
    std::uint32_t value = 0;
    length = 0;
    while (length < 10 && static_cast<unsigned>(static_cast<unsigned char>(p[length]) - '0') < 10)
      value = value * 10 + static_cast<unsigned>(p[length++] - '0');
    return value;
  }
  length = std::countr_zero(notDigit) / 8;
  if (length == 0) return 0;
  // The digits moved to the top bytes behind zeros, then folded pairwise into 2, 4 and 8 digit
  // numbers.
  std::uint64_t digits = values << (64 - 8 * length);
  digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFULL;
  digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFFULL;
  digits = (digits * 10000 + (digits >> 32)) & 0xFFFFFFFFULL;
  return static_cast<std::uint32_t>(digits);
}

}  // namespace

CodedFrameReader::CodedFrameReader(const std::array<char16_t, 64>& table, std::size_t expectedBytes) : table_(table) {
  out_.reserve(expectedBytes);
}

bool CodedFrameReader::fail(std::string reason) {
  if (!failed_) failure_ = std::move(reason);
  failed_ = true;
  return false;
}

bool CodedFrameReader::feed(const char* bytes, std::size_t length) {
  if (failed_) return false;
  if (stray_) {
    seen_ += length;
    return true;
  }
  const char* p = bytes;
  const char* end = bytes + length;
  const std::size_t pieceStart = seen_;
  seen_ += length;
  if (p < end && !started_) {
    if (*p != 'x') return fail("the frame does not start with \"x\" and end with \"y\"");
    started_ = true;
    ++p;
  }
  // The base64 text of the piece gathers here and is decoded by the codec a whole group at a
  // time; every number takes at least two characters of the piece with its separator.
  pending_.reserve(pending_.size() + length / 2 + 1);
  // The state in plain locals while the piece is read; written back on every way out.
  std::size_t index = state_.index;
  std::int64_t value = state_.value;
  int digits = state_.digits;
  bool sign = state_.sign, negative = state_.negative, ended = state_.ended;
  int filled = state_.filled, pads = state_.pads;
  bool ok = true;
  while (p < end) {
    if (ended) {
      ok = fail("the frame does not start with \"x\" and end with \"y\"");
      break;
    }
    // Whole groups at once while a group starts here and the piece holds the longest one (four
    // numbers of nine digits, each with its separator). Anything out of the ordinary (a sign, the
    // end, padding, a malformed number) leaves the group to the character-by-character reading
    // below, which starts it over from its first character.
    if (digits == 0 && filled == 0 && !sign && !pads) {
      while (end - p >= 40) {
        const char* q = p;
        char group[4];
        int k = 0;
        for (; k < 4; ++k) {
          int length = 0;
          std::uint32_t number = readDigits(q, length);
          if (length == 0 || length > 9 || q[length] != '_') break;
          q += length;
          auto unit = static_cast<std::uint16_t>(number - table_[(index + static_cast<std::size_t>(k)) & 63]);
          if (!isBase64Unit(unit)) break;
          group[k] = static_cast<char>(unit);
          ++q;
        }
        if (k < 4) break;
        pending_.append(group, 4);
        index += 4;
        p = q;
      }
    }
    // The common case first: a run of digits.
    while (p < end && static_cast<unsigned>(*p - '0') < 10) {
      if (digits == 9) break;
      value = value * 10 + (*p++ - '0');
      ++digits;
    }
    if (p == end) break;
    char c = *p++;
    if (c == '_' || c == 'y') {
      if (digits == 0 || digits > 9) {
        ok = failNumber(index);
        break;
      }
      auto unit = static_cast<std::uint16_t>((negative ? -value : value) - table_[index & 63]);
      if (!isBase64Unit(unit)) {
        if (unit == '\r' || unit == '\n') {
          ok = fail("a line break at position " + std::to_string(index));
          break;
        }
        if (unit != '=') {
          ok = fail("character " + std::to_string(index) + " is outside base64");
          break;
        }
        // Padding only closes the last group: "xx==" or "xxx=".
        if (filled < 2) {
          ok = fail("the base64 text is malformed");
          break;
        }
        ++pads;
      } else if (pads) {
        ok = fail("the base64 text is malformed");
        break;
      }
      pending_.push_back(static_cast<char>(unit));
      if (++filled == 4) {
        filled = 0;
        // After a padded group only the end may come.
        if (pads) pads = 4;
      }
      ++index;
      value = 0;
      digits = 0;
      sign = negative = false;
      ended = c == 'y';
    } else if ((c == '-' || c == '+') && digits == 0 && !sign) {
      sign = true;
      negative = c == '-';
    } else if (static_cast<unsigned>(c - '0') < 10) {
      // A tenth digit.
      ok = failNumber(index);
      break;
    } else {
      stray_ = true;
      strayOffset_ = pieceStart + static_cast<std::size_t>(p - bytes) - 1;
      strayIndex_ = index;
      break;
    }
  }
  if (ok && !decodePending()) ok = fail("the base64 text is malformed");
  state_.index = index;
  state_.value = value;
  state_.digits = digits;
  state_.sign = sign;
  state_.negative = negative;
  state_.ended = ended;
  state_.filled = filled;
  state_.pads = pads;
  return ok;
}

bool CodedFrameReader::decodePending() {
  const std::size_t whole = pending_.size() / 4 * 4;
  if (whole == 0) return true;
  const std::size_t used = out_.size();
  out_.resize(used + whole / 4 * 3);
  ns::Base64Decoding decoding = ns::base64DecodeInto(std::string_view(pending_.data(), whole),
                                                     std::span<std::uint8_t>(out_.data() + used, whole / 4 * 3),
                                                     strictReading());
  out_.resize(used + decoding.written);
  pending_.erase(0, whole);
  return decoding.failure == ns::Base64Failure::None;
}

bool CodedFrameReader::finish() {
  if (failed_) return false;
  if (seen_ < 2) return fail("the frame is shorter than \"xy\"");
  if (stray_) {
    if (strayOffset_ + 1 == seen_) return fail("the frame does not start with \"x\" and end with \"y\"");
    return failNumber(strayIndex_);
  }
  // Digits that ran to the end without their "y".
  if (!state_.ended) return fail("the frame does not start with \"x\" and end with \"y\"");
  if (state_.filled != 0) return fail("the base64 text is malformed");
  return true;
}
