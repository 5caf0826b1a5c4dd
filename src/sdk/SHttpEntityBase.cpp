#include "sdk/SHttpEntityBase.h"

#include "sdk/SValueReaders.h"

OBJC_REGISTER(SHttpEntityBase, NSObject) {}

SHttpEntityBase::SHttpEntityBase(const ns::Value& response) : response_(response) {
  // Only a dictionary is an answer; anything else (an array, nothing) stays a parse error.
  auto answer = response.dictionary();
  if (!answer) return;
  code_ = SIntegerValue((*answer)["errno"]);
  message_ = STextValue((*answer)["errmsg"]);
  jsonData_ = (*answer)["data"].dictionary();
}
