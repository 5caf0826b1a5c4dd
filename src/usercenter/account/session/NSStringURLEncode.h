// NSString(URLEncode): the user-center SDK's text utilities — lowercase-hex MD5, the signed query
// the user-center web pages carry, pay order numbers, paths inside the SDK's resource bundle
// "ZQSDK.bundle", a number test, a time stamp and the input validators. The platform's string
// class has no such operations, so they are class functions here; the receiving text comes first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

class NSStringURLEncode {
 public:
  // The key the user-center web pages check the sign with.
  static constexpr const char* kWebPageAppKey = "qmvb@!kfw";

  // ---- operations on a receiving text ----

  // MD5 of the UTF-8 bytes (up to the first zero byte) as 32 lowercase hex digits.
  static std::string md5String(std::string_view text);
  // The first `length` bytes as lowercase hex; "" for a length of 0 or less.
  static std::string stringFromBytes(const unsigned char* bytes, long length);
  // Percent-escapes everything but letters, digits and "-._" (the 30 reserved and unsafe ASCII
  // characters included); escaped bytes are those of the GB 18030 form of the text.
  static std::optional<std::string> URLEncodedString(std::string_view text);
  // Absent, empty, or only spaces and tabs (line breaks count as content).
  static bool isEmptyOrWhitespace(const std::optional<std::string>& text);
  static std::string trimmedWhitespaceString(std::string_view text);
  static std::string trimmedWhitespaceAndNewlineString(std::string_view text);
  // Mobile or fixed-line phone numbers of the mainland numbering plan.
  static bool isTelephone(std::string_view text);
  // The general RFC 5322 address form, matched on the lowercased text.
  static bool isEmail(std::string_view text);
  // 6 to 20 characters with at least one digit and one letter.
  static bool isWeakPswd(std::string_view text);
  // Whether the text is the MD5 of "username=…&appkey=…&logintime=…" (nil written "(null)").
  static bool isSignWithUserName(std::string_view text, const ns::Value& userName, const ns::Value& appkey,
                                 const ns::Value& sinceTime);
  // "ZQSDK.bundle/<text>" when the app carries the SDK bundle, else the text.
  static std::string getImagePath(std::string_view text);

  // ---- class operations ----

  // The text an answer or session value stands for: texts as they are, numbers by their
  // description, "" for anything else.
  static std::string textOfValue(const ns::Value& value);
  // A text escaped to stay one query value as the web pages read it back: everything but the
  // unreserved characters.
  static std::string escapedQueryValue(std::string_view text);

  // "?gid=…&gameid=…&sid=…&username=…&logintime=…&sign=…&device=ios" for the session now.
  static std::string getWebViewURLArgument();
  // The SDK bundle's path, or the main bundle's when the SDK bundle is missing.
  static std::string getBundlePath();
  // Milliseconds since 1970 followed by a random 1-4 digit suffix.
  static std::string getOrderNumber();
  // Present, not empty, and only digits and full stops.
  static bool isNumber(const std::optional<std::string>& text);
  // Seconds since 1970, rounded, without decimals.
  static std::string getNowTimeTimestamp();

  // The pieces above at a given time (and random number), for callers that fix them.
  static std::string orderNumberAt(double secondsSince1970, std::uint32_t random);
  // The sign is computed over the raw values; every value in the query is percent-escaped.
  static std::string webViewURLArgumentAt(double secondsSince1970, const ns::Value& userName, const ns::Value& gameID,
                                          const ns::Value& sid);
};

// NSMutableDictionary(HTTP): request-parameter setters with a fixed rule for an absent (nil)
// value; a present value is always set.
class NSMutableDictionaryHTTP {
 public:
  // Absent: the empty text.
  static void setObjectForField(ns::Dictionary& dictionary, const ns::Value& value, const ns::Value& key);
  // Absent: null.
  static void setObjectForFKField(ns::Dictionary& dictionary, const ns::Value& value, const ns::Value& key);
  // Absent: the number 0.
  static void setObjectForTMField(ns::Dictionary& dictionary, const ns::Value& value, const ns::Value& key);
  // Absent: nothing changes.
  static void setObjectForOPField(ns::Dictionary& dictionary, const ns::Value& value, const ns::Value& key);
};
