/*
 * Turns a value into text via ns::answerText, empty when none.
 */
#include "usercenter/account/session/ValueText.h"

#include "platform/foundation/AnswerFields.h"

std::string ValueText::textOfValue(const ns::Value& value) { return ns::answerText(value).value_or(std::string()); }
