// NSString(URLEncode)'s signed query that the user-center web pages carry (who is logged in,
// when, and the sign the pages check), and the escaping of the values that go into it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace WebPageQuery {

// The key the user-center web pages check the sign with.
inline constexpr const char* kWebPageAppKey = "qmvb@!kfw";

// Percent-escapes everything but letters, digits and "-._" (the 30 reserved and unsafe ASCII
// characters included); escaped bytes are those of the GB 18030 form of the text.
std::optional<std::string> URLEncodedString(std::string_view text);
// A text escaped to stay one query value as the web pages read it back: everything but the
// unreserved characters.
std::string escapedQueryValue(std::string_view text);
// Whether the text is the MD5 of "username=…&appkey=…&logintime=…" (nil written "(null)").
bool isSignWithUserName(std::string_view text, const ns::Value& userName, const ns::Value& appkey,
                        const ns::Value& sinceTime);
// "?gid=…&gameid=…&sid=…&username=…&logintime=…&sign=…&device=ios" for the login of `login`;
// once that login has ended (or for a handle to nothing) the query names nobody (nil name and
// session id).
std::string getWebViewURLArgument(const ZQLoginTie& login);
// The same at a given time. The sign is computed over the raw values; every value in the query
// is percent-escaped.
std::string webViewURLArgumentAt(double secondsSince1970, const ns::Value& userName, const ns::Value& gameID,
                                 const ns::Value& sid);

}  // namespace WebPageQuery
