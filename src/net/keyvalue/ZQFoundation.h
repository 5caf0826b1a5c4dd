// ZQFoundation: which classes belong to the platform's Foundation (values, texts, collections,
// addresses, dates, errors) rather than to the application's models. Class walks stop before
// them and the mapping never treats them as nested models.
#pragma once

#include <vector>

#include "platform/runtime/Class.h"

class ZQFoundation {
 public:
  // NSURL, NSDate, NSValue, NSData, NSError, NSArray, NSDictionary, NSString, NSAttributedString.
  static const std::vector<objc::ClassRef>& foundationClasses();
  // Yes for NSObject and NSManagedObject themselves, and for any class that is one of the set
  // or below one of them; no for nullptr.
  static bool isClassFromFoundation(const objc::ClassRef& cls);
  static bool isClassFromFoundation(const objc::Class* cls);
};
