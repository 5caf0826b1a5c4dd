/*
 * Thin wrappers that report whether two selectors' implementations were swapped: instance methods
 * by class name, class methods through the class object.
 */
#include "ui/refresh/NSObjectZQRefresh.h"

#include "platform/ui/Action.h"

bool NSObjectZQRefresh::exchangeInstanceMethod1(const objc::Class& cls, std::string_view method1,
                                                std::string_view method2) {
  return ui::exchangeMethodImplementations(cls.name(), method1, method2);
}

bool NSObjectZQRefresh::exchangeClassMethod1(const objc::Class& cls, std::string_view method1,
                                             std::string_view method2) {
  return cls.exchangeClassMethodImplementations(method1, method2);
}
