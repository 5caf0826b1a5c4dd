// NSString(URLEncode)'s digest texts: the lowercase-hex MD5 the user-center server and its web
// pages sign with, and the hex text of any bytes.
#pragma once

#include <string>
#include <string_view>

namespace TextDigest {

// MD5 of the UTF-8 bytes (up to the first zero byte) as 32 lowercase hex digits.
std::string md5String(std::string_view text);
// The first `length` bytes as lowercase hex; "" for a length of 0 or less.
std::string stringFromBytes(const unsigned char* bytes, long length);

}  // namespace TextDigest
