// Exchanging the implementations of two operations of a class, given their selectors: two
// instance operations, or two class operations. Afterwards every call made by either selector
// runs the other's implementation.
#pragma once

#include <string_view>

#include "platform/runtime/Class.h"

class NSObjectZQRefresh {
 public:
  // False, and nothing changes, when the class answers either selector not at all.
  static bool exchangeInstanceMethod1(const objc::Class& cls, std::string_view method1, std::string_view method2);
  static bool exchangeClassMethod1(const objc::Class& cls, std::string_view method1, std::string_view method2);
};
