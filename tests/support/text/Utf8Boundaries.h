// The bytes and sequences at the edges of UTF-8, with what a reader must make of each: the code
// points read in order, U+FFFD standing for each byte that is not part of a character. Every
// reader of UTF-8 text is checked against this one table.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Utf16.h"

namespace testtext {

struct Utf8Boundary {
  std::string_view bytes;
  std::u32string_view read;  // one entry per step; U+FFFD: a byte that is not a character
  const char* what;
};

inline constexpr char32_t kBad = 0xFFFD;

using namespace std::string_view_literals;

inline constexpr Utf8Boundary kUtf8Boundaries[] = {
    {"A"sv, U"A"sv, "ASCII"},
    {"\x7F"sv, U"\x7F"sv, "last one-byte"},
    {"\x80"sv, U"\xFFFD"sv, "lone continuation byte 80"},
    {"\xBF"sv, U"\xFFFD"sv, "lone continuation byte BF"},
    {"\xC0\x80"sv, U"\xFFFD\xFFFD"sv, "C0: overlong NUL"},
    {"\xC1\xBF"sv, U"\xFFFD\xFFFD"sv, "C1: overlong DEL"},
    {"\xC2\x80"sv, U"\x80"sv, "first two-byte"},
    {"\xDF\xBF"sv, U"\x7FF"sv, "last two-byte"},
    {"\xE0\x9F\xBF"sv, U"\xFFFD\xFFFD\xFFFD"sv, "overlong three-byte"},
    {"\xE0\xA0\x80"sv, U"\x800"sv, "first three-byte"},
    {"\xED\x9F\xBF"sv, U"\xD7FF"sv, "last before the surrogates"},
    {"\xED\xA0\x80"sv, U"\xFFFD\xFFFD\xFFFD"sv, "first surrogate"},
    {"\xED\xBF\xBF"sv, U"\xFFFD\xFFFD\xFFFD"sv, "last surrogate"},
    {"\xEE\x80\x80"sv, U"\xE000"sv, "first after the surrogates"},
    {"\xEF\xBF\xBF"sv, U"\xFFFF"sv, "last three-byte"},
    {"\xF0\x8F\xBF\xBF"sv, U"\xFFFD\xFFFD\xFFFD\xFFFD"sv, "overlong four-byte"},
    {"\xF0\x90\x80\x80"sv, U"\x10000"sv, "first four-byte"},
    {"\xF4\x8F\xBF\xBF"sv, U"\x10FFFF"sv, "last code point"},
    {"\xF4\x90\x80\x80"sv, U"\xFFFD\xFFFD\xFFFD\xFFFD"sv, "past U+10FFFF"},
    {"\xF5\x80\x80\x80"sv, U"\xFFFD\xFFFD\xFFFD\xFFFD"sv, "F5 lead"},
    {"\xF7\xBF\xBF\xBF"sv, U"\xFFFD\xFFFD\xFFFD\xFFFD"sv, "F7 lead"},
    {"\xFE"sv, U"\xFFFD"sv, "FE"},
    {"\xFF"sv, U"\xFFFD"sv, "FF"},
    {"\xC3"sv, U"\xFFFD"sv, "two-byte cut by the end"},
    {"\xE4\xB8"sv, U"\xFFFD\xFFFD"sv, "three-byte cut by the end"},
    {"\xF0\x9F\x98"sv, U"\xFFFD\xFFFD\xFFFD"sv, "four-byte cut by the end"},
    {"\xC3\x28"sv, U"\xFFFD("sv, "lead before ASCII"},
    {"\xE4\x28\xAD"sv, U"\xFFFD(\xFFFD"sv, "ASCII inside a three-byte"},
    {"a\xE4\xB8\xADz"sv, U"a\x4E2Dz"sv, "ASCII around a character"},
};

// Whether every step of a row reads a character.
inline bool isWellFormed(const Utf8Boundary& row) { return row.read.find(kBad) == std::u32string_view::npos; }

// The row as a replacing reader writes it back.
inline std::string replaced(const Utf8Boundary& row) {
  std::string out;
  for (char32_t cp : row.read) ns::appendUTF8(out, cp);
  return out;
}

}  // namespace testtext
