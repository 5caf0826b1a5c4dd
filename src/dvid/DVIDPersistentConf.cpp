/*
 * Loads, edits and commits one dictionary kept both in a keychain item, as a property list under
 * the service attribute, and in a DVIDPersistentFile. create opens both copies, and initData
 * chooses which one wins. setObject, removeObjectForKey and clear change only the in-memory
 * dictionary and set the modified flag; commit then pushes the dictionary to both copies through
 * syncData. Every method takes the same process-wide recursive lock, so the nested calls made by
 * create, reset and commit re-enter it.
 */
#include "dvid/DVIDPersistentConf.h"

#include <mutex>

#include "platform/foundation/PropertyList.h"
#include "platform/security/SecItem.h"

namespace dvid {

namespace {

// "S_READ_WRITE_LOCK": one lock for every store of the process.
std::recursive_mutex& readWriteLock() {
  static auto* lock = new std::recursive_mutex();
  return *lock;
}

}  // namespace

std::shared_ptr<DVIDPersistentConf> DVIDPersistentConf::initWithIdentifier(const std::optional<std::string>& identifier) {
  if (!identifier) return nullptr;
  auto conf = std::make_shared<DVIDPersistentConf>();
  conf->create(*identifier);
  return conf;
}

void DVIDPersistentConf::create(const std::string& identifier) {
  std::lock_guard<std::recursive_mutex> lock(readWriteLock());
  modified_ = false;
  identifier_ = identifier;
  // No access group, so the item is found by identifier alone.
  keychain_ = DVIDKeychainItemWrapper::initWithIdentifier(identifier, std::nullopt);
  // The file is named by the identifier; an identifier that is not a single path component leaves
  // file_ null, and the store is then kept in the keychain only.
  file_ = DVIDPersistentFile::createWithFile(kFolderName, identifier);
  initData();
}

void DVIDPersistentConf::initData() {
  std::lock_guard<std::recursive_mutex> lock(readWriteLock());
  // The property list is held in the item's service attribute, not in its value data.
  ns::Value stored = keychain_ ? keychain_->objectForKey(sec::kSecAttrService) : ns::Value();
  if (!stored.isNil()) {
    ns::Bytes bytes;
    // Accepts data, or text taken byte for byte; any other type leaves the bytes empty.
    if (const ns::Bytes* b = stored.bytes()) bytes = *b;
    else if (const std::string* s = stored.string()) bytes.assign(s->begin(), s->end());
    ns::Value plist =
        ns::PropertyListSerialization::propertyListWithData(bytes, ns::NSPropertyListImmutable, nullptr, nullptr, kStoreBudget);
    // When the keychain value does not parse to a dictionary, the store starts empty and the file
    // is left untouched.
    if (auto d = plist.dictionary()) {
      dict_ = d->mutableCopy();
      syncToPF(dict_);
    } else {
      dict_ = ns::Dictionary();
    }
    // A present keychain value, even an unreadable one, keeps the file out of loading.
    return;
  }
  std::optional<ns::Dictionary> fromFile = file_ ? file_->dataDict() : std::nullopt;
  if (fromFile) {
    // Written to the keychain first, so the keychain is the source on the next load.
    syncToKC(*fromFile);
    dict_ = fromFile->mutableCopy();
  } else {
    dict_ = ns::Dictionary();
  }
}

bool DVIDPersistentConf::syncToKC(const ns::Dictionary& dictionary) {
  // No keychain item counts as written.
  if (!keychain_) return true;
  ns::Bytes xml =
      ns::PropertyListSerialization::dataWithPropertyList(dictionary, ns::NSPropertyListXMLFormat_v1_0, 0, nullptr, kStoreBudget);
  // Empty output means serialisation failed.
  if (xml.empty()) return false;
  // The wrapper writes the item at once and keeps the old value when the keychain refuses.
  return keychain_->setObject(ns::Value::data(std::move(xml)), sec::kSecAttrService);
}

bool DVIDPersistentConf::syncToPF(const std::optional<ns::Dictionary>& dictionary) {
  // No dictionary, or no file, counts as written.
  if (!dictionary || !file_) return true;
  std::lock_guard<std::recursive_mutex> lock(readWriteLock());
  auto current = file_->dataDict();
  // Equal content skips the file write.
  if (current && current->isEqual(*dictionary)) return true;
  file_->setDataDict(dictionary->copy());
  if (file_->commit()) return true;
  // The mirror holds what its file holds, so the next sync sees the difference and writes again.
  file_->reload();
  return false;
}

bool DVIDPersistentConf::syncData() {
  // Both writes are attempted even when the keychain fails, so the file is still brought up to
  // date.
  bool inKeychain = syncToKC(dict_);
  bool inFile = syncToPF(dict_);
  return inKeychain && inFile;
}

void DVIDPersistentConf::setObject(const ns::Value& object, const ns::Value& key) {
  std::lock_guard<std::recursive_mutex> lock(readWriteLock());
  if (object.isNil() || key.isNil()) return;
  dict_.setObject(object, key);
  modified_ = true;
}

ns::Value DVIDPersistentConf::objectForKey(const ns::Value& key) const {
  std::lock_guard<std::recursive_mutex> lock(readWriteLock());
  if (key.isNil()) return ns::Value();
  return dict_.objectForKey(key);
}

void DVIDPersistentConf::removeObjectForKey(const ns::Value& key) {
  std::lock_guard<std::recursive_mutex> lock(readWriteLock());
  if (key.isNil()) return;
  dict_.removeObjectForKey(key);
  modified_ = true;
}

void DVIDPersistentConf::clear() {
  std::lock_guard<std::recursive_mutex> lock(readWriteLock());
  dict_.removeAllObjects();
  modified_ = true;
}

void DVIDPersistentConf::reset() {
  std::lock_guard<std::recursive_mutex> lock(readWriteLock());
  // The recursive lock lets clear take it again.
  clear();
  // The item is deleted but modified_ stays set, so a later commit adds a new item holding the
  // empty dictionary and empties the file.
  if (keychain_) keychain_->resetKeychainItem();
}

bool DVIDPersistentConf::commit() {
  std::lock_guard<std::recursive_mutex> lock(readWriteLock());
  // With alwaysSync set, even an unmodified store writes both copies.
  if (!modified_ && !alwaysSync_) return true;
  if (!syncData()) return false;
  // Cleared only when both writes landed.
  modified_ = false;
  return true;
}

bool DVIDPersistentConf::mAlwaysSyncWhenCommit() const {
  std::lock_guard<std::recursive_mutex> lock(readWriteLock());
  return alwaysSync_;
}

void DVIDPersistentConf::setMAlwaysSyncWhenCommit(bool always) {
  std::lock_guard<std::recursive_mutex> lock(readWriteLock());
  alwaysSync_ = always;
}

bool DVIDPersistentConf::mIsModified() const {
  std::lock_guard<std::recursive_mutex> lock(readWriteLock());
  return modified_;
}

}  // namespace dvid
