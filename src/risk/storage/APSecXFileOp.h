// File operations of the risk-control SDK under the app's Documents and Library folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace risk {

class APSecXFileOp {
 public:
  static constexpr std::size_t kReadLimit = std::size_t{64} << 20;

  static std::optional<std::string> getDocumentsPath();
  static std::optional<std::string> getLibraryPath();
  // folder + sub path + name as path components (missing parts count as empty).
  static std::string getFullPathWithFolderPath(const std::string& folder, const std::string& subPath,
                                               const std::string& name);
  static bool isFileExistAtPath(const std::string& path);
  // A regular file's bytes when it is at most `limit` long (64 MB unless given); else nullopt.
  static std::optional<ns::Bytes> readFileAtPath(const std::string& path, std::size_t limit = kReadLimit);
  // The folder with intermediate folders, then an empty file in it.
  static bool createFileAtPath(const std::string& folder, const std::string& name, ns::ErrorRef* error = nullptr);
  static bool writeToFileAtPath(const std::string& path, const ns::Bytes& content);
  static std::optional<std::vector<std::string>> getDocumentsFileListAtPath(const std::string& path,
                                                                            ns::ErrorRef* error = nullptr);
  static std::uint64_t getFileSizeAtPath(const std::string& path, ns::ErrorRef* error = nullptr);
  // Removes an existing file; true unless removing reports an error.
  static bool removeFileAtPath(const std::string& path, ns::ErrorRef* error = nullptr);
  // The same relative to Documents.
  static bool isFileExist(const std::string& name);
  static bool createFile(const std::string& name);
  static std::uint64_t getFileSize(const std::string& name, ns::ErrorRef* error = nullptr);
  static bool removeFile(const std::string& name, ns::ErrorRef* error = nullptr);
};

}  // namespace risk
