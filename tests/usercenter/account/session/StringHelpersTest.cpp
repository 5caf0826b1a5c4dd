// NSString(URLEncode) and NSMutableDictionary(HTTP): digests, escaping, trimming, validators, the
// signed web-page query, order numbers, bundle paths and the parameter setters.
#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/foundation/PercentEncoding.h"
#include "support/platform/AppHarness.h"
#include "usercenter/account/session/InputChecks.h"
#include "usercenter/account/session/OrderNumbers.h"
#include "usercenter/account/session/RequestParameters.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/TextDigest.h"
#include "usercenter/account/session/WebPageQuery.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace {

TEST(StringHelpersTest, MD5Texts) {
  EXPECT_EQ(TextDigest::md5String(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(TextDigest::md5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The digest is the same as for "abc", so text after an embedded NUL does not count.
  EXPECT_EQ(TextDigest::md5String(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
  const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  // Each byte becomes two lowercase hex digits, with leading zeros kept. A zero or negative count
  // gives an empty string.
  EXPECT_EQ(TextDigest::stringFromBytes(bytes, 4), "000fa0ff");
  EXPECT_EQ(TextDigest::stringFromBytes(bytes, 2), "000f");
  EXPECT_EQ(TextDigest::stringFromBytes(bytes, 0), "");
  EXPECT_EQ(TextDigest::stringFromBytes(bytes, -3), "");
}

TEST(StringHelpersTest, URLEncodedStringEscapesTheReservedCharactersInGB18030) {
  const std::string reserved = ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`";
  std::string escaped = WebPageQuery::URLEncodedString(reserved).value();
  // Each reserved character becomes one %XX escape, hence three times the length, with uppercase
  // hex digits only.
  EXPECT_EQ(escaped.size(), reserved.size() * 3);
  EXPECT_EQ(escaped.find_first_not_of("%0123456789ABCDEF"), std::string::npos) << escaped;
  // Letters, digits, hyphen, dot and underscore pass through unchanged.
  EXPECT_EQ(WebPageQuery::URLEncodedString("aZ09-._").value(), "aZ09-._");
  // 中 gives two escapes, one for each of its two GB18030 bytes, where UTF-8 would give three.
  EXPECT_EQ(WebPageQuery::URLEncodedString("中").value(), "%D6%D0");
  EXPECT_EQ(WebPageQuery::URLEncodedString("a b&c").value(), "a%20b%26c");
}

TEST(StringHelpersTest, WhitespaceTests) {
  struct Case {
    std::optional<std::string> text;
    bool emptyOrWhitespace;
    std::string trimmed;
    std::string trimmedWithNewlines;
  } cases[] = {
      {std::nullopt, true, "", ""},
      {"", true, "", ""},
      {" \t ", true, "", ""},
      {"\n", false, "\n", ""},
      {"  a b\t", false, "a b", "a b"},
      {"\u3000名字\u3000", false, "名字", "名字"},
      {"\r\n x \n", false, "\r\n x \n", "x"},
  };
  // Per the cases, a missing text counts as empty, but a lone line feed is not whitespace.
  // trimmedWhitespaceString keeps \r and \n at the edges while the newline variant strips them,
  // and both trim the ideographic space U+3000.
  for (auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<nil>"));
    EXPECT_EQ(InputChecks::isEmptyOrWhitespace(c.text), c.emptyOrWhitespace);
    if (!c.text) continue;
    EXPECT_EQ(InputChecks::trimmedWhitespaceString(*c.text), c.trimmed);
    EXPECT_EQ(InputChecks::trimmedWhitespaceAndNewlineString(*c.text), c.trimmedWithNewlines);
  }
}

TEST(StringHelpersTest, Validators) {
  struct Case {
    const char* text;
    bool telephone;
    bool email;
    bool weakPassword;
  } cases[] = {
      {"13800138000", true, false, false},
      {"15912345678", true, false, false},
      {"18612345678", true, false, false},
      {"1349123456", false, false, false},
      {"13491234567", true, false, false},
      {"17012345678", false, false, false},
      {"01012345678", true, false, false},
      {"0755123456", false, false, false},
      {"07551234567", true, false, false},
      {"player@example.com", false, true, false},
      {"First.Last+tag@Sub.Example.CN", false, true, false},
      {"a@[192.168.0.1]", false, true, true},
      {"a@b", false, false, false},
      {"no-at-sign.com", false, false, false},
      {"two@@example.com", false, false, false},
      {"abc123", false, false, true},
      {"abcdef", false, false, false},
      {"123456", false, false, false},
      {"a1", false, false, false},
      {"abcdefghij1234567890", false, false, true},
      {"abcdefghij12345678901", false, false, false},
      {"密码abc123", false, false, true},
  };
  // For telephones, eleven digits starting 13, 15, 18 or 0 pass, but 170 does not, and ten digits
  // fail. An email needs one @ and a domain that is dotted or a bracketed address. isWeakPswd is
  // true only for 6 to 20 characters that mix letters and digits; letters only, digits only, two
  // characters or 21 characters all fail.
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(InputChecks::isTelephone(c.text), c.telephone);
    EXPECT_EQ(InputChecks::isEmail(c.text), c.email);
    EXPECT_EQ(InputChecks::isWeakPswd(c.text), c.weakPassword);
  }
  // A long hostile text neither matches nor hangs.
  EXPECT_FALSE(InputChecks::isEmail(std::string(20000, 'a') + "@" + std::string(20000, 'b') + "!"));
}

TEST(StringHelpersTest, SignCheck) {
  // The sign is the MD5 of username, appkey and logintime joined as a query, so any differing
  // field fails.
  std::string sign = TextDigest::md5String("username=u1&appkey=k&logintime=1700000000");
  EXPECT_TRUE(WebPageQuery::isSignWithUserName(sign, "u1", "k", "1700000000"));
  EXPECT_FALSE(WebPageQuery::isSignWithUserName(sign, "u2", "k", "1700000000"));
  // A nil user name is signed as the text (null), and logintime may be passed as a number.
  EXPECT_TRUE(WebPageQuery::isSignWithUserName(TextDigest::md5String("username=(null)&appkey=k&logintime=1"),
                                               ns::Value(), "k", 1));
}

TEST(StringHelpersTest, NumbersAndOrderNumbers) {
  struct Case {
    std::optional<std::string> text;
    bool number;
  } cases[] = {{std::nullopt, false}, {"", false},     {"12.50", true}, {"1.5.0", true},
               {".", true},           {"1,000", false}, {"-1", false},   {" 1", false}};
  // Only digits and dots count, in any arrangement, so 1.5.0 and a lone dot pass. Commas, signs,
  // spaces, and empty or missing text fail.
  for (auto& c : cases) EXPECT_EQ(InputChecks::isNumber(c.text), c.number) << c.text.value_or("<nil>");

  // Wall time in milliseconds is truncated (.1234 gives 123) and followed by a suffix from the
  // second argument: 7 for 9007 and 1000 for 0.
  EXPECT_EQ(OrderNumbers::orderNumberAt(1700000000.1234, 9007), "17000000001237");
  EXPECT_EQ(OrderNumbers::orderNumberAt(1700000000.1234, 0xFFFFFFFFu), "1700000000123999");  // the addition wraps
  EXPECT_EQ(OrderNumbers::orderNumberAt(1700000000.0, 0), "17000000000001000");
}

class BundleHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { ShareVale::distroyInstance(); }
  void TearDown() override { ShareVale::distroyInstance(); }
  testing::AppHarness app;
};

TEST_F(BundleHelpersTest, ImagePathsFollowTheSDKBundle) {
  // Without a ZQSDK.bundle in the app bundle, image paths are bare names and the bundle path is
  // the app's own directory.
  EXPECT_EQ(SdkBundlePaths::getImagePath("zqr_logo.png"), "zqr_logo.png");
  EXPECT_EQ(SdkBundlePaths::getBundlePath(), app.bundleDirectory());
  app.addBundleFile("ZQSDK.bundle/zqr_logo.png", std::string("png"));
  EXPECT_EQ(SdkBundlePaths::getImagePath("zqr_logo.png"), "ZQSDK.bundle/zqr_logo.png");
  EXPECT_EQ(SdkBundlePaths::getBundlePath(), app.bundleDirectory() + "/ZQSDK.bundle");
}

TEST_F(BundleHelpersTest, TimeStamps) {
  app.clock()->setWallTime(1700000000.6);
  // Seconds are rounded, so .6 past 1700000000 gives 1700000001. The order number instead keeps
  // the milliseconds, 1700000000600, plus a suffix of one to four digits.
  EXPECT_EQ(OrderNumbers::getNowTimeTimestamp(), "1700000001");
  std::string order = OrderNumbers::getOrderNumber();
  EXPECT_EQ(order.substr(0, 13), "1700000000600");
  EXPECT_GE(order.size(), 14u);
  EXPECT_LE(order.size(), 17u);
}

TEST_F(BundleHelpersTest, WebPageQueryIsSignedOverRawValuesAndEscaped) {
  app.clock()->setWallTime(1700000000.4);
  // The &amp; in the XML gives the game id 10&01, which the query must then escape.
  app.addBundleFile("ZQ.plist", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                                            "<key>ZENQOR_GAMEID</key><string>10&amp;01</string></dict></plist>"));
  ZQLoginSession::begin("玩家 a&b", "s=1");
  std::string query = WebPageQuery::getWebViewURLArgument(ZQLoginSession::loggedInNow());
  // The sign is taken over the raw user name, before escaping. The query escapes the name as
  // UTF-8, six escapes for the two CJK characters, unlike URLEncodedString's GB18030.
  std::string sign = TextDigest::md5String("username=玩家 a&b&appkey=qmvb@!kfw&logintime=1700000000");
  // gid and gameid both carry the plist's game id, and the sid s=1 has its = escaped as %3D.
  EXPECT_EQ(query, "?gid=10%2601&gameid=10%2601&sid=s%3D1&username=%E7%8E%A9%E5%AE%B6%20a%26b&logintime=1700000000&sign=" +
                       sign + "&device=ios");
}

TEST_F(BundleHelpersTest, WebPageQueryOfAFreshInstallation) {
  app.clock()->setWallTime(1700000000);
  // On a fresh installation every absent value, including the signed name, is the text (null),
  // escaped in the query as %28null%29.
  std::string sign = TextDigest::md5String("username=(null)&appkey=qmvb@!kfw&logintime=1700000000");
  EXPECT_EQ(WebPageQuery::getWebViewURLArgument(ZQLoginSession::loggedInNow()),
            "?gid=%28null%29&gameid=%28null%29&sid=%28null%29&username=%28null%29"
            "&logintime=1700000000&sign=" +
                sign + "&device=ios");
}

// Each setter handles an absent value its own way: field stores an empty string, FK a null, TM
// zero, and OP leaves the earlier value. A present value is stored by all four.
TEST(ParameterSettersTest, AbsentValuesFollowEachSettersRule) {
  using D = NSMutableDictionaryHTTP;
  struct Case {
    const char* name;
    void (*set)(ns::Dictionary&, const ns::Value&, const ns::Value&);
    ns::Value absentGives;  // nil: the earlier value stays
  } cases[] = {
      {"field", &D::setObjectForField, ""},
      {"FK", &D::setObjectForFKField, ns::Value::null()},
      {"TM", &D::setObjectForTMField, 0},
      {"OP", &D::setObjectForOPField, "earlier"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns::Dictionary d{{"k", "earlier"}};
    // ns::Value() is the absent value passed to each setter.
    c.set(d, ns::Value(), "k");
    EXPECT_TRUE(d["k"].isEqual(c.absentGives)) << d["k"].description();
    c.set(d, 4, "k");
    EXPECT_TRUE(d["k"].isEqual(4));
  }
}

}  // namespace
