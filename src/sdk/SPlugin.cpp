/*
 * Keeps a table from selector text to operation that subclasses fill from their constructors.
 * Callers look operations up by name, and every SPlugin exports "initialize" and "tag".
 */
#include "sdk/SPlugin.h"

OBJC_REGISTER(SPlugin, NSObject) {}

SPlugin::SPlugin(std::int64_t tag) : tag_(tag) {
  // Operations reached by name take at most one object argument.
  exportOperation("initialize", [this](const ns::Value&) {
    initialize();
    return ns::Value();
  });
  exportOperation("tag", [this](const ns::Value&) { return ns::Value(static_cast<long long>(tag_)); });
}

void SPlugin::exportOperation(const std::string& selector, NamedOperation operation) {
  operations_[selector] = std::move(operation);
}

bool SPlugin::respondsToSelector(std::string_view selector) const {
  return operations_.find(selector) != operations_.end();
}

ns::Value SPlugin::performSelector(std::string_view selector, const ns::Value& argument) {
  auto it = operations_.find(selector);
  if (it == operations_.end()) return ns::Value();
  // Copied out first: an operation that exports under its own name would otherwise replace the
  // entry it is running from.
  NamedOperation operation = it->second;  // the call may export more operations
  return operation(argument);
}
