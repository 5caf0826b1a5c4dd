/*
 * Keeps a dictionary in memory and in one property-list file under the Documents directory,
 * creating the folder as needed. create computes both paths, makes the folder, then loads the
 * file. Reads and edits touch only the in-memory copy, and save writes it whole. data_ is nullopt
 * when the file exists but cannot be read as a dictionary; in that state the editing calls do
 * nothing and save fails until setDataDict, clear or a successful reload replaces it.
 */
#include "dvid/DVIDPersistentFile.h"

#include "platform/core/Format.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"

namespace dvid {

namespace {

bool isSingleComponent(const std::string& name) {
  // Rejects names that would leave the folder or split into more components, such as ".." or
  // "a/b"; an embedded zero byte is refused because a path ends there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::shared_ptr<DVIDPersistentFile> DVIDPersistentFile::createWithFile(const std::string& folderName,
                                                                       const std::string& fileName) {
  if (!isSingleComponent(folderName) || !isSingleComponent(fileName)) return nullptr;
  auto file = std::make_shared<DVIDPersistentFile>();
  file->create(folderName, fileName);
  return file;
}

void DVIDPersistentFile::create(const std::string& folderName, const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  ns::Array documents = ns::NSSearchPathForDirectoriesInDomains(ns::NSDocumentDirectory, ns::NSUserDomainMask, true);
  // When the first entry is not text, the sandbox's Documents path is used.
  std::string documentsPath = documents.at(0).str(ns::Sandbox::documentsDirectory());
  // For example, folder ".DVSystemConfig" and file "Brelk" give <Documents>/.DVSystemConfig/Brelk.
  folderPath_ = ns::format("%@/%@", documentsPath, folderName);
  filePath_ = ns::format("%@/%@", folderPath_, fileName);
  // The folder must exist before any save can write into it.
  checkPath();
  initData();
}

void DVIDPersistentFile::checkPath() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto fm = ns::FileManager::defaultManager();
  if (!fm->fileExistsAtPath(folderPath_)) fm->createDirectoryAtPath(folderPath_, true);
}

std::optional<ns::Dictionary> DVIDPersistentFile::readFile(const std::string& path) {
  ns::Value plist =
      ns::PropertyListSerialization::readFromFile(path, ns::NSPropertyListMutableContainers, nullptr, nullptr, kStoreBudget);
  auto d = plist.dictionary();
  if (!d) return std::nullopt;
  return d->mutableCopy();
}

void DVIDPersistentFile::initData() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // A missing file starts an empty dictionary, while an existing but unreadable one gives nullopt.
  if (ns::FileManager::defaultManager()->fileExistsAtPath(filePath_)) {
    data_ = readFile(filePath_);
  } else {
    data_ = ns::Dictionary();
  }
}

std::optional<ns::Dictionary> DVIDPersistentFile::dataDict() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return data_;
}

void DVIDPersistentFile::setDataDict(const std::optional<ns::Dictionary>& data) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!data) return;
  data_ = data->mutableCopy();
}

void DVIDPersistentFile::setObject(const ns::Value& object, const ns::Value& key) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // No edits while data_ is nullopt.
  if (object.isNil() || key.isNil() || !data_) return;
  data_->setObject(object, key);
}

void DVIDPersistentFile::removeObjectForKey(const ns::Value& key) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (key.isNil() || !data_) return;
  data_->removeObjectForKey(key);
}

ns::Value DVIDPersistentFile::objectForKey(const ns::Value& key) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (key.isNil() || !data_) return ns::Value();
  return data_->objectForKey(key);
}

ns::Array DVIDPersistentFile::allKeys() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return data_ ? data_->allKeys() : ns::Array();
}

bool DVIDPersistentFile::save() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Nothing is written while the data is unreadable.
  if (!data_) return false;
  ns::Bytes xml =
      ns::PropertyListSerialization::dataWithPropertyList(*data_, ns::NSPropertyListXMLFormat_v1_0, 0, nullptr, kStoreBudget);
  // Empty output means serialisation failed; the file keeps its old content.
  if (xml.empty()) return false;
  // The file names the device: only the user may read it.
  return ns::FileManager::writeAtomically(filePath_, xml, nullptr, 0600);
}

void DVIDPersistentFile::reload() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Unlike initData, a missing file gives nullopt, not an empty dictionary.
  data_ = readFile(filePath_);
}

void DVIDPersistentFile::clear() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Replaces even nullopt data, so clear also recovers from an unreadable file.
  data_ = ns::Dictionary();
  save();
}

}  // namespace dvid
