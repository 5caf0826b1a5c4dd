// The codecs' routines that fill a caller's buffer, on the shared base64 codec: what each returns
// for a destination of a given size, where the checked copies raise and the other returns 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "dvid/DVIDBase64Codec.h"
#include "platform/core/Exception.h"
#include "risk/APSecXCryptoBase64Codec.h"
#include "risk/ASSSecurityBase64Codec.h"

namespace {

constexpr long kRaises = -1;

struct Routines {
  const char* name;
  bool checked;
  std::function<std::size_t(const char*, std::size_t, std::uint8_t*, std::size_t, bool)> decode;
  std::function<std::size_t(const std::uint8_t*, std::size_t, char*, std::size_t, bool)> encode;
};

template <class C>
Routines routines(const char* name, bool checked) {
  return {name, checked,
          [](const char* src, std::size_t n, std::uint8_t* dest, std::size_t room, bool requirePadding) {
            return C::baseDecode(src, n, dest, room, C::standardDecodingTable(), requirePadding);
          },
          [](const std::uint8_t* src, std::size_t n, char* dest, std::size_t room, bool padded) {
            return C::baseEncode(src, n, dest, room, C::standardAlphabet(), padded);
          }};
}

// What a routine returned, or kRaises when it raised the internal-consistency exception.
long outcome(const std::function<std::size_t()>& run) {
  try {
    return static_cast<long>(run());
  } catch (const objc::Exception& e) {
    EXPECT_EQ(e.name(), objc::kInternalInconsistencyException);
    return kRaises;
  }
}

TEST(Base64CodecRoutinesTest, DecodingIntoADestinationOfEachSize) {
  struct Row {
    const char* text;
    std::size_t room;
    bool requirePadding;
    long checked;    // the identifier library's copy and ASSSecurityBase64Codec
    long unchecked;  // APSecXCryptoBase64Codec
  } rows[] = {
      {"QUJD", 3, true, 3, 3},
      {"QUJDRA==", 4, true, 4, 4},
      {"QUJDRA==", 3, true, kRaises, 0},  // the fifth character starts a fourth byte
      {"QUJDR", 3, true, kRaises, 0},
      {"QUJD*", 3, true, 0, 0},  // a bad character is found before the end of the room
      {"QR==", 3, true, 0, 0},   // set bits after the last byte
      {"QR==", 1, true, 1, 1},   // ...are not looked at where the destination has no room for them
      {"QQ", 1, false, 1, 1},
      {"QUI", 2, true, 0, 0},
      {"QUI=", 2, true, 2, 2},
  };
  for (const auto& r : {routines<dvid::DVIDBase64Codec>("DVIDBase64Codec", true),
                        routines<risk::ASSSecurityBase64Codec>("ASSSecurityBase64Codec", true),
                        routines<risk::APSecXCryptoBase64Codec>("APSecXCryptoBase64Codec", false)}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(r.name) + ": " + row.text + " into " + std::to_string(row.room));
      std::uint8_t dest[8] = {};
      std::uint8_t guard = 0xEE;
      dest[row.room] = guard;
      long got = outcome([&] { return r.decode(row.text, std::strlen(row.text), dest, row.room, row.requirePadding); });
      EXPECT_EQ(got, r.checked ? row.checked : row.unchecked);
      EXPECT_EQ(dest[row.room], guard);
    }
  }
}

// What a destination held before is no part of the result: a whole text decodes the same into
// a fresh buffer and into one left over from other work.
TEST(Base64CodecRoutinesTest, DecodingDoesNotReadWhatTheDestinationHeld) {
  struct Row {
    const char* text;
    long count;
  } rows[] = {{"QUJD", 3}, {"QUJDRA==", 4}, {"QUI=", 2}, {"QR==", 0}};
  for (const auto& r : {routines<dvid::DVIDBase64Codec>("DVIDBase64Codec", true),
                        routines<risk::ASSSecurityBase64Codec>("ASSSecurityBase64Codec", true),
                        routines<risk::APSecXCryptoBase64Codec>("APSecXCryptoBase64Codec", false)}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(r.name) + ": " + row.text);
      std::uint8_t used[8];
      std::fill(std::begin(used), std::end(used), 0xA5);
      EXPECT_EQ(outcome([&] { return r.decode(row.text, std::strlen(row.text), used, sizeof used, true); }), row.count);
    }
  }
}

TEST(Base64CodecRoutinesTest, EncodingIntoADestinationOfEachSize) {
  const std::uint8_t src[] = {'A', 'B', 'C', 'D'};
  struct Row {
    std::size_t room;
    bool padded;
    long checked;
    long unchecked;
    const char* text;
  } rows[] = {
      {8, true, 8, 8, "QUJDRA=="},
      {9, true, 8, 8, "QUJDRA=="},
      {7, true, kRaises, 0, nullptr},
      {6, false, 6, 6, "QUJDRA"},
      {5, false, kRaises, 0, nullptr},
  };
  for (const auto& r : {routines<dvid::DVIDBase64Codec>("DVIDBase64Codec", true),
                        routines<risk::ASSSecurityBase64Codec>("ASSSecurityBase64Codec", true),
                        routines<risk::APSecXCryptoBase64Codec>("APSecXCryptoBase64Codec", false)}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(r.name) + ": into " + std::to_string(row.room));
      char dest[12] = {};
      long got = outcome([&] { return r.encode(src, sizeof src, dest, row.room, row.padded); });
      EXPECT_EQ(got, r.checked ? row.checked : row.unchecked);
      if (row.text && got > 0) {
        EXPECT_EQ(std::string(dest, static_cast<std::size_t>(got)), row.text);
      }
      EXPECT_EQ(dest[row.room], '\0');  // nothing past the end
    }
  }
}

}  // namespace
