/*
 * Implements the storage front over APSecXRLKeychain and APSecXFileOp. Keychain calls that take
 * only a key use the fixed kAPSecXLocalStorageService, while the account/service overloads can
 * address any item. Byte values go into the keychain as text, copied byte for byte into a string
 * and back. File calls turn folder, subPath and name into a path through folderPath and filePath,
 * then hand it to APSecXFileOp.
 */
#include "risk/storage/APSecXLocalStorage.h"

#include "risk/storage/APSecXFileOp.h"
#include "risk/storage/APSecXRLKeychain.h"

namespace risk {

std::optional<std::string> APSecXLocalStorage::loadStringFromKeychain(const std::string& key, ns::ErrorRef* error) {
  return APSecXRLKeychain::passwordForService(kAPSecXLocalStorageService, key, error);
}

std::size_t APSecXLocalStorage::saveStringToKeychain(const std::string& key, const std::string& value) {
  // Delegates to the bool overload with a null error; saving "abc" returns 3, and an empty or
  // failed save returns 0.
  return saveStringToKeychain(key, value, nullptr) ? value.size() : 0;
}

bool APSecXLocalStorage::saveStringToKeychain(const std::string& key, const std::string& value, ns::ErrorRef* error) {
  // Rejected before the keychain is reached, so an empty string can never be stored.
  if (value.empty()) return false;
  return APSecXRLKeychain::setPassword(value, kAPSecXLocalStorageService, key, error);
}

bool APSecXLocalStorage::deleteItemFromKeychain(const std::string& key, ns::ErrorRef* error) {
  return APSecXRLKeychain::deletePasswordForService(kAPSecXLocalStorageService, key, error);
}

std::optional<std::string> APSecXLocalStorage::loadStringFromKeychain(const std::string& account,
                                                                      const std::string& service) {
  return APSecXRLKeychain::passwordForService(service, account);
}

bool APSecXLocalStorage::deleteItemFromKeychain(const std::string& account, const std::string& service) {
  return APSecXRLKeychain::deletePasswordForService(service, account);
}

std::optional<ns::Bytes> APSecXLocalStorage::loadDataFromKeychain(const std::string& key) {
  auto text = loadStringFromKeychain(key);
  if (!text) return std::nullopt;
  // Only secrets that are valid UTF-8 come back, because loading goes through
  // APSecXRLKeychainQuery::password.
  return ns::Bytes(text->begin(), text->end());
}

std::size_t APSecXLocalStorage::saveDataToKeychain(const std::string& key, const ns::Bytes& value) {
  // Empty bytes become an empty string and so return 0 without saving.
  return saveStringToKeychain(key, std::string(value.begin(), value.end()));
}

std::string APSecXLocalStorage::getFirstLevelFolderPath(int folder) {
  // Any folder other than kAPSecXLibraryFolder means Documents. An unavailable folder becomes "",
  // which leaves the joined paths relative.
  auto path = folder == kAPSecXLibraryFolder ? APSecXFileOp::getLibraryPath() : APSecXFileOp::getDocumentsPath();
  return path.value_or("");
}

namespace {
std::string folderPath(int folder, const std::string& subPath) {
  // The empty name leaves the path at the folder, with no trailing separator, because
  // getFullPathWithFolderPath skips empty parts.
  return APSecXFileOp::getFullPathWithFolderPath(APSecXLocalStorage::getFirstLevelFolderPath(folder), subPath, "");
}
std::string filePath(const std::string& name, int folder, const std::string& subPath) {
  return APSecXFileOp::getFullPathWithFolderPath(APSecXLocalStorage::getFirstLevelFolderPath(folder), subPath, name);
}
}  // namespace

std::optional<ns::Bytes> APSecXLocalStorage::loadDataFromFile(const std::string& name, int folder,
                                                              const std::string& subPath, std::size_t limit) {
  std::string path = filePath(name, folder, subPath);
  // An empty name would name the folder itself, so it is refused. A missing file returns nullopt
  // without attempting a read.
  if (name.empty() || !APSecXFileOp::isFileExistAtPath(path)) return std::nullopt;
  return APSecXFileOp::readFileAtPath(path, limit);
}

bool APSecXLocalStorage::saveDataToFile(const std::string& name, const ns::Bytes& value, int folder,
                                        const std::string& subPath) {
  if (value.empty() || name.empty()) return false;
  // The file is created only when missing, and creation also makes the folder path.
  if (!isFileExist(name, folder, subPath) && !createFile(name, folder, subPath)) return false;
  return APSecXFileOp::writeToFileAtPath(filePath(name, folder, subPath), value);
}

bool APSecXLocalStorage::isFileExist(const std::string& name, int folder, const std::string& subPath) {
  return !name.empty() && APSecXFileOp::isFileExistAtPath(filePath(name, folder, subPath));
}

bool APSecXLocalStorage::createFile(const std::string& name, int folder, const std::string& subPath,
                                    ns::ErrorRef* error) {
  return APSecXFileOp::createFileAtPath(folderPath(folder, subPath), name, error);
}

std::uint64_t APSecXLocalStorage::getFileSize(const std::string& name, int folder, const std::string& subPath,
                                              ns::ErrorRef* error) {
  return APSecXFileOp::getFileSizeAtPath(filePath(name, folder, subPath), error);
}

bool APSecXLocalStorage::removeFile(const std::string& name, int folder, const std::string& subPath,
                                    ns::ErrorRef* error) {
  // A file that does not exist counts as removed and returns true.
  return APSecXFileOp::removeFileAtPath(filePath(name, folder, subPath), error);
}

std::optional<std::vector<std::string>> APSecXLocalStorage::getDocumentsFolderFileListFromFolder(
    int folder, const std::string& subPath, ns::ErrorRef* error) {
  return APSecXFileOp::getDocumentsFileListAtPath(folderPath(folder, subPath), error);
}

}  // namespace risk
