// A stored file's reader takes only what its writer writes. A preferences file holding one member
// no writer makes (a null, nesting past the writers' limit, shared data the next save could not fit
// in a file) is read as unreadable, not kept in memory where it would fail every later save; a
// save that fails is said and tried again until it lands; the archiver writes no nesting its
// reader refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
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

// Waits (bounded, in real time: the write runs on a background queue) for the log to say it.
bool logSays(const ns::LogCapture& log, const char* fragment) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!log.contains(fragment) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return log.contains(fragment);
}

std::size_t linesSaying(const ns::LogCapture& log, const char* fragment) {
  std::size_t n = 0;
  for (const auto& line : log.lines()) n += line.find(fragment) != std::string::npos;
  return n;
}

// Arrays `levels` deep, the innermost empty.
Value nestedArrays(int levels) {
  Value v(ns::Array(std::vector<Value>{}, false));
  for (int i = 1; i < levels; ++i) v = Value(ns::Array(std::vector<Value>{v}, false));
  return v;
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
  rows.push_back({"shared data whose rewrite would pass the file limit", unwritable::sharedDataPastTheFileLimit()});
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

// A value the preferences file could not hold beside its other keys is refused by the setter
// itself, and never raised: the key keeps what it had, one log line names it with the reason, and
// a later change of another key is saved and found after a relaunch. Taken, the value would have
// failed every later save, and that change with it.
TEST(StoredFiles, APreferenceTheFileCouldNotHoldIsRefusedByTheSetterAndOtherKeysKeepSaving) {
  testing::AppHarness app;
  const std::size_t halfTheFile = ns::kMaximumFileReadLength / 2;
  struct Row {
    const char* name;
    Value value;
    Value beside{};  // another key's value, stored first
  };
  const std::vector<Row> rows = {
      // A key's value sits in the file's dictionary: these arrays reach one level past the limit.
      {"arrays nested one past the limit", nestedArrays(ns::plist::kMaxDepth)},
      {"more objects than a list may make",
       Value(ns::Array(std::vector<Value>(ns::kPropertyListMaxObjects, Value(true)), false))},
      {"more data than a list may make", Value::data(Bytes(ns::kPropertyListMaxBytes, 0x5A))},
      // Half the text a list may make, written as UTF-16 for its one "é": longer than the file.
      {"a text whose written form is longer than a file reader takes", Value(std::string(halfTheFile, 'a') + "\xC3\xA9")},
      {"data that fits alone and not beside another key's", Value::data(Bytes(halfTheFile, 0x5A)),
       Value::data(Bytes(halfTheFile, 0x5B))},
  };
  const std::vector<std::pair<const char*, std::function<void(const Value&)>>> setters = {
      {"setObject", [](const Value& v) { ns::UserDefaults::standardUserDefaults()->setObject(v, "held"); }},
      {"setObjectIfStorable",
       [](const Value& v) { EXPECT_FALSE(ns::UserDefaults::standardUserDefaults()->setObjectIfStorable(v, "held")); }},
  };
  int round = 0;
  for (const auto& row : rows) {
    for (const auto& [setter, set] : setters) {
      SCOPED_TRACE(std::string(row.name) + ", through " + setter);
      auto defaults = ns::UserDefaults::standardUserDefaults();
      defaults->setObject(Value("before"), "held");
      if (!row.beside.isNil()) {
        ASSERT_TRUE(defaults->setObjectIfStorable(row.beside, "beside"));
      }
      ns::LogCapture log;
      EXPECT_NO_THROW(set(row.value));
      EXPECT_TRUE(defaults->objectForKey("held").isEqual(Value("before"))) << "the key changed";
      EXPECT_EQ(linesSaying(log, "UserDefaults: not storing held: "), 1u);
      const std::string changed = "after " + std::to_string(++round);
      defaults->setObject(Value(changed), "changed");
      app.relaunch();
      defaults = ns::UserDefaults::standardUserDefaults();
      EXPECT_EQ(defaults->stringForKey("changed"), changed);
      EXPECT_TRUE(defaults->objectForKey("held").isEqual(Value("before"))) << "the key changed";
      EXPECT_FALSE(log.contains("UserDefaults: cannot write"));
      defaults->removeObjectForKey("beside");
    }
  }

  // What the file holds is taken: the deepest nesting, and a value that is no property list only
  // through setObjectIfStorable, which refuses it as the file would.
  auto defaults = ns::UserDefaults::standardUserDefaults();
  ns::LogCapture log;
  defaults->setObject(nestedArrays(ns::plist::kMaxDepth - 1), "held");
  EXPECT_TRUE(defaults->objectForKey("held").isEqual(nestedArrays(ns::plist::kMaxDepth - 1)));
  EXPECT_FALSE(log.contains("UserDefaults: not storing"));
  EXPECT_FALSE(defaults->setObjectIfStorable(Value(ns::Dictionary{{"id", Value::null()}}), "held"));
  EXPECT_EQ(linesSaying(log, "UserDefaults: not storing held: "), 1u);
  EXPECT_TRUE(defaults->objectForKey("held").isArray());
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
