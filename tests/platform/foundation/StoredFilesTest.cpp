// A stored file's reader takes only what its writer writes. A preferences file holding one member
// no writer makes (a null, nesting past the writers' limit, shared data the next save could not fit
// in a file) is read as unreadable, not kept in memory where it would fail every later save; a
// save that fails is said and tried again until it lands; the archiver writes no nesting its
// reader refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/core/Log.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "support/platform/AppHarness.h"
#include "support/platform/HandMadePlist.h"
#include "support/platform/UnwritableMembers.h"

using ns::Bytes;
using ns::Value;

namespace {

std::string reasonOf(const ns::ErrorRef& e) { return e ? e->userInfo()[ns::NSDebugDescriptionErrorKey].str() : ""; }

// {"kept": "before", "big": [D, D]}: one data object of nearly 32 MB at two places. Read, it makes
// just under the 64 MB of data a property list may hold; written again, both places are written
// out, and the file would be longer than the 64 MB a file reader takes.
Bytes sharedDataPastTheFileLimit() {
  testing::HandMadePlist p;
  auto kept = p.text("kept");
  auto before = p.text("before");
  auto data = p.add(testing::HandMadePlist::data(ns::kMaximumFileReadLength / 2 - 16, 0x5A));
  auto big = p.add(testing::HandMadePlist::array({data, data}));
  return p.file(p.add(testing::HandMadePlist::dict({{kept, before}, {p.text("big"), big}})));
}

// Waits (bounded, in real time: the write runs on a background queue) for the log to say it.
bool logSays(const ns::LogCapture& log, const char* fragment) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!log.contains(fragment) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return log.contains(fragment);
}

bool writesReach(const std::shared_ptr<ns::UserDefaults>& defaults, std::uint64_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (defaults->fileWrites() < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return defaults->fileWrites() >= count;
}

}  // namespace

// The readers refuse each member, in both mutability options, with the reason; the deepest
// nesting the writers take still reads, and writes back in both forms.
TEST(StoredFiles, ThePropertyListReaderRefusesWhatItsWriterRefuses) {
  for (const auto& row : unwritable::propertyListsWithUnwritableMembers()) {
    SCOPED_TRACE(row.name);
    for (auto options : {ns::NSPropertyListImmutable, ns::NSPropertyListMutableContainersAndLeaves}) {
      ns::ErrorRef error;
      Value v = ns::PropertyListSerialization::propertyListWithData(row.bytes, options, nullptr, &error);
      EXPECT_TRUE(v.isNil());
      EXPECT_TRUE(error && error->code() == ns::NSPropertyListReadCorruptError) << reasonOf(error);
    }
  }
  ns::ErrorRef error;
  Value deepest = ns::PropertyListSerialization::propertyListWithData(unwritable::propertyListNestedToTheLimit(),
                                                                      ns::NSPropertyListImmutable, nullptr, &error);
  ASSERT_TRUE(deepest.isDictionary()) << reasonOf(error);
  for (auto format : {ns::NSPropertyListBinaryFormat_v1_0, ns::NSPropertyListXMLFormat_v1_0}) {
    Bytes written = ns::PropertyListSerialization::dataWithPropertyList(deepest, format, 0, &error);
    ASSERT_FALSE(written.empty()) << reasonOf(error);
    EXPECT_TRUE(ns::PropertyListSerialization::propertyListWithData(written).isEqual(deepest));
  }
}

// The archive reader counts every object it has open, a text as much as a container: the
// archiver refuses a graph whose innermost text sits one level past that, and writes the one
// a level less deep.
TEST(StoredFiles, TheArchiverWritesNoNestingItsReaderRefuses) {
  auto nestedText = [](int levels) {
    Value v("innermost");
    for (int i = 0; i < levels; ++i) v = Value(ns::Array(std::vector<Value>{v}, false));
    return v;
  };
  const std::vector<std::string> classes{"NSArray", "NSString"};
  ns::ErrorRef error;
  Value fits = nestedText(255);
  auto written = ns::KeyedArchiver::archivedDataWithRootObject(fits, &error);
  ASSERT_TRUE(written) << reasonOf(error);
  EXPECT_TRUE(ns::KeyedUnarchiver::unarchivedObjectOfClasses(classes, *written, &error).isEqual(fits)) << reasonOf(error);

  error = nullptr;
  auto deeper = ns::KeyedArchiver::archivedDataWithRootObject(nestedText(256), &error);
  EXPECT_FALSE(deeper) << "written, and read back as: "
                       << reasonOf([&] {
                            ns::ErrorRef readError;
                            ns::KeyedUnarchiver::unarchivedObjectOfClasses(classes, *deeper, &readError);
                            return readError;
                          }());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ns::NSCoderInvalidValueError);
}

// Each file is unreadable for the preferences (one log line), and a change made afterwards is
// written and found after a relaunch. Read whole, the member would make every save fail and the
// change would be lost.
TEST(StoredFiles, PreferencesHoldingAMemberNoWriterMakesAreUnreadableAndLaterChangesSurviveARelaunch) {
  testing::AppHarness app;
  auto rows = unwritable::propertyListsWithUnwritableMembers();
  rows.push_back({"shared data whose rewrite would pass the file limit", sharedDataPastTheFileLimit()});
  int round = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = ns::UserDefaults::standardUserDefaults()->filePath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(ns::FileManager::writeAtomically(path, row.bytes));
    ns::LogCapture log;
    app.relaunch();
    auto defaults = ns::UserDefaults::standardUserDefaults();
    EXPECT_TRUE(defaults->objectForKey("kept").isNil());
    EXPECT_TRUE(log.contains("UserDefaults: ignoring unreadable")) << "the file was read";
    const std::string changed = "after " + std::to_string(++round);
    defaults->setObject(Value(changed), "changed");
    app.relaunch();
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->stringForKey("changed"), changed);
    EXPECT_FALSE(log.contains("UserDefaults: cannot write"));
  }
}

// A save that fails (here the file's place is taken by a folder) says so and is tried again on the
// platform clock, later each time, until it lands; nothing waits for another change to try.
TEST(StoredFiles, APreferencesSaveThatFailsIsTriedAgainUntilItLands) {
  testing::AppHarness app;
  auto defaults = ns::UserDefaults::standardUserDefaults();
  const std::string path = defaults->filePath();
  std::filesystem::create_directories(path);
  ns::LogCapture log;
  defaults->setObject(Value("saved at last"), "k");
  EXPECT_FALSE(defaults->synchronize());
  EXPECT_TRUE(log.contains("UserDefaults: cannot write"));

  // Tried again after kRetryDelay; failing again, next after twice that.
  log.clear();
  app.advance(ns::UserDefaults::kRetryDelay + 0.01);
  ASSERT_TRUE(logSays(log, "UserDefaults: cannot write"));
  std::filesystem::remove_all(path);
  app.advance(ns::UserDefaults::kRetryDelay + 0.01);
  EXPECT_EQ(defaults->fileWrites(), 0u) << "the wait doubles while the save fails";
  app.advance(ns::UserDefaults::kRetryDelay + 0.01);
  ASSERT_TRUE(writesReach(defaults, 1));
  EXPECT_EQ(ns::PropertyListSerialization::readFromFile(path)["k"].str(), "saved at last");
  EXPECT_TRUE(defaults->synchronize());
}
