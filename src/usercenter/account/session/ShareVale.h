// The user-center SDK's one store of configuration and session values. The SDK's fixed
// configuration (application key, game and application identifiers, channel) comes from the app
// bundle; the player's session (account name, session id, sub-account, login style, real-name
// state, announcement id, platform-coin balance, badge counters) lives in the standard user
// defaults under "ZQ_" keys so it survives a restart. Every user-center request takes its
// identifiers from here.
//
// Passwords never rest in the user defaults: the current password and the saved accounts'
// passwords are keychain items keyed by account name, and "ZQ_accounts" keeps the names only
// (newest last, at most kSavedAccountLimit). Plain values left by earlier versions are moved into
// the keychain and removed the first time the store is made.
//
// Writes belong to the main thread: a setter called elsewhere hands its write to the main queue.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

class ShareVale;
using ShareValeRef = std::shared_ptr<ShareVale>;

// One saved account: the name and, when the keychain holds one, its password.
struct ZQSavedAccount {
  std::string userName;
  std::optional<std::string> password;
};

class ShareVale : public objc::Object {
 public:
  // User-default keys.
  static constexpr const char* kLoginStyleKey = "ZQ_LoginStyle";
  static constexpr const char* kPtbValueKey = "ZQ_ptbValue";
  static constexpr const char* kNoticeIdKey = "ZQ_noticeId";
  static constexpr const char* kUserNameKey = "ZQ_username";
  static constexpr const char* kIsRzKey = "ZQ_isRz";
  static constexpr const char* kSidKey = "ZQ_sid";
  static constexpr const char* kSubUserNameKey = "ZQ_subUserName";
  static constexpr const char* kPasswordKey = "ZQ_pwd";  // keychain service; user default of old versions
  static constexpr const char* kSuHomeCountKey = "ZQ_suHomeCount";
  static constexpr const char* kSuGiftCountKey = "ZQ_suGiftCount";
  static constexpr const char* kSuCouponCountKey = "ZQ_suCouponCount";
  static constexpr const char* kAccountsKey = "ZQ_accounts";  // names; keychain service of their passwords
  // Set once the keychain holds the passwords (and leftovers of an earlier installation are gone).
  static constexpr const char* kKeychainReadyKey = "ZQ_keychainReady";
  static constexpr std::size_t kSavedAccountLimit = 10;

  // The shared instance, made on first use under a lock on the class.
  static ShareValeRef sharedInstance();
  // Drops the shared instance (the login session begun under it ends with it); the next one reads
  // the bundle again. User defaults stay.
  static void distroyInstance();

  // 0 show the login form, 1 log in automatically, 2 show the form with the stored name.
  long loginStyle() const;
  void setLoginStyle(long style);

  // From "ZQ.plist", read until present and then kept.
  ns::Value appKey();
  ns::Value gameID();
  ns::Value appID();
  // The user-center server, "ZENQOR_SERVER" of "ZQ.plist": "https://host[:port]", or a bare
  // "host[:port]" (https). Read until present and then kept. A process-wide override (the
  // host's start-up file) wins over the property list.
  ns::Value userCenterServer();
  // Sets (or, with nullopt, removes) the override; it applies to every store, now and later.
  static void setUserCenterServerOverride(std::optional<std::string> server);
  static std::optional<std::string> userCenterServerOverride();

  ns::Value ptbValue() const;
  void setPtbValue(const ns::Value& value);

  // The name of the first entry of the bundle folder "ZQAppInfo/Channel" without spaces and
  // line feeds, else "ZENQOR_AGENT" of "ZQ.plist".
  ns::Value chanelid();

  ns::Value noticeId() const;
  void setNoticeId(const ns::Value& value);

  // "3", the device-type code the server knows this platform by.
  ns::Value phoneType();
  // The operating system's version text.
  ns::Value version();

  // The session's values as the user defaults keep them across restarts; only ZQLoginSession
  // writes them. The account name stays after a logout to fill the login form (login style 2):
  // who is logged in now is ZQLoginSession's to say, not this name's.
  ns::Value userName() const;
  ns::Value isRz() const;
  void setIsRz(const ns::Value& value);
  // Whether the stored real-name state is a code other than 0 (read wholly, as the server's
  // status it was taken from): "1abc" or "yes" is no verified name.
  bool isRealNamed() const;
  ns::Value sid() const;
  ns::Value subUserName() const;
  // The current password, from the keychain; nil when none is kept.
  ns::Value passWord() const;
  // Keeps the password in the keychain under the current user name; nil or "" forgets it.
  void setPassWord(const ns::Value& value);

  // The main bundle's "ZQ.plist", or nullopt.
  std::optional<ns::Dictionary> getZQPlist() const;

  void setSuHomeCount(long count);
  long suHomeCount() const;
  void setSuGiftCount(long count);
  long suGiftCount() const;
  void setSuCouponCount(long count);
  long suCouponCount() const;

  // Memory-only values.
  void setAppID(const ns::Value& value);
  void setGameID(const ns::Value& value);
  void setChanelid(const ns::Value& value);
  void setPhoneType(const ns::Value& value);
  void setVersion(const ns::Value& value);
  void setAppKey(const ns::Value& value);
  void setUserID(const ns::Value& value);
  ns::Value userID() const;
  void setProductName(const ns::Value& value);
  ns::Value productName() const;
  void setProductDesc(const ns::Value& value);
  ns::Value productDesc() const;

  // Saved accounts, oldest first: names from "ZQ_accounts", passwords from the keychain.
  std::vector<ZQSavedAccount> savedAccounts() const;
  // Moves the account to the end of the list with its password (nil keeps none), dropping the
  // oldest beyond the limit together with their passwords. An empty name is ignored.
  void saveAccount(const std::string& userName, const ns::Value& password);
  // Forgets the saved password of one account; its name stays in the list.
  void forgetSavedPassword(const std::string& userName);

  std::string className() const override { return "ShareVale"; }

  ShareVale();

 private:
  static void migrate();
  ns::Value plistValue(const char* key) const;
  ns::Value lazyPlistValue(ns::Value& slot, const char* key);
  // Runs the write now on the main thread, or hands it to the main queue.
  static void onMain(std::function<void()> write);

  mutable std::mutex mutex_;  // the cached values below
  ns::Value appKey_;
  ns::Value gameID_;
  ns::Value appID_;
  ns::Value server_;
  ns::Value chanelid_;
  ns::Value phoneType_;
  ns::Value version_;
  ns::Value userID_;
  ns::Value productName_;
  ns::Value productDesc_;

  // The session's keys; written by ZQLoginSession only, which keeps who is logged in (a new store
  // starts logged out).
  friend class ZQLoginSession;
  void setUserName(const ns::Value& value);
  void setSid(const ns::Value& value);
  void setSubUserName(const ns::Value& value);
};
