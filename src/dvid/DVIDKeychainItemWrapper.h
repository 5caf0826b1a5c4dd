// One generic-password keychain item seen as a dictionary of its attributes: found by its
// identifier (the generic attribute) and optional access group, written back whenever an
// attribute changes. The value data is held as text in the dictionary and as bytes in the
// keychain.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace dvid {

class DVIDKeychainItemWrapper : public objc::Object {
 public:
  // initWithIdentifier:accessGroup: — finds the item, or prepares an empty attribute set for it.
  static std::shared_ptr<DVIDKeychainItemWrapper> initWithIdentifier(const std::string& identifier,
                                                                     const std::optional<std::string>& accessGroup);

  // nil values and values equal to the current one are ignored; otherwise the item is written at
  // once. false when the keychain refused the write: the value is then not taken, so setting it
  // again tries again.
  bool setObject(const ns::Value& object, const ns::Value& key);
  ns::Value objectForKey(const ns::Value& key) const;
  // Deletes the item (when its attributes are known) and empties account, label, description and
  // value data.
  void resetKeychainItem();

  // The attributes with the class set and the value text turned into its UTF-8 bytes.
  ns::Dictionary dictionaryToSecItemFormat(const ns::Dictionary& dictionary) const;
  // The attributes with the item's data read back as the value text (as built when that fails).
  ns::Dictionary secItemFormatToDictionary(const ns::Dictionary& attributes) const;
  // Whether the keychain took the item.
  bool writeToKeychain();

  const std::optional<ns::Dictionary>& keychainItemData() const { return keychainItemData_; }
  void setKeychainItemData(std::optional<ns::Dictionary> data) { keychainItemData_ = std::move(data); }
  const ns::Dictionary& genericPasswordQuery() const { return genericPasswordQuery_; }
  void setGenericPasswordQuery(ns::Dictionary query) { genericPasswordQuery_ = std::move(query); }

  std::string className() const override { return "DVIDKeychainItemWrapper"; }

 private:
  std::optional<ns::Dictionary> keychainItemData_;
  ns::Dictionary genericPasswordQuery_;
};

}  // namespace dvid
