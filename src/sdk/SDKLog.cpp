/*
 * Writes SDK log lines with a fixed tag, always or only while the data centre's debug switch is
 * on. It also builds redacted copies of form texts, value trees and decoded answers. Values under
 * the six secret keys, matched without regard to case, are replaced by the redaction mark.
 */
#include "sdk/SDKLog.h"

#include <algorithm>
#include <array>

#include "platform/core/Log.h"
#include "platform/core/Utf16.h"
#include "platform/foundation/JSONSerialization.h"
#include "sdk/SDataCenter.h"

namespace {

constexpr const char* kRedacted = "<redacted>";

// "udid" and "idfa" carry the advertising identifier, "idfv" the vendor identifier, "mac" the
// link address.
constexpr std::array<std::string_view, 6> kSecretKeys = {"sign", "token", "udid", "idfa", "idfv", "mac"};

}  // namespace

void SDKLog(const std::string& message) { ns::Log("%@:%@", "QNSDK", message); }

bool SDKDebugEnabled() { return SDataCenter::getInstance()->debugEnabled(); }

void SDKDebugLog(const std::string& message) {
  if (SDKDebugEnabled()) SDKLog(message);
}

// The key is lower-cased byte by byte, so "Sign" and "TOKEN" match, but "sign_type" does not.
bool SDKIsSecretKey(std::string_view key) {
  std::string lower(key);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kSecretKeys.begin(), kSecretKeys.end(), lower) != kSecretKeys.end();
}

std::string SDKRedactFormText(std::string_view formText) {
  std::string out;
  std::size_t start = 0;
  // Using `<=` lets an empty text, or one ending in '&', still emit its last empty pair; for
  // example, "a=1&" comes back as "a=1&". A pair without '=' is copied unchanged.
  while (start <= formText.size()) {
    std::size_t end = formText.find('&', start);
    if (end == std::string_view::npos) end = formText.size();
    std::string_view pair = formText.substr(start, end - start);
    std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && SDKIsSecretKey(pair.substr(0, eq))) {
      out.append(pair.substr(0, eq + 1));
      out.append(kRedacted);
    } else {
      out.append(pair);
    }
    if (end == formText.size()) break;
    out.push_back('&');
    start = end + 1;
  }
  return out;
}

ns::Value SDKRedactValue(const ns::Value& value) {
  if (auto d = value.dictionary()) {
    ns::Dictionary copy;
    for (const auto& [key, member] : d->entries()) {
      // Only string keys with a real value are replaced, and a nil or null member stays as it is.
      // Every other member is recursed into, so secrets nested inside arrays or dictionaries are
      // caught too.
      if (key.isString() && SDKIsSecretKey(key.str()) && !member.isNil() && !member.isNull())
        copy.setObject(kRedacted, key);
      else
        copy.setObject(SDKRedactValue(member), key);
    }
    return copy;
  }
  if (auto a = value.array()) {
    ns::Array copy;
    for (const auto& element : a->values()) copy.addObject(SDKRedactValue(element));
    return copy;
  }
  return value;
}

ns::Value SDKRedactedAnswer(const ns::DecodedAnswer& answer) {
  if (!answer.json.isNil()) {
    std::string text = ns::jsonString(SDKRedactValue(answer.json));
    if (!text.empty()) return text;
  }
  // Unread text may hold secrets the redaction never saw.
  if (answer.failure != ns::AnswerFailure::NotJSON && answer.failure != ns::AnswerFailure::None)
    return "<not read: " + answer.reason + ">";
  // This is reached for JSON that gave no text, for text that is not JSON, or when decoding
  // reported no failure. The raw bytes go out only as valid UTF-8, otherwise as nil.
  std::string text(answer.bytes.begin(), answer.bytes.end());
  return ns::isValidUTF8(text) ? ns::Value(text) : ns::Value();
}
