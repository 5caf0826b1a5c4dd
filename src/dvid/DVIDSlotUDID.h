// One identifier text shared by every app of the device through 100 named pasteboards
// ("com.DVID.0" ... "com.DVID.99"). Each app keeps its own record in its user defaults ("DVID")
// and publishes it, as a keyed archive under the type "com.DVID", in one free slot. An app
// without a record adopts the value most slots agree on, or, when no slot holds one, the
// identifier core's value. The answer is cached for the process.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/pasteboard/Pasteboard.h"

namespace dvid {

class DVIDSlotUDID {
 public:
  static constexpr const char* kRecordKey = "DVID";
  static constexpr const char* kIdentifierKey = "DVID";
  static constexpr const char* kAppUIDKey = "DVID_appUID";
  static constexpr const char* kCreatedKey = "DVID_createdTS";
  static constexpr const char* kSlotKey = "DVID_slot";
  static constexpr const char* kOptOutKey = "DVID_optOutTS";
  static constexpr const char* kSlotPrefix = "com.DVID.";
  static constexpr const char* kPasteboardType = "com.DVID";
  static constexpr const char* kErrorDomain = "com.DVID";
  static constexpr int kSlotCount = 100;

  static std::optional<std::string> value();
  // Fills *error, when given: code 0 (from the cache, or retrieved) or 1 (opted out).
  // Raises objc::Exception when a new record must be made and the core gives no identifier.
  static std::optional<std::string> valueWithError(ns::ErrorRef* error);
  // Forgets the cache, the record, every slot and the core's stored identifier.
  static void reset();
  static void setOptOut(bool optOut);
  // The user default "DVID_appUID", else a new UUID text on every call.
  static std::string appUid();
  static std::optional<std::string> getDVIDFromNSUserDefaults();
  // The value most slots hold; reads only.
  static std::optional<std::string> getDVIDFromUIPasteboard();
  static void _setDict(const ns::Dictionary& dict, const std::shared_ptr<ui::Pasteboard>& pasteboard);
  // The slot's record, or an empty dictionary when it holds none that can be read.
  static ns::Dictionary _getDictFromPasteboard(const std::shared_ptr<ui::Pasteboard>& pasteboard);
  static std::string _generateFreshSlotUDID();

  // Forgets the process cache, as a new process starts without it.
  static void clearCache();
};

}  // namespace dvid
