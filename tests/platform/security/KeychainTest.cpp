// The device keychain through the SecItem calls: item life cycle, the status of every kind of bad
// request, searches, access groups, the device lock, persistence across processes, and what the
// files on disk hold.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/security/Hex.h"
#include "platform/security/Keychain.h"
#include "platform/security/SecItem.h"
#include "support/files/PipeFeeder.h"
#include "support/platform/BuildPaths.h"

// Passed to posix_spawn so the probe process runs with the test's own environment.
extern char** environ;

namespace {

using namespace sec;
namespace fs = std::filesystem;

// The app's two access groups; items added without a group land in kAppGroup, as
// SearchResultShapes checks.
constexpr const char* kAppGroup = "TEAM123456.com.example.game";
constexpr const char* kSharedGroup = "TEAM123456.shared";

// Copies the characters byte for byte; used for both secrets and attribute values.
ns::Bytes bytes(const std::string& s) { return ns::Bytes(s.begin(), s.end()); }

// The smallest query that names one generic password: class, service and account.
ns::Dictionary item(const std::string& service, const std::string& account) {
  return ns::Dictionary{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, service}, {kSecAttrAccount, account}};
}

// d is taken by value and copied into a mutable dictionary, and each extra entry replaces any
// existing value for its key. That is how cases swap in a bad class or account while the base
// query stays untouched.
ns::Dictionary with(ns::Dictionary d, std::initializer_list<ns::Dictionary::Entry> extra) {
  ns::Dictionary out = d.mutableCopy();
  for (const auto& [k, v] : extra) out.setObject(v, k);
  return out;
}

// The keychain's directory, access groups and lock state are process-wide, so each test sets them
// in SetUp and resets them in TearDown.
class KeychainTest : public ::testing::Test {
 protected:
  // A manual clock makes creation and modification dates predictable. Each test gets a fresh
  // temporary root, and device_ is only a path under it, which is why the fifo test creates the
  // directory itself.
  void SetUp() override {
    clock_ = std::make_shared<core::ManualClock>();
    core::Clock::setCurrent(clock_);
    char templ[] = "/tmp/gamehost-keychain-XXXXXX";
    ASSERT_TRUE(::mkdtemp(templ));
    root_ = templ;
    device_ = root_ + "/device";
    Keychain::setDirectory(device_);
    Keychain::setAccessGroups({kAppGroup, kSharedGroup});
    Keychain::setLocked(false);
  }
  // The keychain is closed before its files are removed, the device is unlocked for the next test,
  // and the real clock is restored.
  void TearDown() override {
    Keychain::close();
    Keychain::setLocked(false);
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing inside TearDown.
    fs::remove_all(root_, ec);
    core::Clock::setCurrent(core::Clock::real());
  }

  // Wraps SecItemCopyMatching. result stays nil when the call fails, and the status is reported
  // only when asked for.
  static ns::Value find(const ns::Dictionary& query, OSStatus* status = nullptr) {
    ns::Value result;
    OSStatus st = SecItemCopyMatching(query, &result);
    if (status) *status = st;
    return result;
  }

  // Gives empty bytes both when nothing matches and when the item holds empty data, so callers
  // cannot tell those apart.
  static ns::Bytes dataOf(const std::string& service, const std::string& account) {
    ns::Value v = find(with(item(service, account), {{kSecReturnData, true}}));
    return v.bytes() ? *v.bytes() : ns::Bytes();
  }

  // Runs the probe process on this device directory and returns what it printed.
  std::string probe(const std::vector<std::string>& args) {
    // The probe gets its path, the device directory, then the caller's arguments; callers compare
    // what it prints as plain text.
    std::vector<std::string> all{KEYCHAIN_PROBE_PATH, device_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // data() on the non-const strings gives the char* posix_spawn needs, and `all` outlives the
    // spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to the pipe's write end and the read end is closed in the child.
    // Once the parent closes its own write end, the read loop ends when the child exits.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while (rc == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    // waitpid runs only if the spawn succeeded; otherwise status stays 0 and only the rc check
    // fails.
    if (rc == 0) ::waitpid(pid, &status, 0);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    // One trailing newline is dropped, so callers compare bare text.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  std::shared_ptr<core::ManualClock> clock_;
  std::string root_;
  std::string device_;
};

TEST_F(KeychainTest, ItemLifeCycle) {
  // Secrets are always given as data values; text is refused, as the status-code table shows.
  ASSERT_EQ(SecItemAdd(with(item("svc", "alice"), {{kSecValueData, ns::Value::data(bytes("s3cret"))}})), errSecSuccess);
  EXPECT_EQ(dataOf("svc", "alice"), bytes("s3cret"));

  // One update can change the secret and an attribute together.
  ASSERT_EQ(SecItemUpdate(item("svc", "alice"), ns::Dictionary{{kSecValueData, ns::Value::data(bytes("n3w"))},
                                                                  {kSecAttrLabel, "Alice's password"}}),
            errSecSuccess);
  EXPECT_EQ(dataOf("svc", "alice"), bytes("n3w"));
  ns::Value attrs = find(with(item("svc", "alice"), {{kSecReturnAttributes, true}}));
  EXPECT_EQ(attrs[kSecAttrLabel].str(), "Alice's password");

  ASSERT_EQ(SecItemDelete(item("svc", "alice")), errSecSuccess);
  OSStatus status;
  // After the delete, the search reports errSecItemNotFound and leaves the result nil, and a
  // second delete reports the same status.
  EXPECT_TRUE(find(with(item("svc", "alice"), {{kSecReturnData, true}}), &status).isNil());
  EXPECT_EQ(status, errSecItemNotFound);
  EXPECT_EQ(SecItemDelete(item("svc", "alice")), errSecItemNotFound);
}

TEST_F(KeychainTest, StatusCodes) {
  ASSERT_EQ(SecItemAdd(with(item("svc", "taken"), {{kSecValueData, ns::Value::data(bytes("x"))}})), errSecSuccess);
  const ns::Value data = ns::Value::data(bytes("x"));
  // Has service and account but no class, which every add and delete requires.
  ns::Dictionary noClass{{kSecAttrService, "svc"}, {kSecAttrAccount, "a"}};

  enum Op { Add, Copy, Update, Delete };
  struct Case {
    const char* name;
    Op op;
    ns::Dictionary query;
    ns::Dictionary changes;
    OSStatus expected;
  };
  // Attribute values must be text or data: a number as account is refused, but data accounts and
  // services compare equal to text, which makes the data-valued case a duplicate.
  // kSecAttrSynchronizableAny is accepted only in searches, and a match limit of 0 or a text
  // return flag is refused.
  const Case cases[] = {
      {"add without a class", Add, noClass, {}, errSecParam},
      {"add with an unknown class", Add, with(item("svc", "a"), {{kSecClass, "nope"}}), {}, errSecParam},
      {"add an internet password", Add, with(item("svc", "a"), {{kSecClass, kSecClassInternetPassword}}), {},
       errSecUnimplemented},
      {"add with text as data", Add, with(item("svc", "a"), {{kSecValueData, "text"}}), {}, errSecParam},
      {"add with an unknown key", Add, with(item("svc", "a"), {{"bogus", 1}}), {}, errSecParam},
      {"add with a non-text key", Add, with(item("svc", "a"), {{ns::Value(7), "x"}}), {}, errSecParam},
      {"add with a number as account", Add, with(item("svc", "a"), {{kSecAttrAccount, 5}}), {}, errSecParam},
      {"add with an unknown accessibility", Add, with(item("svc", "a"), {{kSecAttrAccessible, "zz"}}), {}, errSecParam},
      {"add a duplicate", Add, with(item("svc", "taken"), {{kSecValueData, data}}), {}, errSecDuplicateItem},
      {"add a duplicate given as data", Add,
       with(item("svc", "x"), {{kSecAttrAccount, ns::Value::data(bytes("taken"))}, {kSecAttrService, ns::Value::data(bytes("svc"))}}),
       {}, errSecDuplicateItem},
      {"add into a group not held", Add, with(item("svc", "a"), {{kSecAttrAccessGroup, "OTHER.group"}}), {},
       errSecMissingEntitlement},
      {"add 'any' as synchronizable", Add, with(item("svc", "a"), {{kSecAttrSynchronizable, kSecAttrSynchronizableAny}}),
       {}, errSecParam},
      {"search with no match", Copy, item("svc", "nobody"), {}, errSecItemNotFound},
      {"search a group not held", Copy, with(item("svc", "taken"), {{kSecAttrAccessGroup, "OTHER.group"}}), {},
       errSecMissingEntitlement},
      {"search with a bad limit", Copy, with(item("svc", "taken"), {{kSecMatchLimit, "m_LimitSome"}}), {}, errSecParam},
      {"search with a zero limit", Copy, with(item("svc", "taken"), {{kSecMatchLimit, 0}}), {}, errSecParam},
      {"search with a text return flag", Copy, with(item("svc", "taken"), {{kSecReturnAttributes, "yes"}}), {}, errSecParam},
      {"update the class", Update, item("svc", "taken"), ns::Dictionary{{kSecClass, kSecClassGenericPassword}},
       errSecParam},
      {"update with a return key", Update, item("svc", "taken"), ns::Dictionary{{kSecReturnData, true}}, errSecParam},
      {"update nothing found", Update, item("svc", "nobody"), ns::Dictionary{{kSecAttrLabel, "l"}}, errSecItemNotFound},
      {"update into a group not held", Update, item("svc", "taken"), ns::Dictionary{{kSecAttrAccessGroup, "OTHER.g"}},
       errSecMissingEntitlement},
      {"delete nothing found", Delete, item("svc", "nobody"), {}, errSecItemNotFound},
      {"delete without a class", Delete, noClass, {}, errSecParam},
  };
  for (const auto& c : cases) {
    OSStatus status = errSecSuccess;
    // result starts as a non-nil value, so each failing add or search must reset it to nil.
    ns::Value result = "untouched";
    switch (c.op) {
      case Add: status = SecItemAdd(c.query, &result); break;
      // Searches ask for data, so a wrong success would produce a result.
      case Copy: status = SecItemCopyMatching(with(c.query, {{kSecReturnData, true}}), &result); break;
      case Update: status = SecItemUpdate(c.query, c.changes); break;
      case Delete: status = SecItemDelete(c.query); break;
    }
    EXPECT_EQ(status, c.expected) << c.name;
    if (c.op == Add || c.op == Copy) {
      EXPECT_TRUE(result.isNil()) << c.name;
    }
  }
  // Only the first item exists after all that.
  ns::Value all = find(ns::Dictionary{{kSecClass, kSecClassGenericPassword}, {kSecReturnAttributes, true},
                                      {kSecMatchLimit, kSecMatchLimitAll}});
  ASSERT_TRUE(all.isArray());
  EXPECT_EQ(all.array()->count(), 1u);
}

TEST_F(KeychainTest, SearchResultShapes) {
  // The wall clock is fixed here, and the three adds are 10 seconds apart.
  clock_->setWallTime(1767225600.0);
  ASSERT_EQ(SecItemAdd(with(item("svc", "a"), {{kSecValueData, ns::Value::data(bytes("1"))}, {kSecAttrGeneric, "tag"}})),
            errSecSuccess);
  clock_->advance(10);
  ASSERT_EQ(SecItemAdd(with(item("svc", "b"), {{kSecValueData, ns::Value::data(bytes("2"))}})), errSecSuccess);
  clock_->advance(10);
  ASSERT_EQ(SecItemAdd(with(item("other", "c"), {{kSecValueData, ns::Value::data(bytes("3"))}})), errSecSuccess);
  const ns::Dictionary service{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}};

  // Data alone, limit one: the first item added.
  ns::Value one = find(with(service, {{kSecReturnData, true}}));
  ASSERT_TRUE(one.isData());
  EXPECT_EQ(*one.bytes(), bytes("1"));

  // Attributes: what the keychain keeps, keys in order, no class; with data under v_Data.
  ns::Value attrs = find(with(service, {{kSecReturnAttributes, true}, {kSecReturnData, true}}));
  ASSERT_TRUE(attrs.isDictionary());
  std::vector<std::string> keys;
  const ns::Dictionary attrDict = *attrs.dictionary();
  for (const auto& [k, v] : attrDict) keys.push_back(k.str());
  // Keys come back in ascending text order with data last under v_Data. The item's class is
  // absent, which is why the next test adds it back.
  EXPECT_EQ(keys, (std::vector<std::string>{"acct", "agrp", "cdat", "gena", "mdat", "pdmn", "svce", "sync", "v_Data"}));
  EXPECT_EQ(attrs[kSecAttrAccount].str(), "a");
  EXPECT_EQ(attrs[kSecAttrAccessGroup].str(), kAppGroup);  // the default group
  EXPECT_EQ(attrs[kSecAttrAccessible].str(), kSecAttrAccessibleWhenUnlocked);
  EXPECT_EQ(attrs[kSecAttrGeneric].str(), "tag");
  // The synchronizable flag is stored as a number, 0 when not set.
  EXPECT_EQ(attrs[kSecAttrSynchronizable].number()->intValue(), 0);
  EXPECT_EQ(attrs[kSecAttrCreationDate].dateValue(), 1767225600.0);
  EXPECT_EQ(*attrs[kSecValueData].bytes(), bytes("1"));
  // The returned dictionary is immutable; callers that reuse it take a mutable copy.
  EXPECT_FALSE(attrs.dictionary()->isMutable());

  // All matches, in the order they were added; or as many as asked for.
  ns::Value all = find(with(service, {{kSecReturnData, true}, {kSecMatchLimit, kSecMatchLimitAll}}));
  ASSERT_TRUE(all.isArray());
  ASSERT_EQ(all.array()->count(), 2u);
  EXPECT_EQ(*all.at(0).bytes(), bytes("1"));
  EXPECT_EQ(*all.at(1).bytes(), bytes("2"));
  // A numeric limit of 2 across all three items returns two of them.
  ns::Value limited = find(ns::Dictionary{{kSecClass, kSecClassGenericPassword}, {kSecReturnAttributes, true},
                                          {kSecMatchLimit, 2}});
  ASSERT_TRUE(limited.isArray());
  EXPECT_EQ(limited.array()->count(), 2u);

  // Without a return key only the status answers; a null result pointer is allowed.
  OSStatus status;
  EXPECT_TRUE(find(service, &status).isNil());
  EXPECT_EQ(status, errSecSuccess);
  // A return key with a null result pointer is allowed; only the status is reported.
  EXPECT_EQ(SecItemCopyMatching(with(service, {{kSecReturnData, true}}), nullptr), errSecSuccess);
}

TEST_F(KeychainTest, MatchingRules) {
  // No account given: it counts as empty.
  ASSERT_EQ(SecItemAdd(ns::Dictionary{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "s"},
                                      {kSecAttrGeneric, ns::Value::data(bytes("Brelk"))}}),
            errSecSuccess);
  // The item was added without an account, so it matches an empty account.
  EXPECT_EQ(SecItemCopyMatching(item("s", ""), nullptr), errSecSuccess);
  // Text and bytes of the same content are the same attribute value.
  EXPECT_EQ(SecItemCopyMatching(ns::Dictionary{{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, "Brelk"}}, nullptr),
            errSecSuccess);
  // An attribute the item lacks does not match.
  EXPECT_EQ(SecItemCopyMatching(with(item("s", ""), {{kSecAttrLabel, "l"}}), nullptr), errSecItemNotFound);
  // Accessibility, creation date and the synchronizable flag match when given.
  EXPECT_EQ(SecItemCopyMatching(with(item("s", ""), {{kSecAttrAccessible, kSecAttrAccessibleAlways}}), nullptr),
            errSecItemNotFound);
  // The clock has not moved since the add, so the current wall time is exactly the stored creation
  // date.
  EXPECT_EQ(SecItemCopyMatching(with(item("s", ""), {{kSecAttrCreationDate, ns::Value::date(clock_->wallTime())}}), nullptr),
            errSecSuccess);
  EXPECT_EQ(SecItemCopyMatching(with(item("s", ""), {{kSecAttrCreationDate, ns::Value::date(1.0)}}), nullptr),
            errSecItemNotFound);
  // Same service and account but synchronizable: not a duplicate, so the flag is part of what
  // makes an item unique.
  ASSERT_EQ(SecItemAdd(with(item("s", ""), {{kSecAttrSynchronizable, true}})), errSecSuccess);
  ns::Value plain = find(with(item("s", ""), {{kSecReturnAttributes, true}, {kSecMatchLimit, kSecMatchLimitAll}}));
  EXPECT_EQ(plain.array()->count(), 1u) << "synchronizable items are found only when asked for";
  ns::Value any = find(with(item("s", ""), {{kSecReturnAttributes, true}, {kSecMatchLimit, kSecMatchLimitAll},
                                            {kSecAttrSynchronizable, kSecAttrSynchronizableAny}}));
  EXPECT_EQ(any.array()->count(), 2u);
}

TEST_F(KeychainTest, FoundAttributesWorkAsTheNextQuery) {
  // Stores read an item's attributes, then use them (with the class) to find and update it.
  ASSERT_EQ(SecItemAdd(with(item("", ""), {{kSecAttrGeneric, "Brelk"}, {kSecValueData, ns::Value::data(bytes(""))}})),
            errSecSuccess);
  // The search uses only the generic attribute, given as text, while the stored value is text too.
  ns::Value found = find(ns::Dictionary{{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, "Brelk"},
                                        {kSecMatchLimit, kSecMatchLimitOne}, {kSecReturnAttributes, true}});
  ASSERT_TRUE(found.isDictionary());
  // The found attributes lack the class, so it is added back before they are used as a query.
  ns::Dictionary match = found.dictionary()->mutableCopy();
  match.setObject(kSecClassGenericPassword, kSecClass);
  ns::Value data = find(with(match, {{kSecReturnData, true}}));
  ASSERT_TRUE(data.isData());

  // Time moves 60 seconds so the update bumps the modification date while the creation date stays
  // fixed.
  clock_->advance(60);
  ns::Dictionary changes = found.dictionary()->mutableCopy();
  // The service is changed to a data value, and the update accepts it.
  changes.setObject(ns::Value::data(bytes("<plist/>")), kSecAttrService);
  changes.setObject(ns::Value::data(bytes("payload")), kSecValueData);
  ASSERT_EQ(SecItemUpdate(match, changes), errSecSuccess);
  ns::Value after = find(ns::Dictionary{{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, "Brelk"},
                                        {kSecReturnAttributes, true}, {kSecReturnData, true}});
  EXPECT_EQ(*after[kSecAttrService].bytes(), bytes("<plist/>"));
  EXPECT_EQ(*after[kSecValueData].bytes(), bytes("payload"));
  EXPECT_EQ(after[kSecAttrCreationDate].dateValue(), found[kSecAttrCreationDate].dateValue());
  EXPECT_EQ(after[kSecAttrModificationDate].dateValue(), *found[kSecAttrModificationDate].dateValue() + 60);
}

TEST_F(KeychainTest, AddHandsBackTheNewItemsAttributes) {
  // How an app learns its access-group prefix: search, and add when missing.
  ns::Dictionary query{{kSecClass, kSecClassGenericPassword}, {kSecAttrAccount, "bundleSeedID"},
                       {kSecAttrService, ""}, {kSecReturnAttributes, true}};
  OSStatus status;
  // The search must miss first; its result is thrown away.
  find(query, &status);
  ASSERT_EQ(status, errSecItemNotFound);
  ns::Value added;
  // SecItemAdd accepts the return-attributes key and hands back the new item's stored attributes,
  // including the default group it was given.
  ASSERT_EQ(SecItemAdd(query, &added), errSecSuccess);
  ASSERT_TRUE(added.isDictionary());
  EXPECT_EQ(added[kSecAttrAccessGroup].str(), kAppGroup);
  EXPECT_EQ(added[kSecAttrAccount].str(), "bundleSeedID");
}

TEST_F(KeychainTest, UpdatesAreAllOrNothing) {
  ASSERT_EQ(SecItemAdd(with(item("svc", "a"), {{kSecValueData, ns::Value::data(bytes("A"))}})), errSecSuccess);
  ASSERT_EQ(SecItemAdd(with(item("svc", "b"), {{kSecValueData, ns::Value::data(bytes("B"))}})), errSecSuccess);
  // Renaming both to one account would make duplicates: nothing changes.
  EXPECT_EQ(SecItemUpdate(ns::Dictionary{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}},
                          ns::Dictionary{{kSecAttrAccount, "same"}, {kSecValueData, ns::Value::data(bytes("Z"))}}),
            errSecDuplicateItem);
  EXPECT_EQ(dataOf("svc", "a"), bytes("A"));
  EXPECT_EQ(dataOf("svc", "b"), bytes("B"));
  // One query may change several items.
  EXPECT_EQ(SecItemUpdate(ns::Dictionary{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}},
                          ns::Dictionary{{kSecValueData, ns::Value::data(bytes("Z"))}}),
            errSecSuccess);
  EXPECT_EQ(dataOf("svc", "a"), bytes("Z"));
  EXPECT_EQ(dataOf("svc", "b"), bytes("Z"));
  // One delete also removes every match.
  EXPECT_EQ(SecItemDelete(ns::Dictionary{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "svc"}}),
            errSecSuccess);
  EXPECT_EQ(SecItemCopyMatching(item("svc", "a"), nullptr), errSecItemNotFound);
  EXPECT_EQ(SecItemCopyMatching(item("svc", "b"), nullptr), errSecItemNotFound);
}

TEST_F(KeychainTest, AccessGroupsPartitionItems) {
  ASSERT_EQ(SecItemAdd(with(item("svc", "mine"), {{kSecValueData, ns::Value::data(bytes("app"))}})), errSecSuccess);
  // The group is part of an item's identity, so the same service and account can be added once per
  // group.
  ASSERT_EQ(SecItemAdd(with(item("svc", "mine"), {{kSecAttrAccessGroup, kSharedGroup},
                                                  {kSecValueData, ns::Value::data(bytes("shared"))}})),
            errSecSuccess)
      << "the same service and account may exist once per group";
  // A search that names no group covers every group held, and sees both items.
  ns::Value both = find(with(item("svc", "mine"), {{kSecReturnAttributes, true}, {kSecMatchLimit, kSecMatchLimitAll}}));
  ASSERT_EQ(both.array()->count(), 2u);
  EXPECT_EQ(*find(with(item("svc", "mine"), {{kSecAttrAccessGroup, kSharedGroup}, {kSecReturnData, true}})).bytes(),
            bytes("shared"));

  // Another app on the device holds only the shared group.
  Keychain::setAccessGroups({"TEAM999.other.app", kSharedGroup});
  ns::Value seen = find(with(item("svc", "mine"), {{kSecReturnData, true}, {kSecMatchLimit, kSecMatchLimitAll}}));
  ASSERT_EQ(seen.array()->count(), 1u);
  EXPECT_EQ(*seen.at(0).bytes(), bytes("shared"));
  // Naming a group that is not held reports errSecMissingEntitlement, not errSecItemNotFound.
  EXPECT_EQ(SecItemDelete(with(item("svc", "mine"), {{kSecAttrAccessGroup, kAppGroup}})), errSecMissingEntitlement);
  EXPECT_EQ(SecItemUpdate(item("svc", "mine"), ns::Dictionary{{kSecAttrAccessGroup, kAppGroup}}),
            errSecMissingEntitlement);

  // No groups at all: nothing is reachable.
  Keychain::setAccessGroups({});
  EXPECT_EQ(SecItemCopyMatching(item("svc", "mine"), nullptr), errSecMissingEntitlement);
  EXPECT_EQ(SecItemAdd(item("svc", "new")), errSecMissingEntitlement);

  Keychain::setAccessGroups({kAppGroup, kSharedGroup});
  // Moving an item into another group it holds.
  ASSERT_EQ(SecItemAdd(item("svc", "mover")), errSecSuccess);
  EXPECT_EQ(SecItemUpdate(item("svc", "mover"), ns::Dictionary{{kSecAttrAccessGroup, kSharedGroup}}), errSecSuccess);
  EXPECT_EQ(find(with(item("svc", "mover"), {{kSecReturnAttributes, true}}))[kSecAttrAccessGroup].str(), kSharedGroup);
}

TEST_F(KeychainTest, LockedDeviceKeepsWhenUnlockedItemsClosed) {
  ASSERT_EQ(SecItemAdd(with(item("svc", "ak"), {{kSecValueData, ns::Value::data(bytes("1"))}})), errSecSuccess);
  // After-first-unlock items stay readable while the device is locked.
  ASSERT_EQ(SecItemAdd(with(item("svc", "cku"), {{kSecValueData, ns::Value::data(bytes("2"))},
                                                 {kSecAttrAccessible, kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly}})),
            errSecSuccess);
  Keychain::setLocked(true);
  EXPECT_TRUE(Keychain::isLocked());
  OSStatus status;
  find(with(item("svc", "ak"), {{kSecReturnData, true}}), &status);
  // The first item has the default when-unlocked accessibility, so a locked device refuses to read
  // it.
  EXPECT_EQ(status, errSecInteractionNotAllowed);
  EXPECT_EQ(dataOf("svc", "cku"), bytes("2"));
  // An add takes the default accessibility and is refused while locked, while an always-accessible
  // add goes through.
  EXPECT_EQ(SecItemAdd(item("svc", "new")), errSecInteractionNotAllowed);
  EXPECT_EQ(SecItemAdd(with(item("svc", "new"), {{kSecAttrAccessible, kSecAttrAccessibleAlways}})), errSecSuccess);
  // An update to a when-unlocked item is refused while locked.
  EXPECT_EQ(SecItemUpdate(item("svc", "ak"), ns::Dictionary{{kSecAttrLabel, "x"}}), errSecInteractionNotAllowed);
  Keychain::setLocked(false);
  EXPECT_EQ(dataOf("svc", "ak"), bytes("1"));
}

TEST_F(KeychainTest, ItemsOutliveTheConnectionAndTheProcess) {
  ASSERT_EQ(SecItemAdd(with(item("svc", "kept"), {{kSecValueData, ns::Value::data(bytes("\x01\x02 kept"))}})),
            errSecSuccess);
  // Closing drops the connection; the next call reopens it from the files on disk.
  Keychain::close();
  EXPECT_EQ(dataOf("svc", "kept"), bytes("\x01\x02 kept"));

  // Another process on the same device directory reads it, and writes one we then read.
  EXPECT_EQ(probe({kAppGroup, "get", "svc", "kept"}), "status=0 data=" + cc::hexString(bytes("\x01\x02 kept")));
  EXPECT_EQ(probe({kAppGroup, "get", "svc", "missing"}), "status=-25300");
  // The probe, running under another app's group, does not find the item.
  EXPECT_EQ(probe({"TEAM999.other.app", "get", "svc", "kept"}), "status=-25300") << "another app's group";
  // The probe's add collides with the existing item and fails as a duplicate.
  EXPECT_EQ(probe({kAppGroup, "add", "svc", "kept", "00"}), "status=-25299");
  // The probe's last argument is the data as hex, so "cafe" stores the bytes 0xca 0xfe.
  EXPECT_EQ(probe({kAppGroup, "add", "svc", "fromProbe", "cafe"}), "status=0");
  EXPECT_EQ(dataOf("svc", "fromProbe"), (ns::Bytes{0xca, 0xfe}));

  // Switching the device directory switches keychains.
  Keychain::setDirectory(root_ + "/other-device");
  EXPECT_EQ(SecItemCopyMatching(item("svc", "kept"), nullptr), errSecItemNotFound);
  Keychain::setDirectory(device_);
  // directory() reports the path that was set.
  EXPECT_EQ(Keychain::directory(), device_);
  EXPECT_EQ(dataOf("svc", "kept"), bytes("\x01\x02 kept"));
}

// Reads the whole file as binary, so embedded zero bytes are kept.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(KeychainTest, NothingSecretIsStoredInClear) {
  // Each marker is distinct, so a clear-text copy of the secret, service, account, generic
  // attribute or label would show in the files.
  const std::string secret = "TOPSECRET-payload-7f3a91";
  ASSERT_EQ(SecItemAdd(ns::Dictionary{{kSecClass, kSecClassGenericPassword},
                                      {kSecAttrService, "SERVICE-marker-3c1d"},
                                      {kSecAttrAccount, "ACCOUNT-marker-9e2b"},
                                      {kSecAttrGeneric, ns::Value::data(bytes("GENERIC-marker-44aa"))},
                                      {kSecAttrLabel, "LABEL-marker-5d10"},
                                      {kSecValueData, ns::Value::data(bytes(secret))}}),
            errSecSuccess);
  // The update writes a second version of the secret, which must not appear in clear either.
  ASSERT_EQ(SecItemUpdate(item("SERVICE-marker-3c1d", "ACCOUNT-marker-9e2b"),
                          ns::Dictionary{{kSecValueData, ns::Value::data(bytes(secret + "-v2"))}}),
            errSecSuccess);
  // Closing first makes sure everything is written before the files are read.
  Keychain::close();
  std::string disk;
  // Every file in the device directory is checked, not only the database.
  for (const auto& entry : fs::directory_iterator(device_)) disk += fileText(entry.path());
  ASSERT_FALSE(disk.empty());
  for (const char* marker : {"TOPSECRET", "SERVICE-marker", "ACCOUNT-marker", "GENERIC-marker", "LABEL-marker"})
    EXPECT_EQ(disk.find(marker), std::string::npos) << marker;

  struct stat st {};
  ASSERT_EQ(::stat((device_ + "/keychain.db").c_str(), &st), 0);
  // The database and the key file are readable only by the owner, and so is the directory.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((device_ + "/keychain.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The device key file holds exactly 32 bytes.
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(device_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Writes a blob column of every item through SQLite directly, as damage on disk would.
void damageColumn(const std::string& dbPath, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST_F(KeychainTest, DamagedOrForeignDataIsNotReturned) {
  ASSERT_EQ(SecItemAdd(with(item("svc", "a"), {{kSecValueData, ns::Value::data(bytes("A"))}})), errSecSuccess);
  ASSERT_EQ(SecItemAdd(with(item("svc", "b"), {{kSecValueData, ns::Value::data(bytes("B"))}})), errSecSuccess);
  Keychain::close();
  // One item's sealed data moved onto the other: bound to its own item, it no longer opens.
  damageColumn(device_ + "/keychain.db",
               "UPDATE items SET data = (SELECT data FROM items WHERE id = 1) WHERE id = 2");
  OSStatus status;
  find(with(item("svc", "b"), {{kSecReturnData, true}}), &status);
  EXPECT_EQ(status, errSecDecode);
  EXPECT_EQ(dataOf("svc", "a"), bytes("A"));
  // Attributes alone are still readable, and the item can be replaced.
  find(with(item("svc", "b"), {{kSecReturnAttributes, true}}), &status);
  EXPECT_EQ(status, errSecSuccess);
  // An update can replace the unreadable data with new data.
  EXPECT_EQ(SecItemUpdate(item("svc", "b"), ns::Dictionary{{kSecValueData, ns::Value::data(bytes("B2"))}}),
            errSecSuccess);
  EXPECT_EQ(dataOf("svc", "b"), bytes("B2"));

  // A flipped byte in the attribute record hides the item.
  Keychain::close();
  // Keeps bytes 1 to 20, sets byte 21 to 01 if it was 00 and to 00 otherwise, and keeps the rest,
  // so exactly one byte of item 1's attribute record changes.
  damageColumn(device_ + "/keychain.db",
               "UPDATE items SET attrs = substr(attrs, 1, 20) ||"
               " CASE WHEN substr(attrs, 21, 1) = x'00' THEN x'01' ELSE x'00' END || substr(attrs, 22) WHERE id = 1");
  // The damaged record is left out of matching, so its item is not found rather than reported as
  // an error.
  EXPECT_EQ(SecItemCopyMatching(item("svc", "a"), nullptr), errSecItemNotFound);

  // A device key that is not a key: the keychain refuses to work rather than guess.
  Keychain::close();
  { std::ofstream(device_ + "/keychain.key", std::ios::trunc) << "short"; }
  // A device key file holding 5 bytes instead of 32 makes both reads and adds fail with
  // errSecDecode.
  EXPECT_EQ(SecItemCopyMatching(item("svc", "b"), nullptr), errSecDecode);
  EXPECT_EQ(SecItemAdd(item("svc", "c")), errSecDecode);
}

TEST_F(KeychainTest, AnUnusableDirectoryIsNotAvailable) {
  { std::ofstream(root_ + "/file") << "x"; }
  // A regular file sits where a directory must be created, so the keychain cannot make its device
  // directory.
  Keychain::setDirectory(root_ + "/file/device");
  EXPECT_EQ(SecItemAdd(item("svc", "a")), errSecNotAvailable);
  EXPECT_EQ(SecItemCopyMatching(item("svc", "a"), nullptr), errSecNotAvailable);
}

// A pipe in the device key's place: its writer would choose the key (or, with no writer, every
// SecItem call would wait for one). The keychain takes its key from a regular file only.
TEST_F(KeychainTest, ADeviceKeyThatIsNotARegularFileIsNotAvailable) {
  // The directory is created here because the fifo must go inside it before any keychain call.
  fs::create_directories(device_);
  const std::string key = device_ + "/keychain.key";
  ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
  // 32 bytes is the right length for a key, so the refusal below depends on the file type and not
  // on the size.
  testing::PipeFeeder feeder(key, std::string(32, 'k'));
  EXPECT_EQ(SecItemAdd(with(item("svc", "a"), {{kSecValueData, ns::Value::data(bytes("A"))}})), errSecNotAvailable);
  EXPECT_EQ(SecItemCopyMatching(item("svc", "a"), nullptr), errSecNotAvailable);
}

// Another process holding the database: the main thread is answered "not available" after a
// moment instead of waiting seconds for it; a worker waits and gets its item once it is free.
TEST_F(KeychainTest, AHeldDatabaseAnswersTheMainThreadAtOnceAndWorkersLater) {
  // The item exists before the second connection takes its lock.
  ASSERT_EQ(SecItemAdd(with(item("svc", "a"), {{kSecValueData, ns::Value::data(bytes("A"))}})), errSecSuccess);
  sqlite3* other = nullptr;
  // A separate SQLite connection stands in for another process; BEGIN EXCLUSIVE keeps the database
  // locked until COMMIT.
  ASSERT_EQ(sqlite3_open_v2((device_ + "/keychain.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  struct Call {
    const char* name;
    std::function<OSStatus()> run;
  };
  const std::vector<Call> calls = {
      {"add", [] { return SecItemAdd(with(item("svc", "b"), {{kSecValueData, ns::Value::data(bytes("B"))}})); }},
      {"find", [] { return SecItemCopyMatching(item("svc", "a"), nullptr); }},
      {"update", [] { return SecItemUpdate(item("svc", "a"), ns::Dictionary{{kSecAttrLabel, "l"}}); }},
      {"delete", [] { return SecItemDelete(item("svc", "a")); }},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    auto began = std::chrono::steady_clock::now();
    // The test body runs on the main thread, so each call gives up with errSecNotAvailable.
    EXPECT_EQ(call.run(), errSecNotAvailable);
    // Far below the wait a worker is allowed (seconds), far above the main thread's.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  }

  // The worker's status starts as errSecIO, so a worker that never finished would fail the check.
  std::atomic<OSStatus> workerStatus{errSecIO};
  std::thread worker([&] { workerStatus = SecItemCopyMatching(item("svc", "a"), nullptr); });
  // The 500 ms wait is meant to let the worker start waiting on the lock before it is released.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the worker is waiting by now
  // Committing releases the lock, and the waiting worker's search can then finish.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  worker.join();
  EXPECT_EQ(workerStatus.load(), errSecSuccess);
  sqlite3_close_v2(other);
}

TEST_F(KeychainTest, ConcurrentWritersAndReaders) {
  // 4 threads × 25 items = 100 items. Accounts combine thread and index, so no two adds collide.
  constexpr int kThreads = 4, kItems = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kItems; ++i) {
        std::string account = "t" + std::to_string(t) + "-" + std::to_string(i);
        if (SecItemAdd(with(item("svc", account), {{kSecValueData, ns::Value::data(bytes(account))}})) != errSecSuccess)
          ++failures;
        ns::Value v;
        // Each thread reads back its own item right after adding it, so reads run alongside other
        // threads' writes.
        if (SecItemCopyMatching(with(item("svc", account), {{kSecReturnData, true}}), &v) != errSecSuccess ||
            !v.bytes() || *v.bytes() != bytes(account))
          ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  ns::Value all = find(ns::Dictionary{{kSecClass, kSecClassGenericPassword}, {kSecReturnAttributes, true},
                                      {kSecMatchLimit, kSecMatchLimitAll}});
  // Every add from every thread is present: 100 items.
  EXPECT_EQ(all.array()->count(), static_cast<std::size_t>(kThreads * kItems));
}

}  // namespace
