/*
 * Tests the user defaults store against a temporary bundle and sandbox container. The cases cover
 * typed readers and their conversions, and the lookup order of the app, global and registered
 * domains. They also cover refusal of non-property-list values, binary file writes with private
 * permissions, and delayed writes driven by a manual clock. Further cases switch containers, load
 * damaged files, refuse oversize values, count change notifications, run writers on several
 * threads, and relaunch the binary as a child process. The fixture makes a fresh root per test,
 * resets the shared standard instance and clears the process-wide global domain, and it restores
 * both and the real clock in TearDown. Tests with a ManualClock advance it, settle the dispatch
 * timers and then poll for the background write.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "support/platform/HandMadePlist.h"

// The POSIX process environment, copied into the relaunched child's environment.
extern char** environ;

using namespace ns;

namespace {

// The parent passes the shared root to the relaunched child through this variable, and its
// presence is what makes the child test run.
constexpr const char* kChildEnv = "GAMEHOST_USERDEFAULTS_CHILD_ROOT";

// Lays out a bundle and a container under root and points the platform at them.
void useRoot(const std::string& root, const std::string& container = "container") {
  // The bundle identifier written to Info.plist here fixes the preferences file name that
  // plistPath builds.
  std::string app = root + "/Game.app";
  FileManager::defaultManager()->createDirectoryAtPath(app, true);
  PropertyListSerialization::writeToFile(Value(Dictionary{{kCFBundleIdentifierKey, "com.example.game"}}),
                                         app + "/Info.plist", true);
  Bundle::setMainBundlePath(app);
  // The defaults file lives under the container root; the device root is passed alongside it.
  Sandbox::configure(root + "/" + container, root + "/device");
}

class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place with a unique suffix, so each test gets its own root.
    char tmpl[] = "/tmp/defaults-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    useRoot(root);
    // Resetting after useRoot makes the standard instance fetched below read this test's
    // container, not one left over from an earlier test.
    UserDefaults::resetStandardUserDefaults();
    // The global domain is process-wide, so it is saved here for TearDown and cleared so an
    // earlier test's values stay out of lookups.
    savedGlobal = UserDefaults::globalDomain();
    UserDefaults::setGlobalDomain(Dictionary());
    defaults = UserDefaults::standardUserDefaults();
  }
  void TearDown() override {
    UserDefaults::resetStandardUserDefaults();
    UserDefaults::setGlobalDomain(savedGlobal);
    // Tests may install a ManualClock, and restoring the real clock keeps later tests from running
    // on frozen time.
    core::Clock::setCurrent(core::Clock::real());
    std::filesystem::remove_all(root);
  }
  // The container's Library/Preferences folder plus the bundle identifier that useRoot wrote.
  std::string plistPath() const { return root + "/container/Library/Preferences/com.example.game.plist"; }

  std::string root;
  Dictionary savedGlobal;
  std::shared_ptr<UserDefaults> defaults;
};

TEST_F(UserDefaultsTest, TypedReadersConvertAsThePlatformDoes) {
  defaults->setObject(Value(42), "int");
  defaults->setObject(Value(true), "bool");
  defaults->setObject(Value(1.5), "double");
  defaults->setObject(Value("12abc"), "text12");
  defaults->setObject(Value("  -7"), "textMinus7");
  defaults->setObject(Value("YES"), "textYES");
  defaults->setObject(Value("no"), "textNo");
  defaults->setObject(Value("true"), "textTrue");
  defaults->setObject(Value("1e3"), "text1e3");
  defaults->setObject(Value::data(Bytes{1, 2}), "data");
  defaults->setObject(Value::date(1000), "date");
  defaults->setObject(Value(Array{"a", "b"}), "strings");
  defaults->setObject(Value(Array{"a", 1}), "mixed");
  defaults->setObject(Value(Dictionary{{"k", "v"}}), "dict");

  struct Case {
    const char* key;
    std::optional<std::string> string;
    long integer;
    bool boolean;
    double dbl;
  };
  // Each row gives the expected string, integer, bool and double readings. Numbers read as
  // strings, and integers take only the leading numeric prefix ("12abc" gives 12, "1e3" gives 1).
  // Doubles parse "1e3" fully as 1000. "YES" and "true" count as true while "no" is false. Data,
  // dates, arrays and missing keys give nil, 0 and false.
  std::vector<Case> cases = {
      {"int", "42", 42, true, 42},
      {"bool", "1", 1, true, 1},
      {"double", "1.5", 1, true, 1.5},
      {"text12", "12abc", 12, true, 12},
      {"textMinus7", "  -7", -7, true, -7},
      {"textYES", "YES", 0, true, 0},
      {"textNo", "no", 0, false, 0},
      {"textTrue", "true", 0, true, 0},
      {"text1e3", "1e3", 1, true, 1000},
      {"data", std::nullopt, 0, false, 0},
      {"date", std::nullopt, 0, false, 0},
      {"strings", std::nullopt, 0, false, 0},
      {"missing", std::nullopt, 0, false, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(defaults->stringForKey(c.key), c.string);
    EXPECT_EQ(defaults->integerForKey(c.key), c.integer);
    EXPECT_EQ(defaults->boolForKey(c.key), c.boolean);
    EXPECT_DOUBLE_EQ(defaults->doubleForKey(c.key), c.dbl);
    // The float reader is checked against the same double narrowed to float.
    EXPECT_FLOAT_EQ(defaults->floatForKey(c.key), static_cast<float>(c.dbl));
  }
  EXPECT_EQ(defaults->dataForKey("data"), (Bytes{1, 2}));
  // dataForKey does not convert: a number gives nothing.
  EXPECT_FALSE(defaults->dataForKey("int"));
  EXPECT_TRUE(defaults->arrayForKey("strings"));
  EXPECT_FALSE(defaults->arrayForKey("dict"));
  EXPECT_TRUE(defaults->dictionaryForKey("dict"));
  EXPECT_FALSE(defaults->dictionaryForKey("strings"));
  EXPECT_EQ(defaults->stringArrayForKey("strings"), (std::vector<std::string>{"a", "b"}));
  // A string array needs every element to be a string, so a mixed array gives nothing.
  EXPECT_FALSE(defaults->stringArrayForKey("mixed"));
}

TEST_F(UserDefaultsTest, AppDomainWinsOverGlobalWhichWinsOverRegistered) {
  defaults->registerDefaults(Dictionary{{"k", "registered"}, {"onlyRegistered", 1}, {"AppleLanguages", Array{"fr"}}});
  // AppleLanguages is registered as "fr", but the global domain's list takes precedence.
  UserDefaults::setGlobalDomain(Dictionary{{"AppleLanguages", Array{"zh-Hans-CN", "en"}}, {"k", "global"}});
  // With no app value yet, the global value beats the registered one.
  EXPECT_EQ(defaults->stringForKey("k"), "global");
  defaults->setObject(Value("app"), "k");
  EXPECT_EQ(defaults->stringForKey("k"), "app");
  EXPECT_EQ(defaults->integerForKey("onlyRegistered"), 1);
  EXPECT_EQ(defaults->stringArrayForKey("AppleLanguages"), (std::vector<std::string>{"zh-Hans-CN", "en"}));

  // The merged view holds the winning value for each key across all three domains and is
  // immutable.
  auto all = defaults->dictionaryRepresentation();
  EXPECT_EQ(all["k"].str(), "app");
  EXPECT_EQ(all["onlyRegistered"].number()->longLongValue(), 1);
  EXPECT_TRUE(all.contains(Value("AppleLanguages")));
  EXPECT_FALSE(all.isMutable());

  // Removing from the app domain exposes the global value, and clearing the global domain then
  // exposes the registered one.
  defaults->removeObjectForKey("k");
  EXPECT_EQ(defaults->stringForKey("k"), "global");
  UserDefaults::setGlobalDomain(Dictionary());
  EXPECT_EQ(defaults->stringForKey("k"), "registered");
  defaults->setObject(Value(), "onlyRegistered");  // nil removes from the app domain only
  EXPECT_EQ(defaults->integerForKey("onlyRegistered"), 1);
  // After both removals the app domain is empty, because registered defaults never enter it.
  EXPECT_TRUE(defaults->persistentDomain().empty());
}

TEST_F(UserDefaultsTest, StoresImmutableCopiesAndRefusesNonPropertyLists) {
  Array list{"a"};
  Dictionary inner{{"x", 1}};
  // setObject stores a deep immutable copy, so the later changes to list and inner do not show in
  // what is read back.
  defaults->setObject(Value(Dictionary{{"list", list}, {"inner", inner}}), "tree");
  list.addObject(Value("b"));
  inner.setObject(Value(2), Value("y"));
  auto tree = defaults->dictionaryForKey("tree");
  ASSERT_TRUE(tree);
  EXPECT_EQ((*tree)["list"].array()->count(), 1u);
  EXPECT_EQ((*tree)["inner"].dictionary()->count(), 1u);
  EXPECT_FALSE(tree->isMutable());
  EXPECT_FALSE((*tree)["list"].array()->isMutable());

  // Each value holds a null or non-property-list object at some depth, or a dictionary key that is
  // not a string. Every one must throw invalid-argument and leave the key unset.
  std::vector<std::pair<const char*, Value>> bad = {
      {"null", Value::null()},
      {"object", Value(std::make_shared<objc::Object>())},
      {"null in array", Value(Array{"ok", Value::null()})},
      {"number key", Value(Dictionary{{1, "v"}})},
      {"deep", Value(Dictionary{{"a", Array{Dictionary{{"b", Value::null()}}}}})},
  };
  for (auto& [what, value] : bad) {
    SCOPED_TRACE(what);
    try {
      defaults->setObject(value, "bad");
      ADD_FAILURE() << "no exception";
    } catch (const objc::Exception& e) {
      EXPECT_EQ(e.name(), objc::kInvalidArgumentException);
    }
    EXPECT_TRUE(defaults->objectForKey("bad").isNil());
  }
  // registerDefaults applies the same check and throws.
  EXPECT_THROW(defaults->registerDefaults(Dictionary{{"x", Value::null()}}), objc::Exception);
}

TEST_F(UserDefaultsTest, SynchronizeWritesAPrivateBinaryPropertyList) {
  defaults->setObject(Value("v"), "k");
  defaults->setInteger(7, "n");
  EXPECT_EQ(defaults->filePath(), plistPath());
  EXPECT_TRUE(defaults->synchronize());
  struct stat st;
  ASSERT_EQ(::stat(plistPath().c_str(), &st), 0);
  // Only the owner may read or write the file (mode 0600).
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto bytes = FileManager::defaultManager()->contentsAtPath(plistPath());
  ASSERT_TRUE(bytes);
  NSPropertyListFormat format{};
  // The format out-parameter receives the detected format, which must be the binary one.
  Value v = PropertyListSerialization::propertyListWithData(*bytes, NSPropertyListImmutable, &format);
  EXPECT_EQ(format, NSPropertyListBinaryFormat_v1_0);
  EXPECT_TRUE(v.isEqual(Value(Dictionary{{"k", "v"}, {"n", 7}})));

  // A fresh instance reads what was written.
  UserDefaults::resetStandardUserDefaults();
  EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey("k"), "v");
}

TEST_F(UserDefaultsTest, ChangesAreWrittenShortlyAfterwardsOnThePlatformClock) {
  auto clock = std::make_shared<core::ManualClock>();
  core::Clock::setCurrent(clock);
  defaults->setObject(Value("later"), "k");
  // Settling before the clock moves runs nothing, because the write delay has not passed yet.
  dispatch::settleTimers();
  EXPECT_FALSE(FileManager::defaultManager()->fileExistsAtPath(plistPath()));
  // Moving just past kWriteDelay lets the pending write fire at the next settle.
  clock->advance(UserDefaults::kWriteDelay + 0.01);
  dispatch::settleTimers();
  // The write runs on a background queue; wait (bounded) for it to land.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!FileManager::defaultManager()->fileExistsAtPath(plistPath()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(FileManager::defaultManager()->fileExistsAtPath(plistPath()));
  auto v = PropertyListSerialization::readFromFile(plistPath());
  EXPECT_EQ(v["k"].str(), "later");
}

TEST_F(UserDefaultsTest, FollowsTheContainerAcrossReinstallAndBack) {
  defaults->setObject(Value("first"), "k");  // not synchronized: switching containers flushes
  // Switching containers flushes "first" into the old container's file and loads the new, empty
  // one. Each later switch reloads that container's own value.
  Sandbox::configure(root + "/other", root + "/device");
  EXPECT_TRUE(defaults->objectForKey("k").isNil());
  defaults->setObject(Value("second"), "k");
  Sandbox::configure(root + "/container", root + "/device");
  EXPECT_EQ(defaults->stringForKey("k"), "first");
  Sandbox::configure(root + "/other", root + "/device");
  EXPECT_EQ(defaults->stringForKey("k"), "second");
}

TEST_F(UserDefaultsTest, ADamagedFileIsIgnoredAndReplaced) {
  struct Row {
    const char* name;
    Bytes file;
  };
  const std::vector<Row> rows = {
      {"cut short", Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xFF}},
      // {"k": [the same 64 KB text 2,000 times]}: a 72 KB file making 128 MB of text.
      {"one text referred to 2,000 times",
       [] {
         // The array lists the same object reference 2000 times, so the file stays small while a
         // reader that expanded every reference would build a huge value. The store must treat the
         // file as unreadable.
         testing::HandMadePlist p;
         auto text = p.text(std::string(64 << 10, 't'));
         auto list = p.add(testing::HandMadePlist::array(std::vector<std::uint64_t>(2000, text)));
         return p.file(p.add(testing::HandMadePlist::dict({{p.text("k"), list}})));
       }()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The damaged file is put in place before the store is recreated, so the new instance reads it
    // on start.
    FileManager::writeAtomically(plistPath(), row.file);
    UserDefaults::resetStandardUserDefaults();
    // LogCapture collects lines while it lives, so it is created before the instance that logs the
    // refusal.
    LogCapture log;
    auto d = UserDefaults::standardUserDefaults();
    EXPECT_TRUE(d->objectForKey("k").isNil());
    EXPECT_TRUE(log.contains("UserDefaults: ignoring unreadable"));
    // After the ignored file, a normal write replaces it with a readable one.
    d->setObject(Value(1), "k");
    EXPECT_TRUE(d->synchronize());
    EXPECT_EQ(PropertyListSerialization::readFromFile(plistPath())["k"].number()->longLongValue(), 1);
  }
}

// What the next start could not read is never written: the setter refuses it with one log line,
// so the next save has nothing it could refuse, and the file keeps the values it had.
TEST_F(UserDefaultsTest, AWriteTheReaderWouldRefuseKeepsTheOldFile) {
  struct Row {
    const char* name;
    Value value;
  };
  const std::vector<Row> rows = {
      {"longer than the file reader takes", Value::data(Bytes(kMaximumFileReadLength + 1, 0x5A))},
      {"more objects than the readers make", Value(Array(std::vector<Value>(kPropertyListMaxObjects, Value(true)), false))},
      // Written once (about 1 MB), read back at each of its 100 places.
      {"one text in more places than the readers make text",
       Value(Array(std::vector<Value>(100, Value(std::string(1 << 20, 't'))), false))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A small value is synchronized first so there is a known file to compare against.
    defaults->setObject(Value("kept"), "account");
    ASSERT_TRUE(defaults->synchronize());
    auto before = FileManager::defaultManager()->contentsAtPath(plistPath());
    ASSERT_TRUE(before);

    LogCapture log;
    // The refused value is never stored, so the next synchronize has nothing new to write and logs
    // no write failure, and the file bytes stay identical.
    defaults->setObject(row.value, "huge");
    EXPECT_TRUE(defaults->objectForKey("huge").isNil());
    EXPECT_TRUE(defaults->synchronize());
    std::size_t refusals = 0;
    // Lines are counted rather than just searched, so a second refusal during synchronize would
    // fail the test.
    for (const auto& line : log.lines()) refusals += line.find("UserDefaults: not storing huge") != std::string::npos;
    EXPECT_EQ(refusals, 1u);
    EXPECT_FALSE(log.contains("UserDefaults: cannot write"));
    EXPECT_EQ(FileManager::defaultManager()->contentsAtPath(plistPath()), before);

    defaults->removeObjectForKey("huge");
    // A fresh instance reading the file confirms the earlier value survived the refused write.
    UserDefaults::resetStandardUserDefaults();
    defaults = UserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults->stringForKey("account"), "kept");
    EXPECT_TRUE(defaults->objectForKey("huge").isNil());
  }
}

TEST_F(UserDefaultsTest, PostsAChangeNotification) {
  int posts = 0;
  auto token = NotificationCenter::defaultCenter().addObserverForName(
      NSUserDefaultsDidChangeNotification, nullptr, nullptr, [&](const Notification& n) {
        ++posts;
        EXPECT_EQ(n.object.get(), defaults.get());
      });
  defaults->setObject(Value(1), "a");
  defaults->removeObjectForKey("a");
  defaults->removeObjectForKey("a");  // nothing to remove, nothing changed
  NotificationCenter::defaultCenter().removeObserver(token.get());
  // Only real changes post: the set and the first remove, not the second remove.
  EXPECT_EQ(posts, 2);
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndReadersStayConsistent) {
  std::vector<std::thread> threads;
  // Four threads each cycle through ten keys of their own 200 times, reading and taking a snapshot
  // after every write and synchronizing every 50 iterations. The last write to each "_9" key is i
  // = 199, since 199 % 10 == 9.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, this] {
      for (int i = 0; i < 200; ++i) {
        std::string key = "t" + std::to_string(t) + "_" + std::to_string(i % 10);
        defaults->setInteger(i, key);
        (void)defaults->integerForKey(key);
        (void)defaults->dictionaryRepresentation();
        if (i % 50 == 0) defaults->synchronize();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(defaults->synchronize());
  for (int t = 0; t < 4; ++t) EXPECT_EQ(defaults->integerForKey("t" + std::to_string(t) + "_9"), 199);
  // Reloading from disk confirms that the final synchronize persisted the values.
  UserDefaults::resetStandardUserDefaults();
  EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey("t3_9"), 199);
}

// Runs this test binary again as a separate process, limited to one test, with the shared
// root in the environment; returns its exit status.
int runChild(const std::string& root, const std::string& test) {
  // /proc/self/exe gives the running binary's path on Linux.
  std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=" + test;
  std::vector<std::string> env;
  // The copied environment gets kChildEnv added. envp points into the env strings, so env must
  // outlive the spawn.
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kChildEnv) + "=" + root);
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  argv = {exe.data(), filter.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  pid_t r;
  // waitpid is retried while a signal interrupts it.
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid) {
    ADD_FAILURE() << "waitpid: " << std::strerror(errno);
    return -1;
  }
  // A child ended by a signal counts as a failure and gives -1.
  if (!WIFEXITED(status)) ADD_FAILURE() << "child ended by signal " << WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(UserDefaultsTest, ValuesSurviveAProcessRestart) {
  defaults->setObject(Value("from parent"), "parent");
  defaults->setObject(Value(Array{1, 2.5, "three"}), "list");
  ASSERT_TRUE(defaults->synchronize());
  // Resetting drops the parent's instance, so the instance made after the child ends reads the
  // file the child left.
  UserDefaults::resetStandardUserDefaults();

  ASSERT_EQ(runChild(root, "UserDefaultsRelaunch.ChildReadsAndWritesWithoutSynchronizing"), 0);

  // The child never called synchronize: its value was written at exit.
  auto after = UserDefaults::standardUserDefaults();
  EXPECT_EQ(after->stringForKey("child"), "from child");
  EXPECT_EQ(after->integerForKey("childCount"), 3);
  EXPECT_EQ(after->stringForKey("parent"), "from parent");
}

TEST(UserDefaultsRelaunch, ChildReadsAndWritesWithoutSynchronizing) {
  const char* root = std::getenv(kChildEnv);
  // Without the variable this is an ordinary run, and the test skips itself.
  if (!root) GTEST_SKIP() << "runs only as the second process of ValuesSurviveAProcessRestart";
  // Installed clocks live for the whole process, so the dispatch timer thread can still read
  // the clock while exit handlers run.
  core::Clock::setCurrent(std::make_shared<core::RealClock>());
  // The child uses the same root, so it reads the file the parent synchronized.
  useRoot(root);
  auto d = UserDefaults::standardUserDefaults();
  EXPECT_EQ(d->stringForKey("parent"), "from parent");
  auto list = d->arrayForKey("list");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->isEqual(Array{1, 2.5, "three"}));
  // These values are not synchronized; they reach the file only through the write at process exit.
  d->setObject(Value("from child"), "child");
  d->setInteger(3, "childCount");
}

}  // namespace

namespace {

// Waits (bounded) until the store has written its file `count` times.
bool writesReach(const std::shared_ptr<UserDefaults>& defaults, std::uint64_t count) {
  // Polls every 2 ms for up to 10 seconds, since the write runs on a background queue, and then
  // reports whether the count was reached.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (defaults->fileWrites() < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return defaults->fileWrites() >= count;
}

}  // namespace

TEST_F(UserDefaultsTest, WritesOnlyChangesAndOnceForEachBurstOfThem) {
  auto clock = std::make_shared<core::ManualClock>();
  core::Clock::setCurrent(clock);
  defaults->setObject(Value(Dictionary{{"roleId", "r1"}, {"roleLevel", "1"}}), "role");
  // The explicit synchronize is the single baseline write.
  ASSERT_TRUE(defaults->synchronize());
  ASSERT_EQ(defaults->fileWrites(), 1u);
  int posts = 0;
  auto token = NotificationCenter::defaultCenter().addObserverForName(
      NSUserDefaultsDidChangeNotification, nullptr, nullptr, [&](const Notification&) { ++posts; });
  struct Case {
    const char* name;
    int sets;
    bool changing;
    std::uint64_t writes;  // file writes the burst adds
  } cases[] = {
      {"the same value again and again", 1000, false, 0},
      {"a new value each time", 1000, true, 1},
      {"one new value", 1, true, 1},
  };
  // When a case is changing, level is raised before each set, so every set differs from the stored
  // value.
  int level = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posts = 0;
    const std::uint64_t before = defaults->fileWrites();
    for (int i = 0; i < c.sets; ++i) {
      if (c.changing) ++level;
      // Setting an equal dictionary is no change: no notification and no scheduled write. Each
      // differing set posts once, but a whole burst inside one delay makes one write.
      defaults->setObject(Value(Dictionary{{"roleId", "r1"}, {"roleLevel", std::to_string(level)}}), "role");
    }
    EXPECT_EQ(posts, c.changing ? c.sets : 0);
    clock->advance(UserDefaults::kWriteDelay + 0.01);
    dispatch::settleTimers();
    // Once the delay has passed, the scheduled write for the burst lands exactly once.
    EXPECT_TRUE(writesReach(defaults, before + c.writes));
    // Nothing left to write: a synchronize writes nothing more.
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(defaults->fileWrites(), before + c.writes);
  }
  NotificationCenter::defaultCenter().removeObserver(token.get());
  EXPECT_EQ(PropertyListSerialization::readFromFile(plistPath())["role"]["roleLevel"].str(), std::to_string(level));
}

TEST_F(UserDefaultsTest, AClosedStoreWritesItsLastChangesAndThenNothing) {
  auto clock = std::make_shared<core::ManualClock>();
  core::Clock::setCurrent(clock);
  defaults->setObject(Value("before"), "k");
  // Closing writes the pending change once.
  UserDefaults::closeStandardUserDefaults();
  EXPECT_EQ(defaults->fileWrites(), 1u);
  EXPECT_EQ(PropertyListSerialization::readFromFile(plistPath())["k"].str(), "before");
  // The folder is going: a change is kept in memory and reaches no file, by the delayed write,
  // an explicit one or the last flush.
  defaults->setObject(Value("after"), "k");
  EXPECT_EQ(defaults->stringForKey("k"), "after");
  clock->advance(UserDefaults::kWriteDelay + 0.01);
  dispatch::settleTimers();
  // After close, synchronize reports failure and writes nothing.
  EXPECT_FALSE(defaults->synchronize());
  UserDefaults::flushStandardUserDefaults();
  EXPECT_EQ(defaults->fileWrites(), 1u);
  EXPECT_EQ(PropertyListSerialization::readFromFile(plistPath())["k"].str(), "before");
}

namespace {

// A process whose first use of the defaults comes before anything set up the sandbox: the read sets
// up the default sandbox, whose observers include the defaults themselves, and still answers.
TEST(UserDefaultsDeathTest, TheFirstReadBeforeAnySandboxAnswers) {
  // The threadsafe style re-executes the test binary for the child, so the child starts with no
  // sandbox set up by this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string root =
      (std::filesystem::temp_directory_path() / ("defaults-first-read-" + std::to_string(::getpid()))).string();
  // The child points XDG_DATA_HOME at a per-process folder that is removed afterwards. _Exit ends
  // it without running exit handlers, and it exits 0 only if the sandbox was not set up before the
  // read, the read gave nil, and the sandbox is set up afterwards.
  EXPECT_EXIT(
      {
        ::setenv("XDG_DATA_HOME", root.c_str(), 1);
        ::alarm(60);  // only a guard against a hang: the child then ends on SIGALRM and the row fails
        const bool configuredBefore = Sandbox::isConfigured();
        const Value v = UserDefaults::standardUserDefaults()->objectForKey("never-set");
        std::_Exit(!configuredBefore && v.isNil() && Sandbox::isConfigured() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(root);
}

}  // namespace
