/*
 * Runs the process-wide destruction hook, an atomic pointer, only for objects marked as having
 * associations, and builds the default description from class name and address.
 */
#include "platform/core/Object.h"

#include <cstdio>

#include <atomic>

namespace objc {

namespace {
std::atomic<detail::ObjectDestroyedHook> gDestroyedHook{nullptr};
}

void detail::setObjectDestroyedHook(ObjectDestroyedHook hook) { gDestroyedHook = hook; }

Object::~Object() {
  if (!hasAssociations_) return;
  if (auto hook = gDestroyedHook.load()) hook(this);
}

std::string Object::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
  return "<" + className() + buf;
}

}  // namespace objc
