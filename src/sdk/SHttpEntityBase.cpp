#include "sdk/SHttpEntityBase.h"

#include "platform/foundation/AnswerFields.h"
#include "sdk/SValueReaders.h"

OBJC_REGISTER(SHttpEntityBase, NSObject) {}

SHttpEntityBase::SHttpEntityBase(const ns::Value& response) : response_(response) {
  // Only a dictionary is an answer; anything else (an array, nothing) stays a parse error.
  auto answer = response.dictionary();
  if (!answer) return;
  // Success is only an errno that is wholly 0, or none at all; any other form is a refusal.
  const ns::Value errnoValue = (*answer)["errno"];
  code_ = errnoValue.isNil() ? 0 : ns::answerCode(errnoValue).value_or(kUnreadableCode);
  message_ = STextValue((*answer)["errmsg"]);
  jsonData_ = (*answer)["data"].dictionary();
}
