// A small persistent dictionary kept twice: as an XML property list in one keychain item (the
// source of truth, which outlives the app) and mirrored in a file in Documents. Changes stay in
// memory until commit, which writes only when something changed; a commit whose writes did not
// all land answers false and leaves the store modified, so the next commit writes again. Every
// store of the process shares one recursive lock.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dvid/DVIDKeychainItemWrapper.h"
#include "dvid/DVIDPersistentFile.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace dvid {

class DVIDPersistentConf : public objc::Object {
 public:
  // The folder of the mirror files inside Documents.
  static constexpr const char* kFolderName = ".DVSystemConfig";

  // A store for the identifier, loaded; nullptr for no identifier.
  static std::shared_ptr<DVIDPersistentConf> initWithIdentifier(const std::optional<std::string>& identifier);

  // Nil keys (and nil values when setting) do nothing; every change marks the store modified.
  void setObject(const ns::Value& object, const ns::Value& key);
  ns::Value objectForKey(const ns::Value& key) const;
  void removeObjectForKey(const ns::Value& key);
  void clear();
  // clear, then delete the keychain item (the file stays).
  void reset();
  // Writes keychain and file when modified (or always, with mAlwaysSyncWhenCommit); false when
  // either could not be written (the store stays modified).
  bool commit();

  bool mAlwaysSyncWhenCommit() const;
  void setMAlwaysSyncWhenCommit(bool always);
  bool mIsModified() const;

  // The loading rule: the keychain's dictionary wins and the file follows it; only when the
  // keychain item holds nothing is the file's dictionary taken and written to the keychain.
  void initData();
  // Each answers whether its copy now holds the dictionary.
  bool syncToKC(const ns::Dictionary& dictionary);
  bool syncToPF(const std::optional<ns::Dictionary>& dictionary);
  bool syncData();

  const std::shared_ptr<DVIDKeychainItemWrapper>& mKeyChainWrapper() const { return keychain_; }
  const std::shared_ptr<DVIDPersistentFile>& mPersistentFile() const { return file_; }
  const std::string& mIdentifier() const { return identifier_; }

  std::string className() const override { return "DVIDPersistentConf"; }

  DVIDPersistentConf() = default;
  void create(const std::string& identifier);

 private:
  std::shared_ptr<DVIDKeychainItemWrapper> keychain_;
  std::shared_ptr<DVIDPersistentFile> file_;
  ns::Dictionary dict_;
  std::string identifier_;
  bool modified_ = false;
  bool alwaysSync_ = false;
};

}  // namespace dvid
