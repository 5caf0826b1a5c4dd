// NSMutableDictionary(HTTP): request-parameter setters with a fixed rule for an absent (nil)
// value; a present value is always set.
#pragma once

#include "platform/core/Value.h"

class NSMutableDictionaryHTTP {
 public:
  // Absent: the empty text.
  static void setObjectForField(ns::Dictionary& dictionary, const ns::Value& value, const ns::Value& key);
  // Absent: null.
  static void setObjectForFKField(ns::Dictionary& dictionary, const ns::Value& value, const ns::Value& key);
  // Absent: the number 0.
  static void setObjectForTMField(ns::Dictionary& dictionary, const ns::Value& value, const ns::Value& key);
  // Absent: nothing changes.
  static void setObjectForOPField(ns::Dictionary& dictionary, const ns::Value& value, const ns::Value& key);
};
