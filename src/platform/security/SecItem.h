// Keychain items in the platform's dictionary vocabulary: add, find, update and delete
// generic-password items described by attribute dictionaries, with the original key strings and
// status codes. The items live in the device's keychain (see Keychain.h).
//
//   ns::Dictionary query{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"},
//                        {kSecAttrAccount, "me"}, {kSecReturnData, true}};
//   ns::Value data;
//   if (sec::SecItemCopyMatching(query, &data) == sec::errSecSuccess) use(*data.bytes());
#pragma once

#include "platform/core/Value.h"
#include "platform/security/SecBase.h"

namespace sec {

// Item class.
inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecClassGenericPassword = "genp";
inline constexpr const char* kSecClassInternetPassword = "inet";
inline constexpr const char* kSecClassCertificate = "cert";
inline constexpr const char* kSecClassKey = "keys";
inline constexpr const char* kSecClassIdentity = "idnt";

// Attributes of a generic password. Service and account (with the access group and the
// synchronizable flag) identify an item; an absent service or account counts as empty.
inline constexpr const char* kSecAttrService = "svce";
inline constexpr const char* kSecAttrAccount = "acct";
inline constexpr const char* kSecAttrAccessGroup = "agrp";
inline constexpr const char* kSecAttrAccessible = "pdmn";
inline constexpr const char* kSecAttrGeneric = "gena";
inline constexpr const char* kSecAttrLabel = "labl";
inline constexpr const char* kSecAttrDescription = "desc";
inline constexpr const char* kSecAttrComment = "icmt";
inline constexpr const char* kSecAttrCreator = "crtr";
inline constexpr const char* kSecAttrType = "type";
inline constexpr const char* kSecAttrIsInvisible = "invi";
inline constexpr const char* kSecAttrIsNegative = "nega";
inline constexpr const char* kSecAttrSynchronizable = "sync";
inline constexpr const char* kSecAttrSynchronizableAny = "syna";
// Kept by the keychain; returned with the attributes, ignored when given to add or update.
inline constexpr const char* kSecAttrCreationDate = "cdat";
inline constexpr const char* kSecAttrModificationDate = "mdat";

// Values of kSecAttrAccessible. The "when unlocked" classes cannot be read or written while the
// emulated device is locked (errSecInteractionNotAllowed).
inline constexpr const char* kSecAttrAccessibleWhenUnlocked = "ak";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlock = "ck";
inline constexpr const char* kSecAttrAccessibleAlways = "dk";
inline constexpr const char* kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly = "akpu";
inline constexpr const char* kSecAttrAccessibleWhenUnlockedThisDeviceOnly = "aku";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = "cku";
inline constexpr const char* kSecAttrAccessibleAlwaysThisDeviceOnly = "dku";

// The item's secret (bytes only).
inline constexpr const char* kSecValueData = "v_Data";

// What a search (or an add) hands back.
inline constexpr const char* kSecReturnData = "r_Data";
inline constexpr const char* kSecReturnAttributes = "r_Attributes";
inline constexpr const char* kSecMatchLimit = "m_Limit";
inline constexpr const char* kSecMatchLimitOne = "m_LimitOne";
inline constexpr const char* kSecMatchLimitAll = "m_LimitAll";

// Adds one item. The access group defaults to the application's first one; the accessibility to
// kSecAttrAccessibleWhenUnlocked. With kSecReturnData / kSecReturnAttributes, *result receives the
// new item as a search would return it.
// errSecParam (no or unknown class, unknown key, value of the wrong kind), errSecUnimplemented
// (a class other than generic password), errSecDuplicateItem, errSecMissingEntitlement (an access
// group the application does not have), errSecInteractionNotAllowed, errSecNotAvailable.
OSStatus SecItemAdd(const ns::Dictionary& attributes, ns::Value* result = nullptr);

// Finds items whose attributes equal every attribute of the query (in the application's access
// groups, or the one named). kSecMatchLimit is one (default), all, or a number. With one match
// limit the result is the data (kSecReturnData alone) or an attribute dictionary (holding the data
// under kSecValueData when both are asked for); with more, an array of those. Without a return
// key only the status answers. errSecItemNotFound, errSecDecode (stored data that no longer
// decrypts), and the errors of SecItemAdd.
OSStatus SecItemCopyMatching(const ns::Dictionary& query, ns::Value* result);

// Changes every item the query matches (return and limit keys in the query are ignored). The new
// attributes may include kSecValueData and a new access group; not the class.
OSStatus SecItemUpdate(const ns::Dictionary& query, const ns::Dictionary& attributesToUpdate);

// Deletes every item the query matches.
OSStatus SecItemDelete(const ns::Dictionary& query);

}  // namespace sec
