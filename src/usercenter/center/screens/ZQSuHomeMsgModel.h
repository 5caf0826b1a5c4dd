// One news item of the user center (home tab's short list, message list), mapped from the
// server's dictionaries by key.
#pragma once

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class ZQSuHomeMsgModel : public objc::Object {
 public:
  OBJC_CLASS(ZQSuHomeMsgModel)
  ns::Value tag;        // label such as "活动"
  ns::Value post_title;
  ns::Value url;        // the item's page
  ns::Value time;       // display text
  ns::Value pic;        // picture address, may be empty
};
