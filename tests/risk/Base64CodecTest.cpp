// The three copies of the base64 codec (the identifier library's and the risk-control SDK's two)
// run through one table of cases and must agree on every one; then what sets the risk-control
// copies apart: only one of them keeps the consistency checks.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "dvid/DVIDBase64Codec.h"
#include "platform/core/Exception.h"
#include "risk/APSecXCryptoBase64Codec.h"
#include "risk/ASSSecurityBase64Codec.h"

namespace {

using Result = std::optional<ns::Bytes>;

// Copies every char of the view, embedded zero bytes included, so inputs such as "QQ==\0garbage"
// reach the decoder whole.
ns::Bytes bytes(std::string_view s) { return ns::Bytes(s.begin(), s.end()); }
// A failed result becomes the string "(nil)", so success and failure can both be compared as plain
// strings in EXPECT_EQ.
std::string text(const Result& r) { return r ? std::string(r->begin(), r->end()) : "(nil)"; }

// The operations of one codec class, reached the same way for all three.
struct Codec {
  const char* name;
  // The web-safe encoders take one more flag, which chooses whether '=' padding is written; the
  // encoding table checks it as its webSafe and webSafePadded columns.
  std::function<Result(const ns::Bytes&)> encode, decode, webSafeDecode;
  std::function<Result(const ns::Bytes&, bool)> webSafeEncode;
  std::function<std::optional<std::string>(const ns::Bytes&)> encodeText;
  std::function<std::optional<std::string>(const ns::Bytes&, bool)> webSafeEncodeText;
  std::function<Result(std::string_view)> decodeText, webSafeDecodeText;
};

template <class C>
Codec codec(const char* name) {
  // Each lambda forwards to the static member of the same role on C, so all three classes are
  // driven through one Codec value; C must have every listed member or the template does not
  // compile.
  return Codec{name,
               [](const ns::Bytes& d) { return C::encodeData(d); },
               [](const ns::Bytes& d) { return C::decodeData(d); },
               [](const ns::Bytes& d) { return C::webSafeDecodeData(d); },
               [](const ns::Bytes& d, bool p) { return C::webSafeEncodeData(d, p); },
               [](const ns::Bytes& d) { return C::stringByEncodingData(d); },
               [](const ns::Bytes& d, bool p) { return C::stringByWebSafeEncodingData(d, p); },
               [](std::string_view t) { return C::decodeString(t); },
               [](std::string_view t) { return C::webSafeDecodeString(t); }};
}

std::vector<Codec> allCodecs() {
  // Order matters: RoundTripsAgreeOnRandomData takes element 0, DVIDBase64Codec, as the reference
  // encoding.
  return {codec<dvid::DVIDBase64Codec>("DVIDBase64Codec"), codec<risk::ASSSecurityBase64Codec>("ASSSecurityBase64Codec"),
          codec<risk::APSecXCryptoBase64Codec>("APSecXCryptoBase64Codec")};
}

struct DecodeCase {
  const char* name;
  // Held as std::string rather than a C string so cases with a zero byte keep the bytes after it.
  std::string input;
  const char* standard;  // nullptr: fails
  // Same convention as standard: nullptr means the web-safe decoder must return no value.
  const char* webSafe;
};

// Standard decoding needs the padding and web-safe does not ("QQ" gives "A" only web-safe). Set
// bits left after the last byte fail: in "QR==", R is 17 (010001), whose low four bits 0001 would
// be dropped, so the text is refused. For "+A==", '+' is 62 (111110) and A is 0, giving 11111000 =
// 0xF8.
const DecodeCase kDecodeCases[] = {
    {"padded one byte", "QQ==", "A", "A"},
    {"leftover bits", "QR==", nullptr, nullptr},
    {"padding missing", "QQ", nullptr, "A"},
    {"second = missing", "QQ=", nullptr, nullptr},
    {"space between the =", "QQ= =", "A", "A"},
    {"garbage after padding", "QQ==x", nullptr, nullptr},
    {"whitespace anywhere", "Q Q\r\n==", "A", "A"},
    {"tabs and form feeds", "\tQ\vQ\f=\x0b=\n", "A", "A"},
    {"= first in a group", "=QQ=", nullptr, nullptr},
    {"= second in a group", "Q===", nullptr, nullptr},
    {"single character", "Q", nullptr, nullptr},
    {"plus", "+A==", "\xf8", nullptr},
    {"slash", "/w==", "\xff", nullptr},
    {"minus", "-w==", nullptr, "\xfb"},
    {"underscore", "_w", nullptr, "\xff"},
    {"zero byte ends the input", std::string("QQ==\0garbage", 12), "A", "A"},
    {"zero byte before padding", std::string("QQ\0==", 5), nullptr, "A"},
    {"two bytes", "QUI=", "AB", "AB"},
    {"two bytes unpadded", "QUI", nullptr, "AB"},
    {"two bytes leftover", "QUJ=", nullptr, nullptr},
    {"three bytes", "QUJD", "ABC", "ABC"},
    {"rfc vector", "Zm9vYmFy", "foobar", "foobar"},
    {"rfc vector padded", "Zm9vYmE=", "fooba", "fooba"},
    {"trailing spaces after full groups", "Zm9v  \n", "foo", "foo"},
    {"spaces after single =", "QUI=  ", "AB", "AB"},
    {"non-space after single =", "QUI= x", nullptr, nullptr},
    {"only whitespace", " \r\n", nullptr, nullptr},
    {"only padding", "====", nullptr, nullptr},
    {"empty", "", nullptr, nullptr},
    {"invalid punctuation", "QQ*=", nullptr, nullptr},
    {"byte 160 is whitespace", "Q\xa0Q==", "A", "A"},
    {"byte 255 is whitespace", "QQ\xff==", "A", "A"},
    {"other high bytes are invalid", "Q\x80Q==", nullptr, nullptr},
};

TEST(Base64CodecTest, DecodingTableAgreesAcrossTheThreeCopies) {
  for (const auto& codec : allCodecs()) {
    for (const auto& c : kDecodeCases) {
      SCOPED_TRACE(std::string(codec.name) + ": " + c.name);
      ns::Bytes in = bytes(c.input);
      Result standard = codec.decode(in);
      Result webSafe = codec.webSafeDecode(in);
      EXPECT_EQ(text(standard), c.standard ? c.standard : "(nil)");
      EXPECT_EQ(text(webSafe), c.webSafe ? c.webSafe : "(nil)");
      // The text forms read only pure ASCII text.
      bool ascii = std::all_of(c.input.begin(), c.input.end(), [](char ch) { return static_cast<unsigned char>(ch) < 128; });
      // Bytes 160 and 255 count as whitespace in the byte forms, but any byte at or above 128
      // makes the text forms fail, so "Q\xa0Q==" decodes as bytes and not as text.
      EXPECT_EQ(text(codec.decodeText(c.input)), ascii ? text(standard) : "(nil)");
      EXPECT_EQ(text(codec.webSafeDecodeText(c.input)), ascii ? text(webSafe) : "(nil)");
    }
  }
}

TEST(Base64CodecTest, EncodingTableAgreesAcrossTheThreeCopies) {
  struct Case {
    ns::Bytes input;
    const char* standard;
    const char* webSafe;
    const char* webSafePadded;
  };
  // Worked case {0xFB, 0xFF}: 11111011 11111111 splits into 111110, 111111 and 1111 padded to
  // 111100, that is indices 62, 63 and 60, so "+/8=" standard and "-_8" web-safe. Sixteen 0xFF
  // bytes make five full groups "////" plus one byte, "/w==".
  const Case cases[] = {
      {{}, nullptr, nullptr, nullptr},
      {bytes("f"), "Zg==", "Zg", "Zg=="},
      {bytes("fo"), "Zm8=", "Zm8", "Zm8="},
      {bytes("foo"), "Zm9v", "Zm9v", "Zm9v"},
      {bytes("foob"), "Zm9vYg==", "Zm9vYg", "Zm9vYg=="},
      {{0xFB, 0xFF}, "+/8=", "-_8", "-_8="},
      {ns::Bytes(18, 0), "AAAAAAAAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAAAAAAAA"},
      {ns::Bytes(16, 0xFF), "/////////////////////w==", "_____________________w", "_____________________w=="},
  };
  for (const auto& codec : allCodecs()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(codec.name) + ": " + (c.standard ? c.standard : "empty"));
      // An empty input must fail in every form, which is why the empty case carries nullptr in all
      // three columns.
      EXPECT_EQ(text(codec.encode(c.input)), c.standard ? c.standard : "(nil)");
      EXPECT_EQ(codec.encodeText(c.input).value_or("(nil)"), c.standard ? c.standard : "(nil)");
      // The byte form is tried only unpadded and the text form only padded, so each padding
      // setting is covered by one of the two forms.
      EXPECT_EQ(text(codec.webSafeEncode(c.input, false)), c.webSafe ? c.webSafe : "(nil)");
      EXPECT_EQ(codec.webSafeEncodeText(c.input, true).value_or("(nil)"), c.webSafePadded ? c.webSafePadded : "(nil)");
    }
  }
}

TEST(Base64CodecTest, RoundTripsAgreeOnRandomData) {
  // The fixed seed keeps the random data the same on every run.
  std::mt19937 rng(77);
  auto codecs = allCodecs();
  // The step is 1 + length/8: lengths 1 to 8 one by one, then 10, 12, 14, 16, 19 and so on, so
  // every remainder modulo 3 is met.
  for (std::size_t length = 1; length < 200; length += 1 + length / 8) {
    ns::Bytes data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    Result reference = codecs[0].encode(data);
    ASSERT_TRUE(reference);
    // Padded standard output is four characters per started group of three: length 10 gives (12 /
    // 3) * 4 = 16.
    EXPECT_EQ(reference->size(), (length + 2) / 3 * 4);
    for (const auto& codec : codecs) {
      SCOPED_TRACE(std::string(codec.name) + " length " + std::to_string(length));
      EXPECT_EQ(codec.encode(data), reference);
      EXPECT_EQ(codec.decode(*reference), data);
      for (bool padded : {false, true}) {
        Result web = codec.webSafeEncode(data, padded);
        ASSERT_TRUE(web);
        EXPECT_EQ(web, codecs[0].webSafeEncode(data, padded));
        // The web-safe decoder must read back both the padded and the unpadded output.
        EXPECT_EQ(codec.webSafeDecode(*web), data);
      }
    }
  }
}

// DVIDBase64Codec and ASSSecurityBase64Codec throw when the destination is too small, while
// APSecXCryptoBase64Codec returns 0 and leaves the bytes past the given room alone.
TEST(Base64CodecTest, OnlyTwoCopiesKeepTheConsistencyChecks) {
  const std::uint8_t src[] = {1, 2, 3, 4};
  // Five characters of room, while four bytes need eight: two groups, the second padded.
  char small[5] = {};
  const char* encodeMessage = "our calc for encoded length was wrong";
  const char* decodeMessage = "our calc for decoded length was wrong";
  // True only when f throws objc::Exception carrying both the expected name and reason; a return
  // without throwing gives false, and other exception types are not caught here.
  auto raisesWith = [](const std::function<void()>& f, const std::string& reason) {
    try {
      f();
    } catch (const objc::Exception& e) {
      return e.name() == objc::kInternalInconsistencyException && e.reason() == reason;
    }
    return false;
  };

  // Four bytes need eight characters; five do not fit.
  EXPECT_TRUE(raisesWith(
      [&] {
        dvid::DVIDBase64Codec::baseEncode(src, 4, small, sizeof small, dvid::DVIDBase64Codec::standardAlphabet(), true);
      },
      encodeMessage));
  EXPECT_TRUE(raisesWith(
      [&] {
        risk::ASSSecurityBase64Codec::baseEncode(src, 4, small, sizeof small,
                                                 risk::ASSSecurityBase64Codec::standardAlphabet(), true);
      },
      encodeMessage));
  char guarded[9] = {};
  // The room given is 5 while the buffer holds 9, so bytes 5 to 8 show whether anything was
  // written past the room.
  EXPECT_EQ(risk::APSecXCryptoBase64Codec::baseEncode(src, 4, guarded, 5, risk::APSecXCryptoBase64Codec::standardAlphabet(),
                                                      true),
            0u);
  EXPECT_EQ(std::string(guarded + 5, 4), std::string(4, '\0'));  // nothing beyond the destination

  // "QUJDRA==" decodes to four bytes; three do not hold them.
  const char* encoded = "QUJDRA==";
  std::uint8_t out[4] = {};
  EXPECT_TRUE(raisesWith(
      [&] {
        dvid::DVIDBase64Codec::baseDecode(encoded, 8, out, 3, dvid::DVIDBase64Codec::standardDecodingTable(), true);
      },
      decodeMessage));
  EXPECT_TRUE(raisesWith(
      [&] {
        risk::ASSSecurityBase64Codec::baseDecode(encoded, 8, out, 3,
                                                 risk::ASSSecurityBase64Codec::standardDecodingTable(), true);
      },
      decodeMessage));
  // Room 3 of 4 bytes; the 0xEE in the last byte is checked afterwards to prove nothing went past
  // the room.
  std::uint8_t guardedOut[4] = {0, 0, 0, 0xEE};
  EXPECT_EQ(risk::APSecXCryptoBase64Codec::baseDecode(encoded, 8, guardedOut, 3,
                                                      risk::APSecXCryptoBase64Codec::standardDecodingTable(), true),
            0u);
  EXPECT_EQ(guardedOut[3], 0xEE);

  // Absent buffers and empty lengths are failures in all three.
  EXPECT_EQ(risk::APSecXCryptoBase64Codec::baseEncode(nullptr, 4, small, 5, "", true), 0u);
  // These calls return 0 rather than throwing, even in the two copies that throw for a destination
  // too small.
  EXPECT_EQ(risk::ASSSecurityBase64Codec::baseDecode(encoded, 0, out, 4, risk::ASSSecurityBase64Codec::standardDecodingTable(),
                                                     true),
            0u);
  EXPECT_EQ(dvid::DVIDBase64Codec::baseDecode(encoded, 8, nullptr, 4, dvid::DVIDBase64Codec::standardDecodingTable(), true),
            0u);
}

}  // namespace
