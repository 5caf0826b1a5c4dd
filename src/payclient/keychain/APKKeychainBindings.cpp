/*
 * Each call turns a key into the path "values.<key>" and hands it to a controller, which reads and
 * writes the keychain items and its in-memory copy. Bindings made over a controller use it while
 * it lives and fall back to the shared controller once it is gone. sharedKeychainBindings answers
 * the shared controller's own bindings.
 */
#include "payclient/keychain/APKKeychainBindings.h"

#include "payclient/keychain/APKKeychainBindingsController.h"

OBJC_REGISTER(APKKeychainBindings, NSObject) {}

namespace {
std::string pathFor(const std::string& key) { return "values." + key; }
}  // namespace

std::shared_ptr<APKKeychainBindings> APKKeychainBindings::sharedKeychainBindings() {
  return APKKeychainBindingsController::sharedKeychainBindingsController()->keychainBindings();
}

std::shared_ptr<APKKeychainBindingsController> APKKeychainBindings::controller() const {
  // A released controller sends the bindings to the shared one instead of failing.
  if (auto c = controller_.lock()) return c;
  return APKKeychainBindingsController::sharedKeychainBindingsController();
}

std::optional<std::string> APKKeychainBindings::objectForKey(const std::string& key) const {
  ns::Value value = controller()->valueForKeyPath(pathFor(key));
  // Only a string value is answered; any other value, or none, gives nullopt.
  if (const std::string* s = value.string()) return *s;
  return std::nullopt;
}

void APKKeychainBindings::setObject(const std::optional<std::string>& string, const std::string& key) {
  // nullopt becomes a nil value, which the controller turns into deleting the item.
  controller()->setValue(string ? ns::Value(*string) : ns::Value(), pathFor(key));
}

void APKKeychainBindings::setObject(const std::optional<std::string>& string, const std::string& key,
                                    const std::string& accessibleAttribute) {
  controller()->setValue(string ? ns::Value(*string) : ns::Value(), pathFor(key), accessibleAttribute);
}

void APKKeychainBindings::removeObjectForKey(const std::string& key) { controller()->setValue(ns::Value(), pathFor(key)); }
