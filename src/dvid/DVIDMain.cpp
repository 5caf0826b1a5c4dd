/*
 * Builds a fresh raw identifier from the time, a random number, a fixed version pair and two
 * hashes, and resolves the device's identifier by trying each stored place in turn. value() holds
 * the process-wide recursive lock, returns the cached text if there is one, and otherwise opens
 * the store, pasteboard and helper through preInit. It then unpacks candidates until one passes
 * dePack, generating and saving a new identifier last. Packing and checking go through DVIDHelper
 * and storage through DVIDPersistentConf. The getDVIDFromOld calls read a single place without
 * caching or saving.
 */
#include "dvid/DVIDMain.h"

#include <mutex>

#include "dvid/DVIDSettings.h"
#include "dvid/DVIDUtils.h"
#include "platform/core/Clock.h"
#include "platform/core/Uuid.h"
#include "platform/foundation/UserDefaults.h"

namespace dvid {

namespace {

// "S_DVID_OPT_LOCK": serialises value() and guards the cached text.
std::recursive_mutex& optLock() {
  // Heap-allocated and never freed, so the lock stays usable while statics are destroyed at exit.
  static auto* lock = new std::recursive_mutex();
  return *lock;
}
std::string& cachedText() {
  static auto* text = new std::string();
  return *text;
}

std::mutex& uuidMutex() {
  static auto* m = new std::mutex();
  return *m;
}
// An empty function means the platform's generator; guarded by uuidMutex.
std::function<std::optional<std::string>()>& uuidSource() {
  static auto* f = new std::function<std::optional<std::string>()>();
  return *f;
}

std::optional<ns::Bytes> bytesOf(const ns::Value& v) {
  if (const ns::Bytes* b = v.bytes()) return *b;
  return std::nullopt;
}

}  // namespace

void DVIDMain::setUUIDSource(std::function<std::optional<std::string>()> source) {
  std::lock_guard<std::mutex> lock(uuidMutex());
  uuidSource() = std::move(source);
}

std::string DVIDMain::uniqueGlobalDeviceIdentifier() {
  // Copied under the lock and called outside it, so a source may itself call setUUIDSource without
  // deadlock.
  std::function<std::optional<std::string>()> source;
  {
    std::lock_guard<std::mutex> lock(uuidMutex());
    source = uuidSource();
  }
  std::optional<std::string> uuid = source ? source() : std::optional<std::string>(ns::makeUUIDString());
  // An empty text counts as no UUID.
  if (uuid && !uuid->empty()) return *uuid;
  return DVIDBaseUtils::uniqueID();
}

ns::Bytes DVIDMain::generateDvid() {
  double now = core::Clock::current().wallTime();
  // Truncated to 32 bits, as an unsigned conversion of the seconds would.
  auto time = static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(now)));
  std::uint32_t random = DVIDBaseUtils::random() % 4294967295u;
  std::string uuid = uniqueGlobalDeviceIdentifier();

  // Raw layout: time in bytes 0 to 3, random in bytes 4 to 7.
  ns::Bytes raw = DVIDIntUtils::bytes(time);
  ns::Bytes r = DVIDIntUtils::bytes(random);
  raw.insert(raw.end(), r.begin(), r.end());
  // Bytes 8 and 9.
  raw.push_back(3);
  raw.push_back(0);
  // Bytes 10 to 13.
  ns::Bytes u = DVIDIntUtils::bytes(static_cast<std::uint32_t>(DVIDStringUtils::hashCode(uuid)));
  raw.insert(raw.end(), u.begin(), u.end());

  std::string key = DVIDSettings::hmacKey();
  // The HMAC covers the first 14 bytes; its base64 text is hashed into bytes 14 to 17, giving 18
  // in all.
  std::optional<std::string> check = DVIDBaseUtils::hmacBase64Value(raw, key.c_str());
  ns::Bytes c = DVIDIntUtils::bytes(static_cast<std::uint32_t>(DVIDStringUtils::hashCode(check)));
  raw.insert(raw.end(), c.begin(), c.end());
  return raw;
}

void DVIDMain::preInit() {
  // The pasteboard marks a finished preInit; when none could be opened, each call reopens the
  // store and makes a new helper.
  if (mUIPasteBoard) return;
  mDevicePersistentConfig = DVIDPersistentConf::initWithIdentifier(std::string(kStoreIdentifier));
  mUIPasteBoard = ui::Pasteboard::pasteboardWithName(kPasteboardName, true);
  if (mUIPasteBoard) mUIPasteBoard->setPersistent(true);
  mDvidHelper = std::make_shared<DVIDHelper>();
}

void DVIDMain::testInit() {
  // Unlike preInit, each member is checked on its own, so one already open is kept.
  if (!mDevicePersistentConfig) mDevicePersistentConfig = DVIDPersistentConf::initWithIdentifier(std::string(kStoreIdentifier));
  if (!mUIPasteBoard) {
    mUIPasteBoard = ui::Pasteboard::pasteboardWithName(kPasteboardName, true);
    if (mUIPasteBoard) mUIPasteBoard->setPersistent(true);
  }
  if (!mDvidHelper) mDvidHelper = std::make_shared<DVIDHelper>();
}

std::optional<ns::Bytes> DVIDMain::userDefaultsCandidate() const {
  // Anything other than data under the key counts as absent.
  return bytesOf(ns::UserDefaults::standardUserDefaults()->objectForKey(kUserDefaultsKey));
}

std::optional<ns::Bytes> DVIDMain::storeCandidate() const {
  if (!mDevicePersistentConfig) return std::nullopt;
  return bytesOf(mDevicePersistentConfig->objectForKey(kStoreKey));
}

std::optional<ns::Bytes> DVIDMain::pasteboardCandidate() const {
  if (!mUIPasteBoard) return std::nullopt;
  return bytesOf(mUIPasteBoard->valueForPasteboardType(kPasteboardType));
}

std::optional<std::string> DVIDMain::value() {
  std::lock_guard<std::recursive_mutex> lock(optLock());
  // Cached text is returned without reading any place, so changes to the stores show only after
  // clearCache.
  if (!cachedText().empty()) return cachedText();
  preInit();

  std::optional<ns::Bytes> raw;
  // A candidate that fails to unpack falls through to the next place.
  if (auto candidate = userDefaultsCandidate()) raw = mDvidHelper->dePack(*candidate);
  if (!raw) {
    if (auto candidate = storeCandidate()) raw = mDvidHelper->dePack(*candidate);
  }
  if (!raw) {
    if (auto candidate = pasteboardCandidate()) {
      raw = mDvidHelper->dePack(*candidate);
      if (raw) saveDvid(*candidate);
    }
  }
  if (!raw) raw = generateDvidAndSave();
  if (!raw) return std::nullopt;
  auto text = DVIDTypeConvert::NSData2Base64(*raw);
  if (!text) return std::nullopt;
  // Cached only after encoding succeeds, so a failed run is retried on the next call.
  cachedText() = *text;
  return text;
}

std::optional<ns::Bytes> DVIDMain::generateDvidAndSave() {
  if (!mDvidHelper) preInit();
  ns::Bytes raw = generateDvid();
  auto packed = mDvidHelper->pack(raw);
  // A packed value that does not unpack with the same helper is not saved; the round trip also
  // catches a failed pack.
  if (!isDvidValid(packed)) return std::nullopt;
  saveDvid(*packed);
  return raw;
}

bool DVIDMain::isDvidValid(const std::optional<ns::Bytes>& packed) {
  if (!packed) return false;
  if (!mDvidHelper) preInit();
  return mDvidHelper->dePack(*packed).has_value();
}

void DVIDMain::saveDvid(const ns::Bytes& packed) {
  // Without a store nothing is saved.
  if (!mDevicePersistentConfig) return;
  mDevicePersistentConfig->setObject(ns::Value::data(packed), kStoreKey);
  mDevicePersistentConfig->commit();
}

void DVIDMain::removeDvid() {
  if (mDevicePersistentConfig) {
    mDevicePersistentConfig->removeObjectForKey(kStoreKey);
    mDevicePersistentConfig->commit();
  }
  // The cache is cleared even when there is no store.
  clearCache();
}

void DVIDMain::clearCache() {
  std::lock_guard<std::recursive_mutex> lock(optLock());
  cachedText().clear();
}

std::optional<std::string> DVIDMain::textOf(const std::optional<ns::Bytes>& packed) {
  if (!packed) return std::nullopt;
  if (!mDvidHelper) preInit();
  auto raw = mDvidHelper->dePack(*packed);
  // A present value that does not unpack gives the marker text, which a caller can tell apart from
  // absence.
  if (!raw) return std::string(kUnpackableText);
  return DVIDTypeConvert::NSData2Base64(*raw);
}

std::optional<std::string> DVIDMain::getDVIDFromOldNSUserDefaults() {
  preInit();
  return textOf(userDefaultsCandidate());
}

std::optional<std::string> DVIDMain::getDVIDFromOldUIPasteboard() {
  preInit();
  return textOf(pasteboardCandidate());
}

std::optional<std::string> DVIDMain::getDVIDFromOldKeyChain() {
  preInit();
  return textOf(storeCandidate());
}

std::string DVIDMain::NSData2Str(const ns::Bytes& packed) {
  if (!mDvidHelper) preInit();
  auto raw = mDvidHelper->dePack(packed);
  // Also the marker when encoding fails.
  if (!raw) return kNotPackedText;
  return DVIDTypeConvert::NSData2Base64(*raw).value_or(kNotPackedText);
}

}  // namespace dvid
