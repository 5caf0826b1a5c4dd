/*
 * Registers the news item's five fields by key with the runtime, so the key-value mapping can fill
 * them from the server's dictionaries. Each getter and setter passes the value through as is.
 */
#include "usercenter/center/screens/ZQSuHomeMsgModel.h"

OBJC_REGISTER(ZQSuHomeMsgModel, NSObject) {
  // The Objective-C type encoding of an NSString object, declared for every field.
  constexpr const char* kText = "@\"NSString\"";
  // The setter stores any value it is given and never reports a failure, so a wrongly typed value
  // is kept as it is.
  cls.property("tag", kText, [](const ZQSuHomeMsgModel& m) { return m.tag; },
               [](ZQSuHomeMsgModel& m, const ns::Value& v) { m.tag = v; return objc::SetFailure::None; });
  cls.property("post_title", kText, [](const ZQSuHomeMsgModel& m) { return m.post_title; },
               [](ZQSuHomeMsgModel& m, const ns::Value& v) { m.post_title = v; return objc::SetFailure::None; });
  cls.property("url", kText, [](const ZQSuHomeMsgModel& m) { return m.url; },
               [](ZQSuHomeMsgModel& m, const ns::Value& v) { m.url = v; return objc::SetFailure::None; });
  cls.property("time", kText, [](const ZQSuHomeMsgModel& m) { return m.time; },
               [](ZQSuHomeMsgModel& m, const ns::Value& v) { m.time = v; return objc::SetFailure::None; });
  cls.property("pic", kText, [](const ZQSuHomeMsgModel& m) { return m.pic; },
               [](ZQSuHomeMsgModel& m, const ns::Value& v) { m.pic = v; return objc::SetFailure::None; });
}
