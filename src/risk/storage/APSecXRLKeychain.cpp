/*
 * Each keychain call builds a fresh APSecXRLKeychainQuery with service and account, runs one
 * operation on it and drops it, so no query state outlives a call. The only shared state is the
 * accessibility string, read and written under gAccessibilityLock.
 */
#include "risk/storage/APSecXRLKeychain.h"

#include <mutex>

#include "risk/storage/APSecXRLKeychainQuery.h"

namespace risk {

namespace {
std::mutex gAccessibilityLock;
std::string& accessibility() {
  static std::string& type = *new std::string;  // risk workers read it: never destroyed
  return type;
}
}  // namespace

std::optional<std::string> APSecXRLKeychain::passwordForService(const std::string& service, const std::string& account,
                                                                ns::ErrorRef* error) {
  APSecXRLKeychainQuery query;
  query.service = service;
  query.account = account;
  // Any fetch failure, item not found included, gives nullopt. A found secret that is not UTF-8
  // also gives nullopt.
  if (!query.fetch(error)) return std::nullopt;
  return query.password();
}

bool APSecXRLKeychain::setPassword(const std::string& password, const std::string& service,
                                   const std::string& account, ns::ErrorRef* error) {
  APSecXRLKeychainQuery query;
  query.service = service;
  query.account = account;
  query.setPassword(password);
  return query.save(error);
}

bool APSecXRLKeychain::deletePasswordForService(const std::string& service, const std::string& account,
                                                ns::ErrorRef* error) {
  APSecXRLKeychainQuery query;
  query.service = service;
  query.account = account;
  return query.deleteItem(error);
}

std::optional<ns::Array> APSecXRLKeychain::accountsForService(const std::string& service, ns::ErrorRef* error) {
  APSecXRLKeychainQuery query;
  query.service = service;
  return query.fetchAll(error);
}

std::string APSecXRLKeychain::accessibilityType() {
  std::lock_guard<std::mutex> lock(gAccessibilityLock);
  // Returned by value, so the copy is taken before the lock is released.
  return accessibility();
}

void APSecXRLKeychain::setAccessibilityType(const std::string& type) {
  std::lock_guard<std::mutex> lock(gAccessibilityLock);
  accessibility() = type;
}

}  // namespace risk
