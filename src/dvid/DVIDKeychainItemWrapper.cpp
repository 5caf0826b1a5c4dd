/*
 * Keeps an in-memory copy of one generic-password keychain item's attributes and writes it back
 * through the security item calls. initWithIdentifier builds the search query once and then either
 * loads the found attributes, with secItemFormatToDictionary reading the value data back, or
 * starts an empty set. setObject changes one attribute and calls writeToKeychain at once, undoing
 * the change when the write fails. writeToKeychain uses the stored query to choose between update
 * and add, and dictionaryToSecItemFormat turns the text value into bytes for each write.
 */
#include "dvid/DVIDKeychainItemWrapper.h"

#include "platform/security/SecItem.h"

namespace dvid {

using namespace sec;

std::shared_ptr<DVIDKeychainItemWrapper> DVIDKeychainItemWrapper::initWithIdentifier(
    const std::string& identifier, const std::optional<std::string>& accessGroup) {
  auto item = std::make_shared<DVIDKeychainItemWrapper>();
  ns::Dictionary query;
  query.setObject(kSecClassGenericPassword, kSecClass);
  query.setObject(identifier, kSecAttrGeneric);
  if (accessGroup) query.setObject(*accessGroup, kSecAttrAccessGroup);
  query.setObject(kSecMatchLimitOne, kSecMatchLimit);
  query.setObject(true, kSecReturnAttributes);
  item->genericPasswordQuery_ = query;

  ns::Value found;
  // A failed search and a result that is not a dictionary both count as no item.
  if (SecItemCopyMatching(query.copy(), &found) != errSecSuccess || !found.dictionary()) {
    // keychainItemData_ is still empty here, so the reset deletes nothing and only creates the
    // blank fields.
    item->resetKeychainItem();
    // The identifier and access group go into the attributes so that a later add creates an item
    // the stored query will find.
    item->keychainItemData_->setObject(identifier, kSecAttrGeneric);
    if (accessGroup) item->keychainItemData_->setObject(*accessGroup, kSecAttrAccessGroup);
  } else {
    item->keychainItemData_ = item->secItemFormatToDictionary(*found.dictionary());
  }
  return item;
}

bool DVIDKeychainItemWrapper::setObject(const ns::Value& object, const ns::Value& key) {
  if (object.isNil() || key.isNil()) return true;
  // Covers data that was cleared through setKeychainItemData.
  if (!keychainItemData_) keychainItemData_ = ns::Dictionary();
  ns::Value current = keychainItemData_->objectForKey(key);
  if (current.isEqual(object)) return true;
  keychainItemData_->setObject(object, key);
  if (writeToKeychain()) return true;
  // What the keychain does not hold is not kept as if it did.
  if (current.isNil()) keychainItemData_->removeObjectForKey(key);
  else keychainItemData_->setObject(current, key);
  return false;
}

ns::Value DVIDKeychainItemWrapper::objectForKey(const ns::Value& key) const {
  if (!keychainItemData_ || key.isNil()) return ns::Value();
  return keychainItemData_->objectForKey(key);
}

void DVIDKeychainItemWrapper::resetKeychainItem() {
  if (keychainItemData_) {
    // Turns the attributes into query form so that SecItemDelete matches the stored item.
    ns::Dictionary match = dictionaryToSecItemFormat(*keychainItemData_);
    // The keychain's own bookkeeping dates say nothing about which item this is, and go stale
    // with every write.
    match.removeObjectForKey(kSecAttrCreationDate);
    match.removeObjectForKey(kSecAttrModificationDate);
    SecItemDelete(match);
  } else {
    keychainItemData_ = ns::Dictionary();
  }
  // Blank text fields; the empty value text becomes empty bytes when next converted.
  keychainItemData_->setObject("", kSecAttrAccount);
  keychainItemData_->setObject("", kSecAttrLabel);
  keychainItemData_->setObject("", kSecAttrDescription);
  keychainItemData_->setObject("", kSecValueData);
}

ns::Dictionary DVIDKeychainItemWrapper::dictionaryToSecItemFormat(const ns::Dictionary& dictionary) const {
  ns::Dictionary out = dictionary.mutableCopy();
  out.setObject(kSecClassGenericPassword, kSecClass);
  // Search keys belong to queries, never to an item's attributes.
  out.removeObjectForKey(kSecReturnData);
  out.removeObjectForKey(kSecReturnAttributes);
  out.removeObjectForKey(kSecMatchLimit);
  ns::Value text = out.objectForKey(kSecValueData);
  // Only a text value is converted, byte for byte (for example "abc" becomes 0x61 0x62 0x63); a
  // value already held as data passes through.
  if (const std::string* s = text.string()) out.setObject(ns::Value::data(ns::Bytes(s->begin(), s->end())), kSecValueData);
  return out;
}

ns::Dictionary DVIDKeychainItemWrapper::secItemFormatToDictionary(const ns::Dictionary& attributes) const {
  ns::Dictionary out = attributes.mutableCopy();
  // Asking for data turns the attribute set into a query for the item's bytes.
  out.setObject(true, kSecReturnData);
  out.setObject(kSecClassGenericPassword, kSecClass);
  ns::Value data;
  if (SecItemCopyMatching(out, &data) == errSecSuccess && data.bytes()) {
    // Removed only on success; on failure the returned dictionary still carries kSecReturnData,
    // which dictionaryToSecItemFormat strips before any write.
    out.removeObjectForKey(kSecReturnData);
    const ns::Bytes& bytes = *data.bytes();
    out.setObject(std::string(bytes.begin(), bytes.end()), kSecValueData);
  }
  return out;
}

bool DVIDKeychainItemWrapper::writeToKeychain() {
  if (!keychainItemData_) return false;
  ns::Value found;
  // The stored query decides between update and add, so an item found by identifier and access
  // group is never added twice.
  if (SecItemCopyMatching(genericPasswordQuery_, &found) == errSecSuccess && found.dictionary()) {
    ns::Dictionary match = found.dictionary()->mutableCopy();
    // The class comes from the stored query so the match dictionary is a complete query.
    match.setObject(genericPasswordQuery_.objectForKey(kSecClass), kSecClass);
    ns::Dictionary changes = dictionaryToSecItemFormat(*keychainItemData_);
    // The class belongs to the match, not to the attributes being changed.
    changes.removeObjectForKey(kSecClass);
    return SecItemUpdate(match, changes) == errSecSuccess;
  }
  // No matching item: the whole attribute set, with class and value bytes, is added.
  return SecItemAdd(dictionaryToSecItemFormat(*keychainItemData_)) == errSecSuccess;
}

}  // namespace dvid
