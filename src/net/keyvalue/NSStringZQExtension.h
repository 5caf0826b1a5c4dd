// NSString(ZQExtension): the text helpers of the model mapping (key styles, integer test, a
// lenient address from text). An empty text comes back as itself.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/URL.h"

// Each character that differs from its lower-case form becomes "_" and that lower-case form
// (userName gives user_name, URL gives _u_r_l).
std::string kv_underlineFromCamel(std::string_view text);
// Split at "_": the first piece as it is, each later non-empty piece with its first character
// upper-cased (user_name gives userName, a__b gives aB, _a gives A).
std::string kv_camelFromUnderline(std::string_view text);
std::string kv_firstCharLower(std::string_view text);
std::string kv_firstCharUpper(std::string_view text);
// Whether the text reads as a decimal integer (optional sign, blanks around) and nothing else.
bool kv_isPureInt(std::string_view text);
// The address made of the text with every character that may not stand in an address escaped
// as UTF-8 ("!$&'()*+,-./:;=?@_~%#[]" stay, so escapes already present survive); nullptr when
// that is still not a valid address.
ns::URLRef kv_url(std::string_view text);

// Earlier names of the helpers above.
namespace ZQExtensionDeprecated_v_2_5_16 {
inline std::string underlineFromCamel(std::string_view text) { return kv_underlineFromCamel(text); }
inline std::string camelFromUnderline(std::string_view text) { return kv_camelFromUnderline(text); }
inline std::string firstCharLower(std::string_view text) { return kv_firstCharLower(text); }
inline std::string firstCharUpper(std::string_view text) { return kv_firstCharUpper(text); }
inline bool isPureInt(std::string_view text) { return kv_isPureInt(text); }
inline ns::URLRef url(std::string_view text) { return kv_url(text); }
}  // namespace ZQExtensionDeprecated_v_2_5_16
