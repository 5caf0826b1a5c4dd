// The key-value face of the payment client's keychain store: strings by key, kept in keychain
// items of this application (see APKKeychainBindingsController).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class APKKeychainBindingsController;

class APKKeychainBindings : public objc::Object {
 public:
  OBJC_CLASS(APKKeychainBindings)

  // The bindings of the shared controller.
  static std::shared_ptr<APKKeychainBindings> sharedKeychainBindings();

  std::optional<std::string> objectForKey(const std::string& key) const;
  std::optional<std::string> stringForKey(const std::string& key) const { return objectForKey(key); }
  // Stored accessible only while the device is unlocked, on this device only.
  void setObject(const std::optional<std::string>& string, const std::string& key);
  void setString(const std::optional<std::string>& string, const std::string& key) { setObject(string, key); }
  void setObject(const std::optional<std::string>& string, const std::string& key,
                 const std::string& accessibleAttribute);
  void setString(const std::optional<std::string>& string, const std::string& key,
                 const std::string& accessibleAttribute) {
    setObject(string, key, accessibleAttribute);
  }
  void removeObjectForKey(const std::string& key);

  APKKeychainBindings() = default;
  // Bindings over a given controller (the shared one unless a test brings its own).
  explicit APKKeychainBindings(std::weak_ptr<APKKeychainBindingsController> controller)
      : controller_(std::move(controller)) {}

 private:
  std::shared_ptr<APKKeychainBindingsController> controller() const;
  std::weak_ptr<APKKeychainBindingsController> controller_;
};
