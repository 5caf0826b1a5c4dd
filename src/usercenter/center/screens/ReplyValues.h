// The user-center screens' reading of an answer's text field, as they show it: a text as it is,
// a number as the text it was written as (ns::answerText), "" for anything else. Codes, flags and counts are read through
// the answer-field readers (platform/foundation/AnswerFields.h).
#pragma once

#include "platform/core/Value.h"
#include "usercenter/account/session/ValueText.h"

inline std::string replyText(const ns::Value& value) { return ValueText::textOfValue(value); }
