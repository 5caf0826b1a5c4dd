/*
 * Builds the signed query the user-center web pages take, plus the escaping used on its values.
 * webViewURLArgumentAt formats the time and user name once, signs them with the page key as an MD5
 * of a fixed text, then escapes each value before joining them. getWebViewURLArgument feeds it the
 * clock, the login's name and session id, and the store's game id.
 */
#include "usercenter/account/session/WebPageQuery.h"

#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "platform/core/Utf16.h"
#include "platform/foundation/PercentEncoding.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/TextDigest.h"

namespace {

// The characters the escaping call escapes on top of those a URL may not carry.
constexpr const char* kEscapedCharacters = ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`";

}  // namespace

std::optional<std::string> WebPageQuery::URLEncodedString(std::string_view text) {
  // The empty second argument exempts no character from escaping. Bytes are taken from the GB
  // 18030 form, so a non-ASCII character escapes to its GB 18030 bytes, not its UTF-8 ones.
  return ns::CFURLCreateStringByAddingPercentEscapes(
      text, "", kEscapedCharacters,
      ns::CFStringConvertEncodingToNSStringEncoding(ns::kCFStringEncodingGB_18030_2000));
}

std::string WebPageQuery::escapedQueryValue(std::string_view text) {
  // Built once; only these 66 characters pass unescaped.
  static const ns::CharacterSet unreserved = ns::CharacterSet::characterSetWithCharactersInString(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
  // The text is made valid UTF-8 first; if escaping still fails, the value becomes empty rather
  // than absent.
  return ns::stringByAddingPercentEncodingWithAllowedCharacters(ns::sanitizeUTF8(std::string(text)), unreserved)
      .value_or("");
}

bool WebPageQuery::isSignWithUserName(std::string_view text, const ns::Value& userName, const ns::Value& appkey,
                                           const ns::Value& sinceTime) {
  return text == TextDigest::md5String(ns::format("username=%@&appkey=%@&logintime=%@", userName, appkey, sinceTime));
}

std::string WebPageQuery::getWebViewURLArgument(const ZQLoginTie& login) {
  const auto session = login.session();
  // An ended login gives nil name and sid, so the query never carries a previous account.
  return webViewURLArgumentAt(core::Clock::current().wallTime(), session ? ns::Value(session->userName) : ns::Value(),
                              ShareVale::sharedInstance()->gameID(), session ? ns::Value(session->sid) : ns::Value());
}

std::string WebPageQuery::webViewURLArgumentAt(double secondsSince1970, const ns::Value& userName,
                                                    const ns::Value& gameID, const ns::Value& sid) {
  // The time is rounded to whole seconds, e.g. 1234.6 becomes "1235". The same text goes into the
  // sign and the query.
  std::string time = ns::format("%.0f", secondsSince1970);
  std::string name = ns::format("%@", userName);
  // The sign covers the unescaped name and time; only the copies placed in the query are escaped.
  std::string sign =
      TextDigest::md5String(ns::format("username=%@&appkey=%@&logintime=%@", name, kWebPageAppKey, time));
  // The game id is escaped once and sent under both gid and gameid.
  std::string game = escapedQueryValue(ns::format("%@", gameID));
  return "?gid=" + game + "&gameid=" + game + "&sid=" + escapedQueryValue(ns::format("%@", sid)) +
         "&username=" + escapedQueryValue(name) + "&logintime=" + time + "&sign=" + sign + "&device=ios";
}
