/*
 * Keeps each value as a generic-password keychain item filed under the main bundle's identifier,
 * with the key as the account, and mirrors it in an in-memory dictionary. Paths "values.<key>" go
 * through valueForKeyPath and setValue, which consult the keychain first and then update the
 * buffer under bufferMutex_; other paths fall to ordinary key-value coding. Reads refresh the
 * buffer from the keychain, and writes touch the keychain only when the stored text differs.
 */
#include "payclient/keychain/APKKeychainBindingsController.h"

#include "payclient/keychain/APKKeychainBindings.h"
#include "platform/foundation/Bundle.h"
#include "platform/runtime/KeyValueCoding.h"
#include "platform/security/SecItem.h"

namespace {

constexpr std::string_view kValuesPrefix = "values.";

// The key of a "values.<key>" path, or nullopt for any other path.
std::optional<std::string> bufferKey(const std::string& keyPath) {
  // The path must be longer than the prefix, so "values." alone gives nullopt and an empty key
  // never reaches the keychain; "values.tid" gives "tid", "val" gives nullopt.
  if (keyPath.size() <= kValuesPrefix.size() || keyPath.compare(0, kValuesPrefix.size(), kValuesPrefix) != 0)
    return std::nullopt;
  return keyPath.substr(kValuesPrefix.size());
}

std::optional<std::string> textOf(const ns::Value& value) {
  if (const std::string* s = value.string()) return *s;
  return std::nullopt;
}

}  // namespace

OBJC_REGISTER(APKKeychainBindingsController, NSObject) {
  // These two properties are what ordinary key-value coding finds for paths that are not
  // "values.<key>".
  cls.property("serviceName", "@\"NSString\"",
               [](const APKKeychainBindingsController& c) { return ns::Value(c.serviceName()); });
  cls.property("values", "@\"NSMutableDictionary\"",
               [](const APKKeychainBindingsController& c) { return ns::Value(c.values()); });
}

std::shared_ptr<APKKeychainBindingsController> APKKeychainBindingsController::sharedKeychainBindingsController() {
  // Made once and never destroyed: other process-wide objects may use it while exiting.
  static auto* shared = new std::shared_ptr<APKKeychainBindingsController>(
      std::make_shared<APKKeychainBindingsController>());
  return *shared;
}

std::string APKKeychainBindingsController::serviceName() const {
  return ns::Bundle::mainBundle()->bundleIdentifier();
}

std::optional<std::string> APKKeychainBindingsController::stringForKey(const std::string& key) const {
  // The item is matched by class, account and service, and its data is asked for; any status but
  // success, item-not-found included, reads as no value.
  ns::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword},
                       {sec::kSecAttrAccount, key},
                       {sec::kSecAttrService, serviceName()},
                       {sec::kSecReturnData, true}};
  ns::Value data;
  if (sec::SecItemCopyMatching(query, &data) != sec::errSecSuccess) return std::nullopt;
  const ns::Bytes* bytes = data.bytes();
  if (!bytes) return std::nullopt;
  // The data's bytes are taken as the text unchanged, the same bytes storeString writes.
  return std::string(bytes->begin(), bytes->end());
}

bool APKKeychainBindingsController::storeString(const std::optional<std::string>& string, const std::string& key) {
  // This form stores accessible-when-unlocked, whereas setValue's two-argument form passes
  // accessible-when-unlocked-this-device-only.
  return storeString(string, key, sec::kSecAttrAccessibleWhenUnlocked);
}

bool APKKeychainBindingsController::storeString(const std::optional<std::string>& string, const std::string& key,
                                                const std::string& accessibleAttribute) {
  ns::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword},
                       {sec::kSecAttrAccount, key},
                       {sec::kSecAttrService, serviceName()}};
  // nullopt deletes by the same query, and the answer is true only when the keychain reports
  // success.
  if (!string) return sec::SecItemDelete(query) == sec::errSecSuccess;

  ns::Bytes data(string->begin(), string->end());
  // An existing item is updated in place, data and accessibility together, since adding a second
  // item with the same account and service would clash with it.
  if (stringForKey(key)) {
    ns::Dictionary changes{{sec::kSecValueData, ns::Value::data(data)},
                           {sec::kSecAttrAccessible, accessibleAttribute}};
    return sec::SecItemUpdate(query, changes) == sec::errSecSuccess;
  }
  // A new item is the lookup query plus the data and the accessibility attribute.
  ns::Dictionary item = query.mutableCopy();
  item.setObject(ns::Value::data(std::move(data)), sec::kSecValueData);
  item.setObject(accessibleAttribute, sec::kSecAttrAccessible);
  return sec::SecItemAdd(item) == sec::errSecSuccess;
}

std::shared_ptr<APKKeychainBindings> APKKeychainBindingsController::keychainBindings() {
  // The bindings are made once, under bindingsMutex_, and hold the controller only weakly, so they
  // do not keep it alive.
  std::lock_guard lock(bindingsMutex_);
  if (!keychainBindings_)
    keychainBindings_ = std::make_shared<APKKeychainBindings>(sharedFromThis<APKKeychainBindingsController>());
  return keychainBindings_;
}

ns::Dictionary APKKeychainBindingsController::values() const {
  std::lock_guard lock(bufferMutex_);
  return valueBuffer_.mutableCopy();
}

ns::Value APKKeychainBindingsController::valueForKeyPath(const std::string& keyPath) {
  auto key = bufferKey(keyPath);
  if (!key) return objc::valueForKeyPath(*this, keyPath);
  // The keychain is read before locking, so bufferMutex_ is not held during the keychain call.
  std::optional<std::string> stored = stringForKey(*key);
  std::lock_guard lock(bufferMutex_);
  if (stored) {
    const ns::Value current = valueBuffer_.objectForKey(*key);
    // The buffer entry is rewritten only when it is missing, not text, or differs: buffer "a" with
    // keychain "b" becomes "b".
    if (!current.string() || *current.string() != *stored) valueBuffer_.setObject(*stored, *key);
  }
  // A key the keychain no longer holds still answers what the buffer kept from earlier.
  return valueBuffer_.objectForKey(*key);
}

void APKKeychainBindingsController::setValue(const ns::Value& value, const std::string& keyPath) {
  setValue(value, keyPath, sec::kSecAttrAccessibleWhenUnlockedThisDeviceOnly);
}

void APKKeychainBindingsController::setValue(const ns::Value& value, const std::string& keyPath,
                                             const std::string& accessibleAttribute) {
  auto key = bufferKey(keyPath);
  if (!key) {
    objc::setValueForKeyPath(*this, value, keyPath);
    return;
  }
  // A non-string value, nil included, gives nullopt and so deletes the item.
  std::optional<std::string> text = textOf(value);
  std::optional<std::string> stored = stringForKey(*key);
  std::lock_guard lock(bufferMutex_);
  // Writing the value an item already holds leaves the keychain alone.
  if (!stored || stored != text) storeString(text, *key, accessibleAttribute);
  // The buffer takes the requested value whatever the keychain answered; nullopt drops the entry.
  if (text)
    valueBuffer_.setObject(*text, *key);
  else
    valueBuffer_.removeObjectForKey(*key);
}
