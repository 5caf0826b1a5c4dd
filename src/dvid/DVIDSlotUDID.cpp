/*
 * Keeps one identifier text per device, shared between apps through numbered pasteboard slots,
 * with each app's own record kept in its user defaults. valueWithError answers from a process
 * cache first, then from the app's record. Failing both, it scans every slot, counting the
 * identifiers it sees and noting the first free slot and the slot that holds this app's uid, then
 * adopts the commonest identifier or else the core's value. It saves a record when it had to make
 * one, publishes that record in a free slot and caches the answer; an opted-out app gets 40 zero
 * characters instead. reset and setOptOut change the stored state and clear the cache, so the next
 * call looks again.
 */
#include "dvid/DVIDSlotUDID.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "dvid/DVIDMain.h"
#include "platform/core/Clock.h"
#include "platform/core/Exception.h"
#include "platform/core/Format.h"
#include "platform/core/Uuid.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Digest.h"
#include "platform/security/Hex.h"

namespace dvid {

namespace {

// The process cache. Callers may race to fill it (each then runs the whole lookup), but reading
// and writing the text itself is guarded.
std::mutex& cacheMutex() {
  // Allocated once and never freed, so the mutex and the cache outlive static destruction.
  static auto* m = new std::mutex();
  return *m;
}
std::optional<std::string>& cache() {
  static auto* c = new std::optional<std::string>();
  return *c;
}
std::optional<std::string> cached() {
  std::lock_guard<std::mutex> lock(cacheMutex());
  // Returns a copy taken under the lock, so the caller works on its own value.
  return cache();
}
void setCached(std::optional<std::string> v) {
  std::lock_guard<std::mutex> lock(cacheMutex());
  cache() = std::move(v);
}

// Slot 7 is named "com.DVID.7".
std::string slotName(int n) { return ns::format("%@%d", DVIDSlotUDID::kSlotPrefix, n); }

// What a slot's record may make: a handful of short fields (identifier, app id, dates, slot name).
constexpr ns::PropertyListBudget kSlotRecordBudget{64, 16 * 1024};

void setError(ns::ErrorRef* error, long code, const std::string& description) {
  // A null error pointer skips making the error object entirely.
  if (error) *error = ns::Error::make(DVIDSlotUDID::kErrorDomain, code, ns::Dictionary{{"description", description}});
}

ns::Value now() { return ns::Value::date(core::Clock::current().wallTime()); }

std::shared_ptr<ns::UserDefaults> slotDefaults() { return ns::UserDefaults::standardUserDefaults(); }

// The value with the highest count; among equal counts the one seen last.
std::optional<std::string> mostFrequent(const std::vector<std::pair<std::string, int>>& counts) {
  std::vector<std::pair<std::string, int>> sorted = counts;
  // A stable ascending sort by count keeps first-seen order among ties, so the last element has
  // the highest count and is the latest seen among equals: counts a=2, b=3, c=3 give c.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  if (sorted.empty()) return std::nullopt;
  return sorted.back().first;
}

void count(std::vector<std::pair<std::string, int>>& counts, const std::string& value) {
  // A linear search is enough, since at most 100 slots add entries.
  for (auto& [v, n] : counts)
    if (v == value) {
      ++n;
      return;
    }
  counts.emplace_back(value, 1);
}

}  // namespace

void DVIDSlotUDID::clearCache() { setCached(std::nullopt); }

std::optional<std::string> DVIDSlotUDID::value() { return valueWithError(nullptr); }

std::optional<std::string> DVIDSlotUDID::valueWithError(ns::ErrorRef* error) {
  // Every later call in the process returns the cached text, including the opt-out zeros.
  if (auto c = cached()) {
    setError(error, 0, "SlotUDID in cache from first call");
    return c;
  }

  // The app's own record.
  bool saveRecord = false;
  std::optional<ns::Dictionary> record;
  std::optional<std::string> identifier;
  ns::Value optOutDate;
  std::optional<std::string> mySlot;
  if (auto stored = slotDefaults()->dictionaryForKey(kRecordKey)) {
    // Kept as a mutable copy so that a slot name can be added to it below.
    record = stored->mutableCopy();
    ns::Value id = (*record)[kIdentifierKey];
    if (const std::string* s = id.string()) identifier = *s;
    ns::Value slot = (*record)[kSlotKey];
    if (const std::string* s = slot.string()) mySlot = *s;
    optOutDate = (*record)[kOptOutKey];
    // A stored identifier is final: the slots are not scanned at all.
    if (identifier) {
      setCached(identifier);
      return identifier;
    }
  }

  // The slots.
  std::string uid = appUid();
  std::optional<std::string> freeSlot;
  std::vector<std::pair<std::string, int>> counts;
  try {
    for (int n = 0; n < kSlotCount; ++n) {
      std::string name = slotName(n);
      auto board = ui::Pasteboard::pasteboardWithName(name, false);
      // A missing slot reads as an empty dictionary, so it counts as free below.
      ns::Dictionary dict = board ? _getDictFromPasteboard(board) : ns::Dictionary();
      ns::Value value = dict[kIdentifierKey];
      if (!board || !value.isString()) {
        // Only the lowest-numbered free slot is kept.
        if (!freeSlot) freeSlot = name;
      } else {
        // A slot holding a text identifier adds one vote for it.
        count(counts, *value.string());
      }
      // A slot whose app uid text equals this app's uid marks it as this app's slot.
      if (board && dict[kAppUIDKey].str() == uid && dict[kAppUIDKey].isString()) {
        mySlot = name;
        if (!optOutDate.isNil()) optOutDate = dict[kOptOutKey];
      }
    }
  } catch (const std::exception&) {
    // A slot that cannot be read ends the scan; what was gathered stands.
  }

  // The vote decides; the core is asked only when no slot holds an identifier.
  identifier = mostFrequent(counts);
  if (!identifier) identifier = std::make_shared<DVIDMain>()->value();

  if (!record) {
    ns::Dictionary fresh;
    // A record cannot hold an absent identifier: this raises, as storing nil does.
    fresh.setObject(identifier ? ns::Value(*identifier) : ns::Value(), kIdentifierKey);
    fresh.setObject(uid, kAppUIDKey);
    fresh.setObject(now(), kCreatedKey);
    record = fresh;
    // A new record is saved even when no slot can take it.
    saveRecord = true;
  }

  // Writes to the lowest free slot only when this app holds no slot or its recorded slot is that
  // very one, so an app already published elsewhere is not written again.
  if (freeSlot && (!mySlot || *mySlot == *freeSlot)) {
    // Creates the pasteboard and marks it persistent so that it stays after the app quits.
    auto board = ui::Pasteboard::pasteboardWithName(*freeSlot, true);
    if (board) board->setPersistent(true);
    // The slot name goes into the record even when the pasteboard could not be made; _setDict then
    // writes nothing.
    record->setObject(*freeSlot, kSlotKey);
    saveRecord = true;
    _setDict(*record, board);
  }

  if (saveRecord) slotDefaults()->setObject(*record, kRecordKey);

  if (!optOutDate.isNil()) {
    setError(error, 1,
             ns::format("Application with unique id %@ is opted-out from SlotUDID as of %@", uid, optOutDate));
    // "%040x" of 0 gives 40 zero characters, the same length as the text from
    // _generateFreshSlotUDID.
    std::string zeros = ns::format("%040x", 0);
    setCached(zeros);
    return zeros;
  }
  setError(error, 0, "SlotUDID succesfully retrieved");
  setCached(identifier);
  return identifier;
}

void DVIDSlotUDID::reset() {
  clearCache();
  // Removes the stored uid too, so the next lookup runs under a new uid.
  slotDefaults()->removeObjectForKey(kAppUIDKey);
  slotDefaults()->removeObjectForKey(kRecordKey);
  for (int n = 0; n < kSlotCount; ++n) {
    std::string name = slotName(n);
    // Only existing slots are removed; passing false means none is created by the check.
    if (ui::Pasteboard::pasteboardWithName(name, false)) ui::Pasteboard::removePasteboardWithName(name);
  }
  auto core = std::make_shared<DVIDMain>();
  core->preInit();
  core->removeDvid();
}

void DVIDSlotUDID::setOptOut(bool optOut) {
  try {
    // Runs the lookup first so that a record exists to hold the opt-out date; a failure there is
    // ignored.
    value();
  } catch (const std::exception&) {
    // No identifier could be had; the opt-out is recorded all the same.
  }
  ns::Dictionary record;
  // With no stored record, the opt-out is saved in an otherwise empty one.
  if (auto stored = slotDefaults()->dictionaryForKey(kRecordKey)) record = stored->mutableCopy();
  if (optOut) record.setObject(now(), kOptOutKey);
  else record.removeObjectForKey(kOptOutKey);
  slotDefaults()->setObject(record, kRecordKey);
  // Cleared so that the next call reads the changed record.
  clearCache();
}

std::string DVIDSlotUDID::appUid() {
  ns::Value stored = slotDefaults()->objectForKey(kAppUIDKey);
  if (const std::string* s = stored.string()) return *s;
  return ns::makeUUIDString();
}

std::optional<std::string> DVIDSlotUDID::getDVIDFromNSUserDefaults() {
  auto record = slotDefaults()->dictionaryForKey(kRecordKey);
  if (!record) return std::nullopt;
  ns::Value id = (*record)[kIdentifierKey];
  if (const std::string* s = id.string()) return *s;
  return std::nullopt;
}

std::optional<std::string> DVIDSlotUDID::getDVIDFromUIPasteboard() {
  std::vector<std::pair<std::string, int>> counts;
  for (int n = 0; n < kSlotCount; ++n) {
    auto board = ui::Pasteboard::pasteboardWithName(slotName(n), false);
    if (!board) continue;
    ns::Value value = _getDictFromPasteboard(board)[kIdentifierKey];
    if (value.isString()) count(counts, *value.string());
  }
  // Uses the same vote as valueWithError, without the free-slot and own-slot bookkeeping.
  return mostFrequent(counts);
}

void DVIDSlotUDID::_setDict(const ns::Dictionary& dict, const std::shared_ptr<ui::Pasteboard>& pasteboard) {
  // A null pasteboard writes nothing.
  if (!pasteboard) return;
  auto data = ns::KeyedArchiver::archivedDataWithRootObject(dict);
  // When archiving fails, nothing is written and the slot keeps its earlier contents.
  if (data) pasteboard->setData(*data, kPasteboardType);
}

ns::Dictionary DVIDSlotUDID::_getDictFromPasteboard(const std::shared_ptr<ui::Pasteboard>& pasteboard) {
  if (!pasteboard) return ns::Dictionary();
  ns::Value data = pasteboard->valueForPasteboardType(kPasteboardType);
  const ns::Bytes* bytes = data.bytes();
  if (!bytes) return ns::Dictionary();
  // Slots are written by other apps: only the classes a record holds are accepted.
  ns::Value v = ns::KeyedUnarchiver::unarchivedObjectOfClasses({"NSDictionary", "NSString", "NSDate", "NSNumber"}, *bytes,
                                                               nullptr, kSlotRecordBudget);
  auto d = v.dictionary();
  // A root that is not a dictionary reads as empty, and a dictionary is returned as a mutable copy
  // the caller may edit.
  return d ? d->mutableCopy() : ns::Dictionary();
}

std::string DVIDSlotUDID::_generateFreshSlotUDID() {
  std::string uuid = ns::makeUUIDString();
  // 32 hex characters from the MD5 of a UUID text plus 8 hex characters of a random value, 40
  // characters in all.
  return cc::hexString(cc::md5(uuid)) + ns::format("%08x", ns::random32());
}

}  // namespace dvid
