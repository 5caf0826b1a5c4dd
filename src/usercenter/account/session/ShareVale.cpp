/*
 * Implements the shared store as a singleton guarded by a lock on the class, which moves old plain
 * passwords into the keychain before the first instance exists. Setters hand their user-default
 * and keychain writes to onMain, while bundle values are read lazily and cached under mutex_.
 * Keychain items are generic passwords identified by a service (kPasswordKey or kAccountsKey) and
 * an account name. storeObject shapes whatever a setter receives before it reaches the user
 * defaults. The saved-account list is read through storedAccountNames, which accepts old [name,
 * password] pairs and duplicates, and written through storeAccountNames, which trims the list and
 * deletes the trimmed names' keychain items.
 */
#include "usercenter/account/session/ShareVale.h"

#include <algorithm>
#include <functional>

#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Class.h"
#include "platform/security/SecItem.h"
#include "platform/system/Device.h"

OBJC_REGISTER(ShareVale, NSObject) {}

namespace {

// Serializes sharedInstance and distroyInstance, so two threads never make two instances and
// migration never runs twice at once.
std::mutex& classLock() {
  static std::mutex lock;
  return lock;
}

ShareValeRef& sharedSlot() {
  // Allocated once and never freed, so the slot outlives static destruction and stays usable from
  // calls made during exit.
  static ShareValeRef& instance = *new ShareValeRef();
  return instance;
}

std::shared_ptr<ns::UserDefaults> defaults() { return ns::UserDefaults::standardUserDefaults(); }

// ---- keychain ----------------------------------------------------------------------------------

ns::Dictionary itemQuery(const char* service, const std::optional<std::string>& account) {
  // With no account, the query matches every account of the service, which is how the
  // whole-service deletes below work.
  ns::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword}, {sec::kSecAttrService, service}};
  if (account) query.setObject(*account, sec::kSecAttrAccount);
  return query;
}

std::optional<std::string> keychainRead(const char* service, const std::optional<std::string>& account) {
  ns::Dictionary query = itemQuery(service, account);
  // Asks for the bytes of a single match; with no account given, that is whichever item the
  // keychain returns.
  query.setObject(true, sec::kSecReturnData);
  query.setObject(sec::kSecMatchLimitOne, sec::kSecMatchLimit);
  ns::Value result;
  if (sec::SecItemCopyMatching(query, &result) != sec::errSecSuccess) return std::nullopt;
  const ns::Bytes* bytes = result.bytes();
  // A success that carries no data reads as nullopt, the same as a missing item.
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

void keychainDelete(const char* service, const std::optional<std::string>& account) {
  sec::SecItemDelete(itemQuery(service, account));
}

bool keychainWrite(const char* service, const std::string& account, const std::string& secret) {
  ns::Value data = ns::Value::data(ns::Bytes(secret.begin(), secret.end()));
  ns::Dictionary query = itemQuery(service, account);
  // Updating first and adding only on a not-found status means repeated saves of one account
  // replace its item instead of adding a duplicate.
  sec::OSStatus status = sec::SecItemUpdate(query, ns::Dictionary{{sec::kSecValueData, data}});
  if (status == sec::errSecItemNotFound) {
    ns::Dictionary item = itemQuery(service, account);
    item.setObject(data, sec::kSecValueData);
    // New items can be read only while the device is unlocked, and they do not move to another
    // device with a backup.
    item.setObject(sec::kSecAttrAccessibleWhenUnlockedThisDeviceOnly, sec::kSecAttrAccessible);
    status = sec::SecItemAdd(item);
  }
  // Any other status, whether from the update or the add, is logged with its number and returned
  // as false.
  if (status != sec::errSecSuccess) {
    ns::Log("ShareVale: the keychain refused a password (status %d)", static_cast<int>(status));
    return false;
  }
  return true;
}

// ---- values ------------------------------------------------------------------------------------

// What a value that is no property list (a null in a server's answer, say) may be, to be kept as
// its description: measured first, and small, so that describing it costs little and makes a
// short text. Describing a large or deep value would cost the square of its depth in text.
constexpr std::size_t kDescribedObjects = 64;
constexpr std::size_t kDescribedBytes = 4096;

// Counts the value's objects and bytes of text and data, stopping as either passes its limit.
bool isSmallToDescribe(const ns::Value& value, std::size_t& objects, std::size_t& bytes) {
  // Each value is counted before its children, so the walk stops at the 65th object: an array of
  // 100 numbers fails without visiting the rest.
  if (++objects > kDescribedObjects) return false;
  if (const std::string* text = value.string()) bytes += text->size();
  if (const ns::Bytes* data = value.bytes()) bytes += data->size();
  // Text and data sizes add up across the whole tree, so 4096 is a total for the value, not a
  // limit per string.
  if (bytes > kDescribedBytes) return false;
  if (auto array = value.array()) {
    for (const ns::Value& item : *array)
      if (!isSmallToDescribe(item, objects, bytes)) return false;
  } else if (auto dictionary = value.dictionary()) {
    // Keys count as objects and bytes just as values do.
    for (const auto& [key, item] : *dictionary)
      if (!isSmallToDescribe(key, objects, bytes) || !isSmallToDescribe(item, objects, bytes)) return false;
  }
  return true;
}

std::optional<std::string> shortDescription(const ns::Value& value) {
  std::size_t objects = 0, bytes = 0;
  if (!isSmallToDescribe(value, objects, bytes)) return std::nullopt;
  return value.description();
}

// Stores what the server or a screen handed over; nil and null remove the key. A value the user
// defaults cannot hold as it is (no property list) is kept as its description when that is short;
// anything else they cannot hold (too deep or too large for the file) they refuse, the key keeping
// what it had, with one log line. Like every other preference, the file is written by the user
// defaults' own batching (once for all the changes of a moment, at synchronize and at exit), so a
// login's several values make one write.
void storeObject(const ns::Value& value, const std::string& key) {
  auto store = defaults();
  // A null field in a server answer therefore clears the stored value rather than storing a
  // placeholder.
  if (value.isNil() || value.isNull()) {
    store->removeObjectForKey(key);
    return;
  }
  if (const std::string_view written = value.writtenNumberText(); !written.empty()) {
    // A number's written digits outlive the file only as a text (a double holds no id's digits).
    store->setObjectIfStorable(std::string(written), key);
    return;
  }
  // When the value is too large to describe, control falls through to the last line, which is then
  // left to refuse it.
  if (!ns::UserDefaults::canHoldObject(value)) {
    if (auto text = shortDescription(value)) {
      store->setObjectIfStorable(*text, key);
      return;
    }
  }
  store->setObjectIfStorable(value, key);
}

ns::Value textForKey(const std::string& key) {
  auto text = defaults()->stringForKey(key);
  // An absent text gives a nil Value, not the empty string, so callers can tell an unset key from
  // a blank one.
  return text ? ns::Value(*text) : ns::Value();
}

std::optional<std::string> textOf(const ns::Value& value) { return ns::answerText(value); }

// Names of "ZQ_accounts", oldest first; entries of earlier versions are [name, password] pairs.
// Only the newest kSavedAccountLimit names count, so a long list in the preferences costs one
// pass over it, never a keychain look-up or a comparison per entry.
std::vector<std::string> storedAccountNames() {
  std::vector<std::string> names;
  auto stored = defaults()->arrayForKey(ShareVale::kAccountsKey);
  if (!stored) return names;
  const auto& entries = stored->values();
  // Walks from the newest end and stops after kSavedAccountLimit distinct names, so a name is kept
  // at its newest position: [a, b, a] is walked as a, b and ends as [b, a].
  for (auto it = entries.rbegin(); it != entries.rend() && names.size() < ShareVale::kSavedAccountLimit; ++it) {
    // An old pair gives its first element, the name; an entry with no readable or non-empty name
    // is skipped.
    std::optional<std::string> name = it->isArray() ? textOf(it->at(0)) : textOf(*it);
    if (!name || name->empty()) continue;
    if (std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
  }
  // Restores the oldest-first order after the backward walk.
  std::reverse(names.begin(), names.end());
  return names;
}

void storeAccountNames(std::vector<std::string> names) {
  // Drops names from the front, the oldest, and deletes each dropped name's saved password with
  // it: with 11 names, the first loses both its entry and its password.
  while (names.size() > ShareVale::kSavedAccountLimit) {
    keychainDelete(ShareVale::kAccountsKey, names.front());
    names.erase(names.begin());
  }
  ns::Array array;
  for (const auto& name : names) array.addObject(name);
  // Plain setObject suffices here because the list holds texts only.
  defaults()->setObject(array, ShareVale::kAccountsKey);
}

}  // namespace

ShareVale::ShareVale() = default;

ShareValeRef ShareVale::sharedInstance() {
  std::lock_guard<std::mutex> lock(classLock());
  ShareValeRef& slot = sharedSlot();
  if (!slot) {
    // Migration runs under the class lock before the instance exists, so no getter reads old plain
    // values or a half-moved list. After distroyInstance it runs again, and by then its checks
    // find nothing left to move.
    migrate();
    slot = std::make_shared<ShareVale>();
  }
  return slot;
}

void ShareVale::distroyInstance() {
  std::lock_guard<std::mutex> lock(classLock());
  // Only the shared pointer is reset; a caller still holding a ShareValeRef keeps a working store.
  sharedSlot().reset();
}

void ShareVale::migrate() {
  auto store = defaults();
  bool changed = false;
  if (!store->boolForKey(kKeychainReadyKey)) {
    // A new installation: passwords an earlier installation left in the device's keychain have
    // no account list pointing at them any more.
    keychainDelete(kPasswordKey, std::nullopt);
    keychainDelete(kAccountsKey, std::nullopt);
    store->setBool(true, kKeychainReadyKey);
    changed = true;
  }
  // An old plain password is moved under the stored user name, or under the empty name when there
  // is none, replacing any keychain password kept there. A password that is empty or not a text is
  // just removed.
  ns::Value plainPassword = store->objectForKey(kPasswordKey);
  if (!plainPassword.isNil()) {
    auto text = textOf(plainPassword);
    if (text && !text->empty()) {
      auto name = textOf(store->objectForKey(kUserNameKey));
      keychainDelete(kPasswordKey, std::nullopt);
      keychainWrite(kPasswordKey, name.value_or(""), *text);
    }
    store->removeObjectForKey(kPasswordKey);
    changed = true;
  }
  if (auto stored = store->arrayForKey(kAccountsKey)) {
    // Any entry that is not a string marks the old format; a list of names only is left as it is.
    bool legacy = std::any_of(stored->begin(), stored->end(), [](const ns::Value& e) { return !e.isString(); });
    if (legacy) {
      // The newest password of each kept name, written once.
      std::vector<std::string> kept = storedAccountNames();
      std::vector<std::optional<std::string>> passwords(kept.size());
      for (const ns::Value& entry : stored->values()) {
        if (!entry.isArray()) continue;
        auto name = textOf(entry.at(0));
        auto password = textOf(entry.at(1));
        // Entries are scanned oldest first, so a later pair with the same name overwrites an
        // earlier one: [a, p1] then [a, p2] keeps p2.
        auto at = name ? std::find(kept.begin(), kept.end(), *name) : kept.end();
        if (at != kept.end() && password && !password->empty()) passwords[static_cast<std::size_t>(at - kept.begin())] = password;
      }
      for (std::size_t i = 0; i < kept.size(); ++i)
        if (passwords[i]) keychainWrite(kAccountsKey, kept[i], *passwords[i]);
      // The list is rewritten as names only, so this branch finds nothing to do on the next start.
      storeAccountNames(std::move(kept));
      changed = true;
    }
  }
  // The plain password an earlier version kept leaves the file now, not a moment later.
  if (changed) store->synchronize();
}

void ShareVale::onMain(std::function<void()> write) {
  // On the main thread the write is done before the setter returns, so a getter called right after
  // sees it. Elsewhere it runs later, and a getter on the calling thread may still read the old
  // value.
  if (ns::RunLoop::isMainThread()) {
    write();
  } else {
    dispatch::async(dispatch::main(), std::move(write));
  }
}

// ---- user defaults -----------------------------------------------------------------------------

long ShareVale::loginStyle() const { return defaults()->integerForKey(kLoginStyleKey); }

void ShareVale::setLoginStyle(long style) {
  onMain([style] { defaults()->setObject(ns::Value(static_cast<unsigned long>(style)), kLoginStyleKey); });
}

ns::Value ShareVale::ptbValue() const { return defaults()->objectForKey(kPtbValueKey); }
void ShareVale::setPtbValue(const ns::Value& value) {
  onMain([value] { storeObject(value, kPtbValueKey); });
}

ns::Value ShareVale::noticeId() const { return defaults()->objectForKey(kNoticeIdKey); }
void ShareVale::setNoticeId(const ns::Value& value) {
  onMain([value] { storeObject(value, kNoticeIdKey); });
}

void ShareVale::setUserName(const ns::Value& value) {
  onMain([value] { storeObject(value, kUserNameKey); });
}
ns::Value ShareVale::userName() const { return textForKey(kUserNameKey); }

ns::Value ShareVale::isRz() const { return textForKey(kIsRzKey); }
bool ShareVale::isRealNamed() const { return ns::answerCode(isRz()).value_or(0) != 0; }
void ShareVale::setIsRz(const ns::Value& value) {
  onMain([value] { storeObject(value, kIsRzKey); });
}

void ShareVale::setSid(const ns::Value& value) {
  onMain([value] { storeObject(value, kSidKey); });
}
ns::Value ShareVale::sid() const { return textForKey(kSidKey); }

void ShareVale::setSubUserName(const ns::Value& value) {
  onMain([value] { storeObject(value, kSubUserNameKey); });
}
ns::Value ShareVale::subUserName() const { return textForKey(kSubUserNameKey); }

ns::Value ShareVale::passWord() const {
  // Reads without an account name, so it returns the item kept under kPasswordKey whatever name it
  // was saved with.
  auto password = keychainRead(kPasswordKey, std::nullopt);
  return password ? ns::Value(*password) : ns::Value();
}

void ShareVale::setPassWord(const ns::Value& value) {
  onMain([value] {
    // Every item of the service is deleted first, so after a change of user name no older password
    // remains; nil or an empty text leaves none at all.
    keychainDelete(kPasswordKey, std::nullopt);
    auto text = textOf(value);
    if (!text || text->empty()) return;
    // The user name is read when the block runs, so it reflects any user-name write made earlier
    // on the main thread.
    keychainWrite(kPasswordKey, textOf(defaults()->objectForKey(kUserNameKey)).value_or(""), *text);
  });
}

void ShareVale::setSuHomeCount(long count) {
  onMain([count] { defaults()->setInteger(count, kSuHomeCountKey); });
}
long ShareVale::suHomeCount() const { return defaults()->integerForKey(kSuHomeCountKey); }
void ShareVale::setSuGiftCount(long count) {
  onMain([count] { defaults()->setInteger(count, kSuGiftCountKey); });
}
long ShareVale::suGiftCount() const { return defaults()->integerForKey(kSuGiftCountKey); }
void ShareVale::setSuCouponCount(long count) {
  onMain([count] { defaults()->setInteger(count, kSuCouponCountKey); });
}
long ShareVale::suCouponCount() const { return defaults()->integerForKey(kSuCouponCountKey); }

// ---- bundle configuration ----------------------------------------------------------------------

std::optional<ns::Dictionary> ShareVale::getZQPlist() const {
  // The file is read from disk on every call; the lazy accessors below cache its values so that it
  // is not parsed again for each request.
  auto path = ns::Bundle::mainBundle()->pathForResource("ZQ.plist", "");
  if (!path) return std::nullopt;
  return ns::PropertyListSerialization::readFromFile(*path).dictionary();
}

ns::Value ShareVale::plistValue(const char* key) const {
  auto plist = getZQPlist();
  return plist ? plist->objectForKey(key) : ns::Value();
}

// The property list is read outside the lock, so two threads may both read it; the first value
// stored wins, and both callers return that same value. A nil result is not cached, so a missing
// key is looked up again on each call. A memory-only setter that runs during the read also wins.
ns::Value ShareVale::lazyPlistValue(ns::Value& slot, const char* key) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!slot.isNil()) return slot;
  }
  ns::Value value = plistValue(key);
  std::lock_guard<std::mutex> lock(mutex_);
  if (slot.isNil()) slot = value;
  return slot;
}

ns::Value ShareVale::appKey() { return lazyPlistValue(appKey_, "ZENQOR_APPKEY"); }
ns::Value ShareVale::gameID() { return lazyPlistValue(gameID_, "ZENQOR_GAMEID"); }
ns::Value ShareVale::appID() { return lazyPlistValue(appID_, "ZENQOR_APPID"); }
namespace {
std::mutex gServerOverrideMutex;
std::optional<std::string>& serverOverride() {
  static auto& value = *new std::optional<std::string>;  // read by any thread: never destroyed
  return value;
}
}  // namespace

void ShareVale::setUserCenterServerOverride(std::optional<std::string> server) {
  std::lock_guard<std::mutex> lock(gServerOverrideMutex);
  serverOverride() = std::move(server);
}

std::optional<std::string> ShareVale::userCenterServerOverride() {
  std::lock_guard<std::mutex> lock(gServerOverrideMutex);
  return serverOverride();
}

ns::Value ShareVale::userCenterServer() {
  // The override is checked on every call ahead of the cache, so setting or clearing it takes
  // effect at once, even after server_ has been filled.
  if (auto server = userCenterServerOverride()) return *server;
  return lazyPlistValue(server_, "ZENQOR_SERVER");
}

ns::Value ShareVale::chanelid() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!chanelid_.isNil()) return chanelid_;
  }
  std::string folder = ns::stringByAppendingPathComponent(ns::Bundle::mainBundle()->bundlePath(), "ZQAppInfo/Channel");
  std::optional<std::string> channel;
  // With no folder, the channel is the empty text, which sends control to the property list below;
  // a folder that yields no entry does the same.
  if (ns::FileManager::defaultManager()->fileExistsAtPath(folder)) {
    // Only the first entry the enumerator yields is used; when there are several files, the file
    // manager decides which one comes first.
    if (auto enumerator = ns::FileManager::defaultManager()->enumeratorAtPath(folder)) channel = enumerator->nextObject();
  } else {
    channel = "";
  }
  ns::Value value;
  if (channel && !channel->empty()) {
    std::string cleaned;
    for (char c : *channel)
      if (c != ' ' && c != '\n') cleaned.push_back(c);
    value = cleaned;
  } else {
    value = plistValue("ZENQOR_AGENT");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A value set by setChanelid while the folder was being read wins over the one found here.
  if (chanelid_.isNil()) chanelid_ = value;
  return chanelid_;
}

ns::Value ShareVale::phoneType() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (phoneType_.isNil()) phoneType_ = "3";
  return phoneType_;
}

ns::Value ShareVale::version() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The value is cached on the first call, so later changes to the system version are not seen
  // during the instance's life.
  if (version_.isNil()) version_ = sys::Device::currentDevice()->systemVersion();
  return version_;
}

// These setters bypass onMain and write under mutex_ at once, from any thread. A value they set
// replaces any cached or lazily read value, which is then not read from the bundle again.
#define SHAREVALE_MEMORY_SETTER(setter, member)       \
  void ShareVale::setter(const ns::Value& value) {    \
    std::lock_guard<std::mutex> lock(mutex_);         \
    member = value;                                   \
  }
SHAREVALE_MEMORY_SETTER(setAppID, appID_)
SHAREVALE_MEMORY_SETTER(setGameID, gameID_)
SHAREVALE_MEMORY_SETTER(setChanelid, chanelid_)
SHAREVALE_MEMORY_SETTER(setPhoneType, phoneType_)
SHAREVALE_MEMORY_SETTER(setVersion, version_)
SHAREVALE_MEMORY_SETTER(setAppKey, appKey_)
SHAREVALE_MEMORY_SETTER(setUserID, userID_)
SHAREVALE_MEMORY_SETTER(setProductName, productName_)
SHAREVALE_MEMORY_SETTER(setProductDesc, productDesc_)
#undef SHAREVALE_MEMORY_SETTER

ns::Value ShareVale::userID() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return userID_;
}
ns::Value ShareVale::productName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return productName_;
}
ns::Value ShareVale::productDesc() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return productDesc_;
}

// ---- saved accounts ----------------------------------------------------------------------------

std::vector<ZQSavedAccount> ShareVale::savedAccounts() const {
  std::vector<ZQSavedAccount> accounts;
  // Each account costs one keychain query; a name without an item gets nullopt as its password.
  for (auto& name : storedAccountNames()) accounts.push_back({name, keychainRead(kAccountsKey, name)});
  return accounts;
}

void ShareVale::saveAccount(const std::string& userName, const ns::Value& password) {
  // Checked before the hand-off, so an empty name never reaches the list.
  if (userName.empty()) return;
  onMain([userName, password] {
    std::vector<std::string> names = storedAccountNames();
    // Removing and then appending moves an existing name to the newest end instead of duplicating
    // it.
    names.erase(std::remove(names.begin(), names.end(), userName), names.end());
    names.push_back(userName);
    auto text = textOf(password);
    // A nil or empty password deletes any older one, so the entry does not keep a stale password.
    if (text && !text->empty()) {
      keychainWrite(kAccountsKey, userName, *text);
    } else {
      keychainDelete(kAccountsKey, userName);
    }
    // The list is written after the keychain; trimming it may then delete the oldest name's item.
    storeAccountNames(std::move(names));
  });
}

void ShareVale::forgetSavedPassword(const std::string& userName) {
  // Only the keychain item goes; the list itself is left unchanged.
  onMain([userName] { keychainDelete(kAccountsKey, userName); });
}
