// The file mirror of a persistent configuration store: a dictionary kept as an XML property
// list in "<Documents>/<folder>/<name>", written atomically and readable only by the user.
// Changes stay in memory until save/commit. Each operation holds the object's own lock.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/PropertyList.h"

namespace dvid {

// What a store's dictionary may make, read or written (the keychain item's and the file's): a
// few identifiers, far from a general property list's limits.
inline constexpr ns::PropertyListBudget kStoreBudget{256, 64 * 1024};

class DVIDPersistentFile : public objc::Object {
 public:
  // nullptr when either name is empty or is no single path component ("/", "." and "..").
  static std::shared_ptr<DVIDPersistentFile> createWithFile(const std::string& folderName, const std::string& fileName);

  // The live dictionary (nullopt when the file exists but could not be read).
  std::optional<ns::Dictionary> dataDict() const;
  // nullopt is ignored; otherwise the data becomes a mutable copy.
  void setDataDict(const std::optional<ns::Dictionary>& data);
  void setObject(const ns::Value& object, const ns::Value& key);
  void removeObjectForKey(const ns::Value& key);
  ns::Value objectForKey(const ns::Value& key) const;
  ns::Array allKeys() const;

  // Writes the dictionary to the file atomically (mode 0600); false when it could not.
  bool save();
  bool commit() { return save(); }
  // Reads the file again (nullopt data when it is absent or unreadable).
  void reload();
  // Empties the dictionary and saves.
  void clear();

  const std::string& mOurDocumentPath() const { return folderPath_; }
  const std::string& mFilePath() const { return filePath_; }

  std::string className() const override { return "DVIDPersistentFile"; }

  DVIDPersistentFile() = default;
  // create:and: — paths, folder, then the data.
  void create(const std::string& folderName, const std::string& fileName);

 private:
  void checkPath();
  void initData();
  static std::optional<ns::Dictionary> readFile(const std::string& path);

  mutable std::recursive_mutex lock_;
  std::string folderPath_;
  std::string filePath_;
  std::optional<ns::Dictionary> data_;
};

}  // namespace dvid
