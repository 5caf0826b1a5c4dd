// NSDictionary(Log) and NSArray(Log): for the whole process, dictionaries and arrays describe
// themselves in log lines in a plain readable form, so answers of the user-center server show
// their Chinese text unescaped:
//   {\n\tkey : value,\n\tkey2 : value2\n}      [\n\telement,\n\telement2\n]
// Keys, values and elements are written with their own descriptions; the comma after the last
// entry is removed. Installed when the library loads, through ns::setCollectionDescriber.
#pragma once

#include <string>

#include "platform/core/Value.h"

class NSDictionaryLog {
 public:
  // The description of a dictionary or an array (any other value: its own description).
  static std::string descriptionWithLocale(const ns::Value& collection);
  // Makes it the process's collection describer (done at load; idempotent).
  static void install();
};
