/*
 * Wraps the platform sandbox and file manager for the SDK's file work. The path-level functions
 * take full paths. The name-level ones (isFileExist, createFile, getFileSize, removeFile) first
 * resolve the name under Documents through inDocuments, then call the path-level ones.
 * getFullPathWithFolderPath joins every path the name-level calls build. No state is kept between
 * calls.
 */
#include "risk/storage/APSecXFileOp.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"

namespace risk {

namespace fs = std::filesystem;

std::optional<std::string> APSecXFileOp::getDocumentsPath() {
  // An unconfigured sandbox gives nullopt, which the Documents helpers below turn into an empty
  // folder.
  if (!ns::Sandbox::isConfigured()) return std::nullopt;
  return ns::Sandbox::documentsDirectory();
}

std::optional<std::string> APSecXFileOp::getLibraryPath() {
  if (!ns::Sandbox::isConfigured()) return std::nullopt;
  return ns::Sandbox::libraryDirectory();
}

std::string APSecXFileOp::getFullPathWithFolderPath(const std::string& folder, const std::string& subPath,
                                                    const std::string& name) {
  fs::path path(folder);
  // fs::path's /= replaces the whole path when given an absolute part, so leading slashes are
  // stripped first. For example, folder "/a", subPath "/b", name "c" gives "/a/b/c".
  for (const std::string& part : {subPath, name}) {
    std::string component = part;
    while (!component.empty() && component.front() == '/') component.erase(component.begin());
    // Appending an empty part would add a trailing separator, so empty parts are skipped: ("/a",
    // "", "") stays "/a".
    if (!component.empty()) path /= component;
  }
  return path.string();
}

bool APSecXFileOp::isFileExistAtPath(const std::string& path) {
  return ns::FileManager::defaultManager()->fileExistsAtPath(path);
}

std::optional<ns::Bytes> APSecXFileOp::readFileAtPath(const std::string& path, std::size_t limit) {
  // The caller's limit is capped at ns::kMaximumFileReadLength whatever value is passed.
  return ns::FileManager::readRegularFile(path, std::min(limit, ns::kMaximumFileReadLength));
}

bool APSecXFileOp::createFileAtPath(const std::string& folder, const std::string& name, ns::ErrorRef* error) {
  auto manager = ns::FileManager::defaultManager();
  // Only this directory step fills error; the file step answers with its bool alone.
  if (!manager->createDirectoryAtPath(folder, true, {}, error)) return false;
  return manager->createFileAtPath(getFullPathWithFolderPath(folder, "", name), ns::Bytes());
}

bool APSecXFileOp::writeToFileAtPath(const std::string& path, const ns::Bytes& content) {
  return ns::FileManager::writeAtomically(path, content);
}

std::optional<std::vector<std::string>> APSecXFileOp::getDocumentsFileListAtPath(const std::string& path,
                                                                                 ns::ErrorRef* error) {
  auto list = ns::FileManager::defaultManager()->contentsOfDirectoryAtPath(path, error);
  if (!list) return std::nullopt;
  std::vector<std::string> names;
  // Entries that are not strings are dropped silently.
  for (const auto& entry : list->values())
    if (entry.string()) names.push_back(*entry.string());
  return names;
}

std::uint64_t APSecXFileOp::getFileSizeAtPath(const std::string& path, ns::ErrorRef* error) {
  // A local error is used so failure is detected even when the caller passes a null error.
  ns::ErrorRef failure;
  auto attributes = ns::FileManager::defaultManager()->attributesOfItemAtPath(path, &failure);
  if (failure || !attributes) {
    if (error) *error = failure;
    // A return of 0 means either failure or an empty file; only error tells them apart.
    return 0;
  }
  ns::Value size = (*attributes)[ns::NSFileSize];
  // A missing or non-numeric size attribute also gives 0.
  return size.number() ? size.number()->unsignedLongLongValue() : 0;
}

bool APSecXFileOp::removeFileAtPath(const std::string& path, ns::ErrorRef* error) {
  // A missing file counts as already removed and returns true without touching the manager.
  if (!isFileExistAtPath(path)) return true;
  return ns::FileManager::defaultManager()->removeItemAtPath(path, error);
}

namespace {
std::string inDocuments(const std::string& name) {
  // With no Documents path the folder is empty, so the result is just the name as a relative path.
  return APSecXFileOp::getFullPathWithFolderPath(APSecXFileOp::getDocumentsPath().value_or(""), "", name);
}
}  // namespace

bool APSecXFileOp::isFileExist(const std::string& name) { return isFileExistAtPath(inDocuments(name)); }

bool APSecXFileOp::createFile(const std::string& name) {
  // An empty name would resolve to Documents itself, so it is refused.
  if (name.empty()) return false;
  fs::path full(inDocuments(name));
  // Splitting the resolved path lets a name hold sub folders: "logs/a.txt" creates Documents/logs
  // with its intermediate folders, then a.txt inside it.
  return createFileAtPath(full.parent_path().string(), full.filename().string());
}

std::uint64_t APSecXFileOp::getFileSize(const std::string& name, ns::ErrorRef* error) {
  return getFileSizeAtPath(inDocuments(name), error);
}

bool APSecXFileOp::removeFile(const std::string& name, ns::ErrorRef* error) {
  // An empty name would resolve to the Documents folder itself, so it is refused rather than
  // removed.
  if (name.empty()) return false;
  return removeFileAtPath(inDocuments(name), error);
}

}  // namespace risk
