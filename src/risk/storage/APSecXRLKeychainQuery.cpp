/*
 * Turns the query's fields into Security framework dictionaries. query() gives the base match: the
 * generic-password class plus each non-empty field. save, deleteItem, fetch and fetchAll add their
 * own keys before calling SecItemDelete, SecItemAdd or SecItemCopyMatching. failWith and
 * errorWithCode turn failing statuses into errors of the SDK domain, named after the status. The
 * label is set only on save and is never part of the match.
 */
#include "risk/storage/APSecXRLKeychainQuery.h"

#include "platform/core/Utf16.h"
#include "platform/foundation/Bundle.h"
#include "platform/security/SecItem.h"

namespace risk {

namespace {

// Codes outside this list all map to "errSecDefault".
const char* statusName(long code) {
  switch (code) {
    case -4: return "errSecUnimplemented";
    case -50: return "errSecParam";
    case -108: return "errSecAllocate";
    case kAPSecXRLKeychainErrorBadArguments: return "RLKeychainErrorBadArguments";
    case -25291: return "errSecNotAvailable";
    case -25293: return "errSecAuthFailed";
    case -25299: return "errSecDuplicateItem";
    case -25300: return "errSecItemNotFound";
    case -25308: return "errSecInteractionNotAllowed";
    case -26275: return "errSecDecode";
    default: return "errSecDefault";
  }
}

// Always returns false, so callers can write `status == success || failWith(...)`.
bool failWith(long code, ns::ErrorRef* error) {
  if (error) *error = APSecXRLKeychainQuery::errorWithCode(code);
  return false;
}

}  // namespace

std::optional<std::string> APSecXRLKeychainQuery::password() const {
  if (!passwordData) return std::nullopt;
  std::string text(passwordData->begin(), passwordData->end());
  // Bytes that are not valid UTF-8 give nullopt rather than garbled text.
  if (!ns::isValidUTF8(text)) return std::nullopt;
  return text;
}

void APSecXRLKeychainQuery::setPassword(const std::string& password) {
  passwordData = ns::Bytes(password.begin(), password.end());
}

ns::Dictionary APSecXRLKeychainQuery::query() const {
  ns::Dictionary q{{sec::kSecClass, sec::kSecClassGenericPassword}};
  // Empty fields are left out and so match any value; a query with only a service matches every
  // account of it.
  if (!service.empty()) q.setObject(service, sec::kSecAttrService);
  if (!account.empty()) q.setObject(account, sec::kSecAttrAccount);
  if (!accessGroup.empty()) q.setObject(accessGroup, sec::kSecAttrAccessGroup);
  return q;
}

bool APSecXRLKeychainQuery::save(ns::ErrorRef* error) {
  // Service, account and data are all required; any missing one fails with the bad-arguments code
  // before the keychain is touched.
  if (service.empty() || account.empty() || !passwordData) return failWith(kAPSecXRLKeychainErrorBadArguments, error);
  ns::Dictionary q = query();
  // Deleting first lets the add avoid a duplicate-item status; the delete's own status is ignored,
  // so the old item is gone even when the add then fails.
  sec::SecItemDelete(q);
  q.setObject(ns::Value::data(*passwordData), sec::kSecValueData);
  if (!label.empty()) q.setObject(label, sec::kSecAttrLabel);
  q.setObject(sec::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly, sec::kSecAttrAccessible);
  sec::OSStatus status = sec::SecItemAdd(q);
  return status == sec::errSecSuccess || failWith(status, error);
}

bool APSecXRLKeychainQuery::deleteItem(ns::ErrorRef* error) {
  if (service.empty() || account.empty()) return failWith(kAPSecXRLKeychainErrorBadArguments, error);
  sec::OSStatus status = sec::SecItemDelete(query());
  return status == sec::errSecSuccess || failWith(status, error);
}

bool APSecXRLKeychainQuery::fetch(ns::ErrorRef* error) {
  if (service.empty() || account.empty()) return failWith(kAPSecXRLKeychainErrorBadArguments, error);
  ns::Dictionary q = query();
  q.setObject(true, sec::kSecReturnData);
  // A single-match limit with return-data asks for one item's secret bytes.
  q.setObject(sec::kSecMatchLimitOne, sec::kSecMatchLimit);
  ns::Value result;
  sec::OSStatus status = sec::SecItemCopyMatching(q, &result);
  if (status != sec::errSecSuccess) return failWith(status, error);
  // A successful status whose result is not bytes is reported as a decode error.
  if (!result.bytes()) return failWith(sec::errSecDecode, error);
  passwordData = *result.bytes();
  return true;
}

// Unlike fetch, no field is required, so empty fields widen the match.
std::optional<ns::Array> APSecXRLKeychainQuery::fetchAll(ns::ErrorRef* error) {
  ns::Dictionary q = query();
  q.setObject(true, sec::kSecReturnAttributes);
  q.setObject(sec::kSecMatchLimitAll, sec::kSecMatchLimit);
  ns::Value result;
  sec::OSStatus status = sec::SecItemCopyMatching(q, &result);
  if (status != sec::errSecSuccess) {
    failWith(status, error);
    return std::nullopt;
  }
  if (auto list = result.array()) return *list;
  // A successful result that is not an array gives an empty array, not nullopt.
  return ns::Array{};
}

ns::ErrorRef APSecXRLKeychainQuery::errorWithCode(long code) {
  // Status 0 means success, so no error object is made.
  if (code == 0) return nullptr;
  std::string name = statusName(code);
  // The description is the status name as the app's "RLKeychain" table words it.
  std::string described = ns::Bundle::mainBundle()
                              ? ns::Bundle::mainBundle()->localizedStringForKey(name, name, "RLKeychain")
                              : name;
  return ns::Error::make(kAPSecXRLKeychainErrorDomain, code, described);
}

}  // namespace risk
