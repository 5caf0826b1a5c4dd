// NSString(URLEncode)'s checks on what a person typed into the SDK's forms: blank texts and
// trimming, phone numbers, e-mail addresses, passwords and numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace InputChecks {

// Absent, empty, or only spaces and tabs (line breaks count as content).
bool isEmptyOrWhitespace(const std::optional<std::string>& text);
std::string trimmedWhitespaceString(std::string_view text);
std::string trimmedWhitespaceAndNewlineString(std::string_view text);
// Mobile or fixed-line phone numbers of the mainland numbering plan.
bool isTelephone(std::string_view text);
// The general RFC 5322 address form, matched on the lowercased text.
bool isEmail(std::string_view text);
// 6 to 20 characters with at least one digit and one letter.
bool isWeakPswd(std::string_view text);
// Present, not empty, and only digits and full stops.
bool isNumber(const std::optional<std::string>& text);

}  // namespace InputChecks
