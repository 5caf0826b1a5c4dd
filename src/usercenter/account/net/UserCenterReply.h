// A decoded answer of the user-center server as the clients hand it over, unjudged, and the
// success tests the requests apply to it by group. Also the redacted forms of requests and
// answers for log lines: passwords, identity-card numbers, real names and session ids never
// reach the log.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

class UserCenterReply {
 public:
  // Each test reads its code wholly, as every code of an answer is read (ns::answerCode): only a
  // text that is wholly 1 (blanks around it allowed) or a JSON integer 1 is success; "1abc",
  // "1.5", "01", JSON 1.9 or true never are.
  // "z" is 1: account requests and pay orders.
  static bool isZSuccess(const ns::Value& reply);
  // "code" is 1 (the announcement, the sub-account list).
  static bool isCodeSuccess(const ns::Value& reply);
  // "code" is 1 (the role report).
  static bool isCodeIntegerSuccess(const ns::Value& reply);
  // "a" is 1 (the user centre's home, badges and gift claims).
  static bool isASuccess(const ns::Value& reply);

  // The parameters of a request to a path (relative, or a full address) with every secret value
  // replaced by "***".
  static ns::Value redactedParameters(const std::string& path, const ns::Value& parameters);
  // The same for an answer.
  static ns::Value redactedReply(const std::string& path, const ns::Value& reply);
  // An error as a log line may show it: domain, code, description and failing address without
  // its query, never the answer body some errors carry.
  static std::string redactedErrorDescription(const ns::ErrorRef& error);

  static constexpr const char* kRedacted = "***";

  // Lists from the server keep at most this many entries each (a page of a user-centre list, the
  // news, coupons); the sub-account list has its own, smaller number.
  static constexpr std::size_t kMaxListEntries = 200;
  // The list with at most `count` entries, the first ones (a longer one is cut, with a log line);
  // anything but an array as it is.
  static ns::Value firstEntries(const ns::Value& list, std::size_t count = kMaxListEntries);
};
