// The records the device identifier reads back from where it keeps them, on a throw-away device.
// The first byte picks the record, the rest is its content: the store's keychain item (a property
// list), the store's mirror file in Documents, a packed identifier (as the user default, the
// store's value and the pasteboard hold it), or another app's slot on a named pasteboard (a keyed
// archive). Any content is read or refused, never thrown out of the reader, and a copy the store
// reads its writer writes back.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzEnvironment.h"
#include "dvid/DVIDHelper.h"
#include "dvid/DVIDKeychainItemWrapper.h"
#include "dvid/DVIDMain.h"
#include "dvid/DVIDPersistentConf.h"
#include "dvid/DVIDSlotUDID.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/SecItem.h"

namespace {

constexpr const char* kStore = "fuzzstore";

// A copy the store reads, its writer writes back (in the store's form, within its budget): a copy
// holding what the writer refuses is never taken.
void writesBackWhatReads(const ns::Bytes& copy) {
  // The keychain item's copy is read as it is, the file's with mutable containers.
  for (auto options : {ns::NSPropertyListImmutable, ns::NSPropertyListMutableContainers}) {
    ns::Value read = ns::PropertyListSerialization::propertyListWithData(copy, options, nullptr, nullptr, dvid::kStoreBudget);
    if (read.dictionary() && ns::PropertyListSerialization::dataWithPropertyList(read, ns::NSPropertyListXMLFormat_v1_0, 0,
                                                                                 nullptr, dvid::kStoreBudget)
                                 .empty())
      __builtin_trap();
  }
}

void readStore() {
  auto conf = dvid::DVIDPersistentConf::initWithIdentifier(std::string(kStore));
  if (!conf) __builtin_trap();
  conf->objectForKey(dvid::DVIDMain::kStoreKey);
  conf->setMAlwaysSyncWhenCommit(true);
  conf->commit();
  conf->reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  installFuzzEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ns::Bytes content(data + 1, data + size);
  switch (data[0] % 4) {
    case 0: {
      auto item = dvid::DVIDKeychainItemWrapper::initWithIdentifier(kStore, std::nullopt);
      item->setObject(ns::Value::data(content), sec::kSecAttrService);
      writesBackWhatReads(content);
      readStore();
      break;
    }
    case 1: {
      auto file = dvid::DVIDPersistentFile::createWithFile(dvid::DVIDPersistentConf::kFolderName, kStore);
      {
        std::ofstream out(file->mFilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
      }
      file->reload();
      file->dataDict();
      writesBackWhatReads(content);
      readStore();
      break;
    }
    case 2: {
      dvid::DVIDHelper helper;
      if (auto raw = helper.dePack(content); raw && raw->size() != 18) __builtin_trap();
      auto defaults = ns::UserDefaults::standardUserDefaults();
      defaults->setObject(ns::Value::data(content), dvid::DVIDMain::kUserDefaultsKey);
      auto core = std::make_shared<dvid::DVIDMain>();
      core->getDVIDFromOldNSUserDefaults();
      core->NSData2Str(content);
      defaults->removeObjectForKey(dvid::DVIDMain::kUserDefaultsKey);
      break;
    }
    default: {
      auto board = ui::Pasteboard::pasteboardWithName(std::string(dvid::DVIDSlotUDID::kSlotPrefix) + "0", true);
      board->setData(content, dvid::DVIDSlotUDID::kPasteboardType);
      dvid::DVIDSlotUDID::_getDictFromPasteboard(board);
      dvid::DVIDSlotUDID::getDVIDFromUIPasteboard();
      ui::Pasteboard::removePasteboardWithName(std::string(dvid::DVIDSlotUDID::kSlotPrefix) + "0");
      break;
    }
  }
  return 0;
}
