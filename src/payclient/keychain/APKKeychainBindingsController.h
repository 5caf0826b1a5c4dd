// The payment client's durable device values (terminal id, device codes, the gateway's public
// key) live in keychain items so they outlive a reinstall. The controller owns the keychain
// access and an in-memory copy of the values, addressed by the key path "values.<key>".
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class APKKeychainBindings;

class APKKeychainBindingsController : public objc::Object {
 public:
  OBJC_CLASS(APKKeychainBindingsController)

  // The one process-wide instance, made once even under concurrent first calls.
  static std::shared_ptr<APKKeychainBindingsController> sharedKeychainBindingsController();

  // The main bundle's identifier: the service every item of this client is filed under.
  std::string serviceName() const;

  // The item's text, or nullopt when there is none (or it cannot be read).
  std::optional<std::string> stringForKey(const std::string& key) const;
  // Adds or updates the item; nullopt deletes it. True when the keychain reports success.
  bool storeString(const std::optional<std::string>& string, const std::string& key);
  bool storeString(const std::optional<std::string>& string, const std::string& key,
                   const std::string& accessibleAttribute);

  std::shared_ptr<APKKeychainBindings> keychainBindings();
  // The in-memory copy (key -> text). A new copy of it, so callers never share the live buffer.
  ns::Dictionary values() const;

  // "values.<key>" reads the keychain (refreshing the in-memory copy) and answers the copy's
  // entry; any other path is ordinary key-value coding on the controller.
  ns::Value valueForKeyPath(const std::string& keyPath);
  void setValue(const ns::Value& value, const std::string& keyPath);
  void setValue(const ns::Value& value, const std::string& keyPath, const std::string& accessibleAttribute);

  APKKeychainBindingsController() = default;

 private:
  mutable std::mutex bindingsMutex_;
  std::shared_ptr<APKKeychainBindings> keychainBindings_;
  // Guards valueBuffer_: every read and write of it, not only the compare-and-update.
  mutable std::mutex bufferMutex_;
  ns::Dictionary valueBuffer_;
};
