/*
 * Keeps a lazily built, process-wide list of the Foundation classes present at runtime, and
 * answers the Foundation test from the shared per-class facts.
 */
#include "net/keyvalue/ZQFoundation.h"

#include "net/keyvalue/KeyValueState.h"

const std::vector<objc::ClassRef>& ZQFoundation::foundationClasses() {
  // Built once on first call, and names not found at runtime are left out. The vector is never
  // destroyed, so the returned reference stays valid through static destruction.
  static const std::vector<objc::ClassRef>* classes = [] {
    auto* made = new std::vector<objc::ClassRef>;
    for (const char* name : {"NSURL", "NSDate", "NSValue", "NSData", "NSError", "NSArray", "NSDictionary", "NSString",
                             "NSAttributedString"})
      if (objc::ClassRef c = objc::getClass(name)) made->push_back(std::move(c));
    return made;
  }();
  return *classes;
}

bool ZQFoundation::isClassFromFoundation(const objc::Class* cls) {
  // Only the null case is decided here; every other answer comes from the class facts.
  if (!cls) return false;
  return zqkeyvalue::classFacts(*cls).fromFoundation.front();
}

bool ZQFoundation::isClassFromFoundation(const objc::ClassRef& cls) { return isClassFromFoundation(cls.get()); }
