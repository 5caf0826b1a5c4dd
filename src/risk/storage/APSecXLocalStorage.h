// The risk-control SDK's storage front: text values in keychain items of its own service (the
// key as account), and files under the app's Library (folder 1) or Documents (any other folder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "risk/storage/APSecXFileOp.h"

namespace risk {

inline constexpr const char* kAPSecXLocalStorageService = "com.apay.apsecx.localstorage.G0qoiq-qnvodakfa";
inline constexpr int kAPSecXLibraryFolder = 1;

class APSecXLocalStorage {
 public:
  static std::optional<std::string> loadStringFromKeychain(const std::string& key, ns::ErrorRef* error = nullptr);
  // The value's length when saved, else 0; an empty value saves nothing.
  static std::size_t saveStringToKeychain(const std::string& key, const std::string& value);
  static bool saveStringToKeychain(const std::string& key, const std::string& value, ns::ErrorRef* error);
  static bool deleteItemFromKeychain(const std::string& key, ns::ErrorRef* error = nullptr);
  static std::optional<std::string> loadStringFromKeychain(const std::string& account, const std::string& service);
  static bool deleteItemFromKeychain(const std::string& account, const std::string& service);
  static std::optional<ns::Bytes> loadDataFromKeychain(const std::string& key);
  static std::size_t saveDataToKeychain(const std::string& key, const ns::Bytes& value);

  // The file's bytes when it is at most `limit` long; else nullopt.
  static std::optional<ns::Bytes> loadDataFromFile(const std::string& name, int folder, const std::string& subPath,
                                                   std::size_t limit = APSecXFileOp::kReadLimit);
  // Makes the folder path and the file when missing, then replaces the file's content atomically.
  static bool saveDataToFile(const std::string& name, const ns::Bytes& value, int folder, const std::string& subPath);
  static bool isFileExist(const std::string& name, int folder, const std::string& subPath);
  static bool createFile(const std::string& name, int folder, const std::string& subPath,
                         ns::ErrorRef* error = nullptr);
  static std::uint64_t getFileSize(const std::string& name, int folder, const std::string& subPath,
                                   ns::ErrorRef* error = nullptr);
  static bool removeFile(const std::string& name, int folder, const std::string& subPath,
                         ns::ErrorRef* error = nullptr);
  static std::optional<std::vector<std::string>> getDocumentsFolderFileListFromFolder(int folder,
                                                                                      const std::string& subPath,
                                                                                      ns::ErrorRef* error = nullptr);
  static std::string getFirstLevelFolderPath(int folder);
};

}  // namespace risk
