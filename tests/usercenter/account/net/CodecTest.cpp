// The payload codec against fixed key tables and against the loopback server's own decoder and
// encoder, its refusals, the key-table file, and the gzip layer underneath.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/Uuid.h"
#include "platform/foundation/JSONSerialization.h"
#include "support/platform/AppHarness.h"
#include "support/usercenter/UserCenterServer.h"
#include "usercenter/account/net/CodedFrameReader.h"
#include "usercenter/account/net/DecodeGzipBase64.h"
#include "usercenter/account/net/cxrLFCGzipUtillity.h"

namespace {

using uctest::UserCenterServer;

// A key table whose 64 entries all hold the same code unit, so every position is shifted alike.
DecodeGzipBase64::KeyTable filled(char16_t unit) {
  DecodeGzipBase64::KeyTable table{};
  table.fill(unit);
  return table;
}

// Inflates a coded body back to its text frame. A body that does not inflate gives a marker
// string, so the comparison fails with a readable message.
std::string frameOf(const ns::Bytes& coded) {
  auto inflated = cxrLFCGzipUtillity::uncompressZippedData(coded);
  return inflated ? std::string(inflated->begin(), inflated->end()) : std::string("<not gzip>");
}

// Gzips text with the server's own gzip, giving bodies in the form the decoder reads.
ns::Bytes gzipText(const std::string& text) { return UserCenterServer::gzip(ns::Bytes(text.begin(), text.end())); }

// A frame carrying any text in place of base64.
std::string frameOfText(const std::string& text, const DecodeGzipBase64::KeyTable& table) {
  // Each byte of text is shifted by the table entry at its position modulo 64 and written as a
  // decimal number; the numbers are joined by underscores between x and y. Unlike
  // frameWithJSONData, the text need not be base64, so tests can build frames the encoder would
  // never produce.
  std::string frame = "x";
  for (std::size_t i = 0; i < text.size(); ++i)
    frame += (i ? "_" : "") + std::to_string(static_cast<unsigned char>(text[i]) + table[i % 64]);
  return frame + "y";
}

class CodecTest : public ::testing::Test {
 protected:
  // Each test starts with the server's default key table in the bundle file the codec reads;
  // useTable overwrites that file.
  void SetUp() override { useTable(UserCenterServer::defaultKeyTable()); }

  void useTable(const DecodeGzipBase64::KeyTable& table) {
    app.addBundleFile("ZQCodeKeys.json", UserCenterServer::keyTableJSON(table));
  }

  testing::AppHarness app;
};

TEST_F(CodecTest, AllZeroTableGivesTheExactFrame) {
  useTable(filled(u'0'));
  auto coded = DecodeGzipBase64::codingJSON(ns::Dictionary());
  ASSERT_TRUE(coded);
  // The frame is the base64 of the empty dictionary's JSON, each character shifted by the one
  // repeated entry.
  EXPECT_EQ(frameOf(*coded), "x149_99_96_109y");
  // One gzip member.
  ASSERT_GE(coded->size(), 2u);
  EXPECT_EQ((*coded)[0], 0x1f);
  EXPECT_EQ((*coded)[1], 0x8b);
}

TEST_F(CodecTest, LongBase64ShiftsItsLineBreaksLikeAnyCharacter) {
  DecodeGzipBase64::KeyTable table{};
  // Entry i holds i itself, so each number minus its position modulo 64 gives back the character.
  for (std::size_t i = 0; i < 64; ++i) table[i] = static_cast<char16_t>(i);
  // 60 bytes of JSON give 80 base64 characters: one line break after the 64th.
  ns::Bytes json(60, 'a');
  // The quotes make the 60 bytes a JSON string.
  json.front() = '"';
  json.back() = '"';
  std::string frame = DecodeGzipBase64::frameWithJSONData(json, table);
  std::vector<std::string> numbers;
  std::string inner = frame.substr(1, frame.size() - 2);
  // Splits the text between x and y at each underscore. The last number has no underscore after
  // it, so the loop stops when find returns npos.
  for (std::size_t start = 0, end; start <= inner.size(); start = end + 1) {
    end = inner.find('_', start);
    numbers.push_back(inner.substr(start, end - start));
    if (end == std::string::npos) break;
  }
  // 80 characters plus the two of the line break give 82 numbers, so the break characters are
  // shifted and counted in the position like any other character.
  ASSERT_EQ(numbers.size(), 82u);
  EXPECT_EQ(numbers[64], std::to_string('\r' + 0));  // position 64 uses entry 0
  // The line feed at position 65 takes entry 1, so positions keep counting through the break.
  EXPECT_EQ(numbers[65], std::to_string('\n' + 1));
  EXPECT_EQ(frame.front(), 'x');
  EXPECT_EQ(frame.back(), 'y');
}

TEST_F(CodecTest, RequestsRoundTripThroughTheServersDecoder) {
  std::string longText(500, 'q');
  struct Case {
    const char* name;
    ns::Value object;
  } cases[] = {
      {"empty", ns::Dictionary()},
      {"login", ns::Dictionary{{"z", "player01"}, {"b", "pa55word"}, {"c", "3"}, {"d", "1001"}}},
      {"number", ns::Dictionary{{"z", "2002"}, {"b", "13800138000"}, {"c", 4}}},
      {"unicode", ns::Dictionary{{"r", "张三"}, {"emoji", "😀"}, {"slash", "a/b"}}},
      {"exactly one line", ns::Dictionary{{"k", std::string(38, 'x')}}},  // 48 bytes of JSON: 64 characters
      {"many lines", ns::Dictionary{{"long", longText}, {"nested", ns::Dictionary{{"a", ns::Array{1, 2, 3}}}}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto coded = DecodeGzipBase64::codingJSON(c.object);
    ASSERT_TRUE(coded);
    uctest::UserCenterExchange exchange;
    // The server decodes with its own copy of the default table; parametersJSON shows what it read
    // when the comparison fails.
    ASSERT_TRUE(UserCenterServer::readCodedBody(*coded, UserCenterServer::defaultKeyTable(), exchange)) << exchange.failure;
    EXPECT_TRUE(exchange.parameters.isEqual(c.object)) << exchange.parametersJSON;
    // The request coder wraps base64 only when it runs past 64 characters, so a body of exactly 64
    // has no break and anything longer has one.
    EXPECT_EQ(exchange.base64.find("\r\n") != std::string::npos, exchange.base64.size() > 64);
  }
}

TEST_F(CodecTest, ServerAnswersDecode) {
  ns::Dictionary answer{{"z", "1"}, {"x", "登录成功"}, {"list", ns::Array{"a", 2, true}}, {"long", std::string(300, 'w')}};
  // The server codes the answer with the same default table, and decodingJSON must return an equal
  // value.
  ns::Value decoded = DecodeGzipBase64::decodingJSON(UserCenterServer::codedAnswer(answer, UserCenterServer::defaultKeyTable()));
  EXPECT_TRUE(decoded.isEqual(answer));
}

TEST_F(CodecTest, DecoderRefusesMalformedFrames) {
  auto table = UserCenterServer::defaultKeyTable();
  std::string good = DecodeGzipBase64::frameWithJSONData(ns::Bytes{'{', '}'}, table);
  // Base64 with line breaks: the client's own request form, which answers never use.
  std::string longJSON = "{\"k\":\"" + std::string(80, 'v') + "\"}";
  std::string withBreaks = DecodeGzipBase64::frameWithJSONData(ns::Bytes(longJSON.begin(), longJSON.end()), table);
  // '*' shifted by entry 0 reads back as a character outside the base64 alphabet.
  std::string notBase64 = "x" + std::to_string('*' + table[0]) + "_1_2_3y";
  // The opening of a valid frame: every JSON object's base64 begins with e, shifted here by entry
  // 0.
  std::string start = "x" + std::to_string('e' + table[0]);
  // Each malformed frame names text its log line must contain. e=w= has padding before the end,
  // e30 is not a whole group of four, and a thirteen-digit number counts as not a decimal.
  struct Case {
    const char* name;
    std::string frame;
    const char* reason;
  } cases[] = {
      {"line breaks", withBreaks, "line break"},
      {"no x", "q" + good.substr(1), "start with"},
      {"no y", good.substr(0, good.size() - 1) + "z", "start with"},
      {"letters", start + "_ab_3y", "not a decimal"},
      {"empty number", start + "__3y", "not a decimal"},
      {"outside base64", notBase64, "outside base64"},
      {"too long a number", start + "_1234567890123y", "not a decimal"},
      {"padding inside", frameOfText("e=w=", table), "malformed"},
      {"length", frameOfText("e30", table), "malformed"},
      {"negative", "x-5_1y", "outside base64"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns::LogCapture log;
    EXPECT_TRUE(DecodeGzipBase64::decodingJSON(gzipText(c.frame)).isNil());
    bool logged = false;
    // A case passes only if some log line starts with the decode-failure prefix and names its
    // reason, since decodingJSON itself only returns nil.
    for (auto& line : log.lines()) logged |= line.rfind("CodedBody解码失败----", 0) == 0 && line.find(c.reason) != std::string::npos;
    EXPECT_TRUE(logged) << (log.lines().empty() ? "" : log.lines().back());
  }
}

TEST_F(CodecTest, AFrameReadInPiecesGivesWhatItGivesWhole) {
  // Answers are inflated and read a window at a time: every cut of a frame must read the same,
  // good frames and bad ones alike.
  auto table = UserCenterServer::defaultKeyTable();
  std::string json = "{\"msg\":\"获取成功\",\"n\":[1,2,3],\"pad\":\"ab\"}";
  std::string good = DecodeGzipBase64::frameWithJSONData(ns::Bytes(json.begin(), json.end()), table);
  std::string start = "x" + std::to_string('e' + table[0]);
  // The frames are: good; one with letters for a number; one cut off with no y; one with the wrong
  // first character; and one with a number after the y.
  for (std::string frame : {good, start + "_ab_3y", start + "_12", "q" + good.substr(1), good + "_1"}) {
    SCOPED_TRACE(frame.substr(0, 20));
    std::string wholeFailure;
    auto whole = DecodeGzipBase64::dataWithFrame(frame, table, &wholeFailure);
    // Every cut from 0 to the full length, so empty first and last pieces are fed too.
    for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
      CodedFrameReader reader(table);
      // finish runs only if both feeds succeed, and the overall result must match the whole read.
      bool ok = reader.feed(frame.data(), cut) && reader.feed(frame.data() + cut, frame.size() - cut) && reader.finish();
      ASSERT_EQ(ok, whole.has_value()) << "cut at " << cut;
      // On success the bytes must match. On failure the reason text must match word for word.
      if (ok) EXPECT_EQ(reader.takeBytes(), *whole) << "cut at " << cut;
      else EXPECT_EQ(reader.failure(), wholeFailure) << "cut at " << cut;
    }
  }
  // A large answer through the streaming inflate, window by window.
  std::string big = "{\"list\":\"" + std::string(200000, 'z') + "\"}";
  // Base64 without line breaks, as answers carry it. About 200000 bytes of JSON give some 267000
  // characters, so the frame spans many windows.
  std::string frame = frameOfText(DecodeGzipBase64::base64Encode(ns::Bytes(big.begin(), big.end()), false), table);
  ns::Bytes gzipped = *cxrLFCGzipUtillity::gzipData(ns::Bytes(frame.begin(), frame.end()));
  std::string failure;
  auto streamed = DecodeGzipBase64::dataWithGzippedFrame(gzipped, table, &failure);
  ASSERT_TRUE(streamed) << failure;
  EXPECT_EQ(std::string(streamed->begin(), streamed->end()), big);
  // Cut short: no result.
  gzipped.resize(gzipped.size() / 2);
  EXPECT_FALSE(DecodeGzipBase64::dataWithGzippedFrame(gzipped, table, &failure));
}

TEST_F(CodecTest, ALongFrameReadsAlikeWholeAndACharacterAtATime) {
  // A long frame is read whole groups at a time; fed one character at a time it is read number
  // by number. Every number of the frame, in turn, is replaced by odd ones: both readings must
  // agree on the bytes or on the reason for refusing.
  auto table = UserCenterServer::defaultKeyTable();
  std::string json = "{\"msg\":\"获取成功\",\"list\":[\"" + std::string(120, 'q') + "\"],\"n\":12345}";
  std::string base64 = DecodeGzipBase64::base64Encode(ns::Bytes(json.begin(), json.end()), false);
  std::vector<std::string> numbers;
  // The unaltered numbers of the frame, one per base64 character.
  for (std::size_t i = 0; i < base64.size(); ++i)
    numbers.push_back(std::to_string(static_cast<unsigned char>(base64[i]) + table[i % 64]));
  // The number a given character would have at position i, for the odds that put a wrong character
  // in a number's place.
  auto unitAt = [&](std::size_t i, char c) { return std::to_string(static_cast<unsigned char>(c) + table[i % 64]); };
  struct Odd {
    const char* name;
    std::function<std::string(std::size_t, const std::string&)> replace;
    // keepsBytes means the changed number must still decode to the same JSON. Leading zeros up to
    // nine digits, a plus sign and adding 65536 are accepted. Ten digits, a minus sign, letters,
    // an empty number, padding, non-base64 characters, line breaks and an early y are refused.
    bool keepsBytes;
  } odds[] = {
      {"as given", [](std::size_t, const std::string& n) { return n; }, true},
      {"leading zeros to nine digits", [](std::size_t, const std::string& n) { return std::string(9 - n.size(), '0') + n; }, true},
      {"plus sign", [](std::size_t, const std::string& n) { return "+" + n; }, true},
      {"wrapped past 65536", [](std::size_t, const std::string& n) { return std::to_string(std::stoul(n) + 65536); }, true},
      {"ten digits", [](std::size_t, const std::string& n) { return std::string(10 - n.size(), '0') + n; }, false},
      {"minus sign", [](std::size_t, const std::string& n) { return "-" + n; }, false},
      {"letter", [](std::size_t, const std::string& n) { return n + "a"; }, false},
      {"empty", [](std::size_t, const std::string&) { return std::string(); }, false},
      {"padding", [&](std::size_t i, const std::string&) { return unitAt(i, '='); }, false},
      {"outside base64", [&](std::size_t i, const std::string&) { return unitAt(i, '*'); }, false},
      {"line break", [&](std::size_t i, const std::string&) { return unitAt(i, '\n'); }, false},
      {"end too early", [](std::size_t, const std::string& n) { return n + "y"; }, false},
  };
  for (const auto& odd : odds) {
    SCOPED_TRACE(odd.name);
    for (std::size_t at = 0; at < numbers.size(); ++at) {
      std::string frame = "x";
      // Rebuilds the whole frame with only the number at position at replaced.
      for (std::size_t i = 0; i < numbers.size(); ++i) frame += (i ? "_" : "") + (i == at ? odd.replace(i, numbers[i]) : numbers[i]);
      frame += "y";
      std::string wholeFailure;
      auto whole = DecodeGzipBase64::dataWithFrame(frame, table, &wholeFailure);
      CodedFrameReader slow(table);
      bool ok = true;
      // Fed one character at a time; once a feed fails, the short-circuit skips the rest.
      for (char c : frame) ok = ok && slow.feed(&c, 1);
      ok = ok && slow.finish();
      // Whole and character-at-a-time reading must agree on success, and then on the bytes or on
      // the reason.
      ASSERT_EQ(ok, whole.has_value()) << "number " << at << ": " << wholeFailure << slow.failure();
      if (ok) {
        ASSERT_EQ(slow.takeBytes(), *whole) << "number " << at;
      } else {
        ASSERT_EQ(slow.failure(), wholeFailure) << "number " << at;
      }
      // For accepted odds, the decoded bytes must also be the original JSON.
      if (odd.keepsBytes) {
        ASSERT_TRUE(whole) << "number " << at << ": " << wholeFailure;
        ASSERT_EQ(std::string(whole->begin(), whole->end()), json) << "number " << at;
      }
    }
  }
}

TEST_F(CodecTest, ShortAndEmptyBodiesGiveNil) {
  // Empty text, a lone x and an empty frame between x and y all give nil.
  for (std::string text : {"", "x", "xy"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(DecodeGzipBase64::decodingJSON(gzipText(text)).isNil());
  }
  EXPECT_TRUE(DecodeGzipBase64::decodingJSON(std::nullopt).isNil());
  // Bytes that are not gzip at all give nil too.
  EXPECT_TRUE(DecodeGzipBase64::decodingJSON(ns::Bytes{'n', 'o', 't'}).isNil());
}

TEST_F(CodecTest, UndecodableJSONIsLogged) {
  auto table = UserCenterServer::defaultKeyTable();
  // A well-formed frame around bytes that are not complete JSON, so only the JSON step fails.
  std::string frame = DecodeGzipBase64::frameWithJSONData(ns::Bytes{'[', '1'}, table);
  ns::LogCapture log;
  EXPECT_TRUE(DecodeGzipBase64::decodingJSON(gzipText(frame)).isNil());
  ASSERT_FALSE(log.lines().empty());
  // The last log line starts with the JSON failure prefix.
  EXPECT_EQ(log.lines().back().rfind("JSON序列化失败----", 0), 0u);
}

TEST_F(CodecTest, KeyTableComesFromTheBundleFile) {
  // Only the first UTF-16 code unit of an entry counts.
  std::string entries = "[";
  // Entry 0 is a two-character string; all the others are "1".
  for (int i = 0; i < 64; ++i) entries += std::string(i ? "," : "") + (i == 0 ? "\"中文\"" : "\"1\"");
  entries += "]";
  app.addBundleFile("ZQCodeKeys.json", entries);
  auto table = DecodeGzipBase64::getArray();
  ASSERT_TRUE(table);
  EXPECT_EQ((*table)[0], u'中');
  EXPECT_EQ((*table)[1], u'1');
  auto coded = DecodeGzipBase64::codingJSON(ns::Dictionary());
  ASSERT_TRUE(coded);
  // Worked: the base64 of {} is e30=. e takes entry 0, which is 中 (0x4E2D), while 3, 0 and = take
  // '1' (49): 51+49=100, 48+49=97 and 61+49=110.
  EXPECT_EQ(frameOf(*coded), "x" + std::to_string('e' + 0x4E2D) + "_100_97_110y");
  // The same table decodes what it coded.
  EXPECT_TRUE(DecodeGzipBase64::decodingJSON(coded).isEqual(ns::Dictionary()));
}

TEST_F(CodecTest, MissingOrMalformedKeyTableRefusesToCode) {
  std::string sixtyThree = "[";
  for (int i = 0; i < 63; ++i) sixtyThree += std::string(i ? "," : "") + "\"a\"";
  sixtyThree += "]";
  // 63 entries, text that is not JSON, and a JSON object in place of an array all fail to load.
  for (std::string file : {sixtyThree, std::string("not json"), std::string("{\"a\":1}")}) {
    SCOPED_TRACE(file);
    app.addBundleFile("ZQCodeKeys.json", file);
    ns::LogCapture log;
    EXPECT_FALSE(DecodeGzipBase64::getArray());
    EXPECT_FALSE(DecodeGzipBase64::codingJSON(ns::Dictionary{{"a", "b"}}));
    // Each failure logs a line that mentions the key table.
    EXPECT_TRUE(log.contains("key table"));
  }
}

TEST_F(CodecTest, UnserialisableObjectsAreLogged) {
  ns::LogCapture log;
  // Raw bytes and an empty value cannot be serialised, and each failure logs one line.
  EXPECT_FALSE(DecodeGzipBase64::codingJSON(ns::Value::data(ns::Bytes{1, 2})));
  EXPECT_FALSE(DecodeGzipBase64::codingJSON(ns::Value()));
  ASSERT_EQ(log.lines().size(), 2u);
  // The first line starts with the JSON failure prefix.
  EXPECT_EQ(log.lines()[0].rfind("JSON序列化失败----", 0), 0u);
}

TEST_F(CodecTest, PlainFormDecodesGzipJSON) {
  // The plain form inflates gzip and parses the JSON directly, with no frame or key table.
  EXPECT_TRUE(DecodeGzipBase64::cxr_decodingJSON(gzipText("{\"code\":\"1\",\"data\":[]}"))
                  .isEqual(ns::Dictionary{{"code", "1"}, {"data", ns::Array()}}));
  ns::LogCapture log;
  EXPECT_TRUE(DecodeGzipBase64::cxr_decodingJSON(gzipText("<html>")).isNil());
  EXPECT_TRUE(log.contains("JSON序列化失败----"));
  // JSON that is not gzipped gives nil, so the gzip layer is required.
  EXPECT_TRUE(DecodeGzipBase64::cxr_decodingJSON(ns::Bytes{'{', '}'}).isNil());
}

// The answers' base64 is read strictly: whole padded groups of the alphabet and nothing else.
TEST(CodecBase64Test, DecodingRefusesAnythingButWholePaddedGroups) {
  // A row with no bytes must be refused; a row with bytes must decode to exactly those bytes.
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } rows[] = {
      {"", ""},
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"QR==", "A"},  // unused bits are not looked at
      {"QQ", std::nullopt},
      {"QQ=", std::nullopt},
      {"Q===", std::nullopt},
      {"QQ=A", std::nullopt},
      {"QQ==QUJD", std::nullopt},
      {"QUJD\r\nQUJD", std::nullopt},
      {"QU JD", std::nullopt},
      {"QU-_", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto bytes = DecodeGzipBase64::base64Decode(row.text);
    ASSERT_EQ(bytes.has_value(), row.bytes.has_value());
    if (bytes) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *row.bytes);
    }
  }
  // 49 bytes give 68 characters. With line breaks on, the first break comes right after the 64th
  // character; with them off, there is none.
  EXPECT_EQ(DecodeGzipBase64::base64Encode(ns::Bytes(49, 'a'), true).find("\r\n"), 64u);
  EXPECT_EQ(DecodeGzipBase64::base64Encode(ns::Bytes(49, 'a'), false).find("\r\n"), std::string::npos);
}

TEST_F(CodecTest, ArrayFromStrSplitsUTF16CodeUnits) {
  EXPECT_EQ(DecodeGzipBase64::getArrayFromStr(""), std::vector<char16_t>());
  // Characters outside the basic plane become two units, their surrogate pair.
  EXPECT_EQ(DecodeGzipBase64::getArrayFromStr("a中😀"), (std::vector<char16_t>{u'a', u'中', 0xD83D, 0xDE00}));
}

TEST(GzipTest, CompressesAndRefusesEmptyInput) {
  ns::LogCapture log;
  // Empty and missing input are both refused, each with the same log line.
  EXPECT_FALSE(cxrLFCGzipUtillity::gzipData(ns::Bytes()));
  EXPECT_FALSE(cxrLFCGzipUtillity::gzipData(std::nullopt));
  EXPECT_EQ(log.count("+[cxrLFCGzipUtillity gzipData:]: Error: Can't compress an empty or nil NSData object"), 2u);
}

TEST(GzipTest, IncompressibleInputRoundTripsWhole) {
  for (std::size_t size : {1u, 100u, 4096u, 65536u, 300000u}) {
    SCOPED_TRACE(size);
    // Random bytes do not compress, so the gzip output is larger than the input.
    ns::Bytes random = ns::secureRandomBytes(size);
    auto zipped = cxrLFCGzipUtillity::gzipData(random);
    ASSERT_TRUE(zipped);
    EXPECT_GT(zipped->size(), size);
    // Both the server's gunzip and the client's own inflate must give the input back whole.
    auto back = UserCenterServer::gunzip(*zipped);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, random);
    EXPECT_EQ(cxrLFCGzipUtillity::uncompressZippedData(zipped), random);
  }
}

TEST(GzipTest, UncompressesGzipAndZlibAndRefusesTheRest) {
  ns::Bytes text(10000, 'z');
  ns::Bytes gz = UserCenterServer::gzip(text);
  EXPECT_EQ(cxrLFCGzipUtillity::uncompressZippedData(gz), text);
  // A zlib stream (window bits 15) is recognised too.
  ns::Bytes zlibStream{0x78, 0x9c, 0x4b, 0x4c, 0x4a, 0x06, 0x00, 0x02, 0x4d, 0x01, 0x27};
  EXPECT_EQ(cxrLFCGzipUtillity::uncompressZippedData(zlibStream), (ns::Bytes{'a', 'b', 'c'}));
  // Empty input inflates to empty bytes rather than failing, while missing input fails.
  EXPECT_EQ(cxrLFCGzipUtillity::uncompressZippedData(ns::Bytes()), ns::Bytes());
  EXPECT_FALSE(cxrLFCGzipUtillity::uncompressZippedData(std::nullopt));
  // Plain text and a gzip stream cut in half are refused.
  EXPECT_FALSE(cxrLFCGzipUtillity::uncompressZippedData(ns::Bytes{'p', 'l', 'a', 'i', 'n'}));
  ns::Bytes cut(gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2));
  EXPECT_FALSE(cxrLFCGzipUtillity::uncompressZippedData(cut));
}

TEST(GzipTest, InflationIsBounded) {
  // One byte past the inflate limit. Zeros compress well, so the gzip stays small.
  ns::Bytes huge(cxrLFCGzipUtillity::kMaxInflatedLength + 1, 0);
  ns::Bytes bomb = UserCenterServer::gzip(huge);
  huge.clear();
  // The gzip is well under 200000 bytes, so the refusal comes from the inflated length, not from
  // the size of the input.
  ASSERT_LT(bomb.size(), 200000u);
  EXPECT_FALSE(cxrLFCGzipUtillity::uncompressZippedData(bomb));
}

}  // namespace
