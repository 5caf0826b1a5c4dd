// The game-service SDK's log lines: "QNSDK:<message>" on the platform log, either always or only
// while the data centre's debug switch is on, and the redaction that keeps login signatures,
// tokens and device identifiers out of every line in clear.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Value.h"
#include "platform/net/AnswerDecoding.h"

// Always written.
void SDKLog(const std::string& message);
// Written only while -[SDataCenter debugEnabled] is on.
void SDKDebugLog(const std::string& message);
bool SDKDebugEnabled();

// Keys whose values never reach a log line in clear: the login "sign", the "token", and the
// device identifiers of the public request parameters.
bool SDKIsSecretKey(std::string_view key);
// A form text ("a=1&sign=xyz") with every secret value replaced by "<redacted>".
std::string SDKRedactFormText(std::string_view formText);
// A copy of a value tree in which every dictionary member under a secret key reads "<redacted>".
ns::Value SDKRedactValue(const ns::Value& value);
// An answer for the log, from what the decoding step made of it (it is never parsed again): its
// JSON redacted member by member, a text that is not JSON as it is (nil unless UTF-8), and for an
// answer the step refused unread, why.
ns::Value SDKRedactedAnswer(const ns::DecodedAnswer& answer);
