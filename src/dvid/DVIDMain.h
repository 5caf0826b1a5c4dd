// The identifier core: generates the 18-byte raw identifier and finds the device's stored one.
// A packed identifier may sit in three places, read in this order: the user default
// "PK_455469921" (read only), the persistent store "Brelk" under "c" (written here), and the
// named pasteboard "D_518825059" under "K_1427156438" (read only; a value found only there is
// copied into the store). With none, a new identifier is generated and stored. The text of the
// identifier is cached for the whole process.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dvid/DVIDHelper.h"
#include "dvid/DVIDPersistentConf.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/pasteboard/Pasteboard.h"

namespace dvid {

class DVIDMain : public objc::Object {
 public:
  static constexpr const char* kStoreIdentifier = "Brelk";
  static constexpr const char* kStoreKey = "c";
  static constexpr const char* kPasteboardName = "D_518825059";
  static constexpr const char* kPasteboardType = "K_1427156438";
  static constexpr const char* kUserDefaultsKey = "PK_455469921";
  static constexpr const char* kUnpackableText = "eeeeeeeeee";
  static constexpr const char* kNotPackedText = "dddddddddddddddddddddddd";

  // A new raw identifier: time, random number, version 3, 0, UUID hash, check hash.
  static ns::Bytes generateDvid();
  // A new UUID text ("8-4-4-4-12" upper-case), or the random fallback text when none comes.
  static std::string uniqueGlobalDeviceIdentifier();
  // Where UUID texts come from (nullptr restores the platform's generator); a source may give
  // nullopt, as a platform without a UUID would.
  static void setUUIDSource(std::function<std::optional<std::string>()> source);

  // Opens the store, the pasteboard (made persistent) and the helper, unless already open.
  void preInit();
  // Opens whichever of the three is still missing.
  void testInit();

  // The identifier text (cached), or nullopt when a new identifier could not be stored.
  std::optional<std::string> value();
  std::optional<ns::Bytes> generateDvidAndSave();
  bool isDvidValid(const std::optional<ns::Bytes>& packed);
  void saveDvid(const ns::Bytes& packed);
  // Removes the stored identifier and forgets the cached text.
  void removeDvid();

  // The text held in one place: nullopt when absent, "eeeeeeeeee" when it does not unpack.
  std::optional<std::string> getDVIDFromOldNSUserDefaults();
  std::optional<std::string> getDVIDFromOldUIPasteboard();
  std::optional<std::string> getDVIDFromOldKeyChain();
  std::string NSData2Str(const ns::Bytes& packed);

  // Forgets the cached text, as a new process starts without it.
  static void clearCache();

  std::shared_ptr<DVIDPersistentConf> mDevicePersistentConfig;
  std::shared_ptr<ui::Pasteboard> mUIPasteBoard;
  std::shared_ptr<DVIDHelper> mDvidHelper;

  std::string className() const override { return "DVIDMain"; }

 private:
  std::optional<ns::Bytes> userDefaultsCandidate() const;
  std::optional<ns::Bytes> storeCandidate() const;
  std::optional<ns::Bytes> pasteboardCandidate() const;
  std::optional<std::string> textOf(const std::optional<ns::Bytes>& packed);
};

}  // namespace dvid
