// The payment client's keychain store: strings per key in this app's items with the right
// accessibility class, the in-memory copy and its rules, isolation between apps, values that
// outlive the process, and concurrent use.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "payclient/PayClientTestSupport.h"
#include "payclient/keychain/APKKeychainBindings.h"
#include "payclient/keychain/APKKeychainBindingsController.h"
#include "platform/security/Keychain.h"
#include "platform/security/SecItem.h"
#include "support/platform/AppHarness.h"
#include "support/platform/BuildPaths.h"

using paytest::bytes;

namespace {

// Matches one generic password item by service and account; the tests below show the store keeps
// each key as an account under the bundle identifier as its service.
ns::Dictionary itemQuery(const std::string& service, const std::string& account) {
  return ns::Dictionary{{sec::kSecClass, sec::kSecClassGenericPassword},
                        {sec::kSecAttrService, service},
                        {sec::kSecAttrAccount, account}};
}

// The stored item's attributes (with its data), or nil.
ns::Value storedItem(const std::string& service, const std::string& account) {
  // The base query is copied so it stays free of return flags for reuse in updates and deletes.
  ns::Dictionary query = itemQuery(service, account).mutableCopy();
  query.setObject(true, sec::kSecReturnAttributes);
  query.setObject(true, sec::kSecReturnData);
  ns::Value result;
  // Any status other than success, not-found included, gives a nil value.
  if (sec::SecItemCopyMatching(query, &result) != sec::errSecSuccess) return ns::Value();
  return result;
}

std::string storedAccessibility(const std::string& service, const std::string& account) {
  return storedItem(service, account)[sec::kSecAttrAccessible].str();
}

// Members are initialised in declaration order, so the harness exists before the controller, and
// the bindings come from that controller.
class KeychainBindingsTest : public ::testing::Test {
 protected:
  // Passing the same device directory lets two harnesses share one keychain, as the isolation test
  // does.
  static testing::AppHarness::Options options(const std::string& bundleId, const std::string& deviceDir = {}) {
    testing::AppHarness::Options o;
    o.bundleIdentifier = bundleId;
    o.deviceDirectory = deviceDir;
    return o;
  }

  testing::AppHarness app{options("com.gamehost.shop")};
  // A fresh controller per test: the process-wide one keeps its in-memory copy across tests.
  std::shared_ptr<APKKeychainBindingsController> controller = std::make_shared<APKKeychainBindingsController>();
  // Writes through these bindings update the controller's in-memory copy, which values() shows.
  std::shared_ptr<APKKeychainBindings> bindings = controller->keychainBindings();
};

}  // namespace

// Each write path is tried once: setObject, setString and a "values." key path use
// WhenUnlockedThisDeviceOnly by default, storeString uses WhenUnlocked, and an explicit class
// overrides either.
TEST_F(KeychainBindingsTest, StoresStringsAsThisAppsItemsWithTheirAccessibility) {
  EXPECT_EQ(controller->serviceName(), "com.gamehost.shop");
  EXPECT_FALSE(bindings->objectForKey("tid"));

  struct Case {
    std::string key;
    std::function<void()> write;
    std::string accessibility;
  };
  std::vector<Case> cases = {
      {"tid", [&] { bindings->setObject(std::string("T-1"), "tid"); }, sec::kSecAttrAccessibleWhenUnlockedThisDeviceOnly},
      {"udid", [&] { bindings->setString(std::string("T-2"), "udid"); }, sec::kSecAttrAccessibleWhenUnlockedThisDeviceOnly},
      {"vimei", [&] { bindings->setObject(std::string("T-3"), "vimei", sec::kSecAttrAccessibleAlways); },
       sec::kSecAttrAccessibleAlways},
      {"vimsi", [&] { controller->setValue(ns::Value("T-4"), "values.vimsi"); },
       sec::kSecAttrAccessibleWhenUnlockedThisDeviceOnly},
      {"public_key", [&] { EXPECT_TRUE(controller->storeString(std::string("T-5"), "public_key")); },
       sec::kSecAttrAccessibleWhenUnlocked},
      {"extra", [&] { EXPECT_TRUE(controller->storeString(std::string("T-6"), "extra", sec::kSecAttrAccessibleAfterFirstUnlock)); },
       sec::kSecAttrAccessibleAfterFirstUnlock},
  };
  // The cases write T-1 to T-6 in order, so n follows the expected value.
  int n = 1;
  for (const auto& c : cases) {
    c.write();
    std::string expected = "T-" + std::to_string(n++);
    ns::Value item = storedItem("com.gamehost.shop", c.key);
    ASSERT_FALSE(item.isNil()) << c.key;
    EXPECT_EQ(paytest::text(*item[sec::kSecValueData].bytes()), expected) << c.key;
    EXPECT_EQ(item[sec::kSecAttrAccessible].str(), c.accessibility) << c.key;
    // The controller and the bindings must read back the same value as the raw item.
    EXPECT_EQ(controller->stringForKey(c.key).value_or(""), expected) << c.key;
    EXPECT_EQ(bindings->stringForKey(c.key).value_or(""), expected) << c.key;
  }

  // Updating an existing item replaces its data and its accessibility.
  bindings->setObject(std::string("T-1b"), "tid", sec::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly);
  EXPECT_EQ(paytest::text(*storedItem("com.gamehost.shop", "tid")[sec::kSecValueData].bytes()), "T-1b");
  EXPECT_EQ(storedAccessibility("com.gamehost.shop", "tid"), sec::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly);
}

// Writing the value a key already holds skips the keychain, so the accessibility changed outside
// survives; a different value rewrites the item with the default class.
TEST_F(KeychainBindingsTest, WritingTheValueAKeyHasLeavesTheKeychainAlone) {
  bindings->setObject(std::string("same"), "tid");
  // Change the item behind the store's back; an untouched item keeps this accessibility.
  ASSERT_EQ(sec::SecItemUpdate(itemQuery("com.gamehost.shop", "tid"),
                               ns::Dictionary{{sec::kSecAttrAccessible, sec::kSecAttrAccessibleAlways}}),
            sec::errSecSuccess);
  bindings->setObject(std::string("same"), "tid");
  EXPECT_EQ(storedAccessibility("com.gamehost.shop", "tid"), sec::kSecAttrAccessibleAlways);
  bindings->setObject(std::string("other"), "tid");
  EXPECT_EQ(storedAccessibility("com.gamehost.shop", "tid"), sec::kSecAttrAccessibleWhenUnlockedThisDeviceOnly);
}

TEST_F(KeychainBindingsTest, RemovingAKeyDeletesItsItemAndItsCopy) {
  bindings->setObject(std::string("x"), "tid");
  bindings->removeObjectForKey("tid");
  EXPECT_TRUE(storedItem("com.gamehost.shop", "tid").isNil());
  EXPECT_FALSE(bindings->objectForKey("tid"));
  EXPECT_FALSE(controller->values().contains("tid"));
  // Setting nothing removes as well.
  bindings->setObject(std::string("y"), "udid");
  // A nullopt value takes the same path as removeObjectForKey.
  bindings->setObject(std::nullopt, "udid");
  EXPECT_TRUE(storedItem("com.gamehost.shop", "udid").isNil());
  EXPECT_FALSE(bindings->objectForKey("udid"));
}

// A read goes to the keychain first and refreshes the copy; only when the item is missing does the
// copy answer alone.
TEST_F(KeychainBindingsTest, TheInMemoryCopyFollowsTheKeychainAndOutlivesAnItemDeletedElsewhere) {
  // An item written by someone else is picked up on read.
  ns::Dictionary add = itemQuery("com.gamehost.shop", "tid").mutableCopy();
  add.setObject(ns::Value::data(bytes("from-elsewhere")), sec::kSecValueData);
  ASSERT_EQ(sec::SecItemAdd(add), sec::errSecSuccess);
  EXPECT_EQ(bindings->objectForKey("tid").value_or(""), "from-elsewhere");
  EXPECT_EQ(controller->values()["tid"].str(), "from-elsewhere");
  // A changed item replaces the copy.
  ASSERT_EQ(sec::SecItemUpdate(itemQuery("com.gamehost.shop", "tid"),
                               ns::Dictionary{{sec::kSecValueData, ns::Value::data(bytes("changed"))}}),
            sec::errSecSuccess);
  EXPECT_EQ(bindings->objectForKey("tid").value_or(""), "changed");
  // An item deleted behind the store's back still answers from the copy.
  ASSERT_EQ(sec::SecItemDelete(itemQuery("com.gamehost.shop", "tid")), sec::errSecSuccess);
  EXPECT_EQ(bindings->objectForKey("tid").value_or(""), "changed");
  // Paths without "values." are ordinary key-value coding on the controller.
  EXPECT_EQ(controller->valueForKeyPath("serviceName").str(), "com.gamehost.shop");
  EXPECT_EQ(controller->valueForKeyPath("values")["tid"].str(), "changed");
  EXPECT_TRUE(controller->valueForKeyPath("noSuchProperty").isNil());
}

// While the device is locked, a write with the default WhenUnlocked class fails, but one with
// Always succeeds.
TEST_F(KeychainBindingsTest, ALockedDeviceRefusesWhenUnlockedItems) {
  sec::Keychain::setLocked(true);
  EXPECT_FALSE(controller->storeString(std::string("x"), "tid"));
  EXPECT_TRUE(controller->storeString(std::string("x"), "tid", sec::kSecAttrAccessibleAlways));
  sec::Keychain::setLocked(false);
  EXPECT_EQ(storedAccessibility("com.gamehost.shop", "tid"), sec::kSecAttrAccessibleAlways);
}

// Two apps share one device directory and one access group, so only the service, their bundle
// identifier, keeps their items apart.
TEST_F(KeychainBindingsTest, TwoAppsNeverSeeEachOthersItems) {
  namespace fs = std::filesystem;
  // The process id in the name keeps parallel test runs from sharing a device.
  std::string device = fs::temp_directory_path() / ("payclient-device-" + std::to_string(::getpid()));
  fs::create_directories(device);
  {
    testing::AppHarness shop(options("com.gamehost.shop", device));
    sec::Keychain::setAccessGroups({"TEAM.shared"});  // one group: only the service keeps them apart
    auto c = std::make_shared<APKKeychainBindingsController>();
    c->keychainBindings()->setObject(std::string("shop-tid"), "tid");
  }
  {
    testing::AppHarness other(options("com.gamehost.other", device));
    sec::Keychain::setAccessGroups({"TEAM.shared"});
    auto c = std::make_shared<APKKeychainBindingsController>();
    EXPECT_FALSE(c->keychainBindings()->objectForKey("tid"));
    c->keychainBindings()->setObject(std::string("other-tid"), "tid");
    EXPECT_EQ(c->keychainBindings()->objectForKey("tid").value_or(""), "other-tid");
  }
  {
    // When the shop opens again, its value is unchanged by the other app's write under the same
    // key.
    testing::AppHarness shop(options("com.gamehost.shop", device));
    sec::Keychain::setAccessGroups({"TEAM.shared"});
    auto c = std::make_shared<APKKeychainBindingsController>();
    EXPECT_EQ(c->keychainBindings()->objectForKey("tid").value_or(""), "shop-tid");
  }
  // The keychain is closed before the directory it uses is removed.
  sec::Keychain::close();
  fs::remove_all(device);
}

TEST_F(KeychainBindingsTest, ValuesOutliveTheProcessAndAReinstall) {
  bindings->setObject(std::string("kept"), "tid");
  // This process's keychain is closed before probe processes use the same device directory.
  sec::Keychain::close();
  std::string probe = PAYCLIENT_KEYCHAIN_PROBE;
  // Runs the keychain probe as this app on the same directories, followed by the operation and its
  // arguments.
  auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> all = {probe, app.bundleDirectory(), app.containerDirectory(), app.deviceDirectory()};
    all.insert(all.end(), args.begin(), args.end());
    return paytest::runProgram(all);
  };
  EXPECT_EQ(run({"get", "tid"}), "kept");
  EXPECT_EQ(run({"get", "udid"}), "<none>");
  EXPECT_EQ(run({"set", "udid", "from-another-process"}), "ok");

  // After a reinstall, a fresh controller still reads both values: the one written here and the
  // one the probe wrote.
  app.reinstall();
  auto fresh = std::make_shared<APKKeychainBindingsController>();
  EXPECT_EQ(fresh->keychainBindings()->objectForKey("udid").value_or(""), "from-another-process");
  EXPECT_EQ(fresh->keychainBindings()->objectForKey("tid").value_or(""), "kept");
}

// Four threads each write and read their own key, and all of them write one shared key; every
// thread writes the same sequence, so each key ends at the last round's value, 24.
TEST_F(KeychainBindingsTest, ManyThreadsReadAndWriteAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        std::string key = "k" + std::to_string(t);
        bindings->setObject(std::to_string(i), key);
        // No other thread writes this key, so a read right after the write must return it.
        EXPECT_EQ(bindings->objectForKey(key).value_or(""), std::to_string(i));
        bindings->setObject(std::to_string(i), "shared");
        (void)bindings->objectForKey("shared");
        (void)controller->values();
      }
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(controller->stringForKey("k" + std::to_string(t)).value_or(""), std::to_string(kRounds - 1));
  EXPECT_EQ(controller->stringForKey("shared").value_or(""), std::to_string(kRounds - 1));
}

// Four threads make the first call to the shared accessor at once; all must get the same
// controller, and the shared bindings must be that controller's.
TEST(KeychainBindingsShared, OneInstanceUnderConcurrentFirstCalls) {
  std::vector<std::shared_ptr<APKKeychainBindingsController>> seen(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { seen[i] = APKKeychainBindingsController::sharedKeychainBindingsController(); });
  for (auto& t : threads) t.join();
  for (auto& c : seen) EXPECT_EQ(c, seen[0]);
  EXPECT_EQ(APKKeychainBindings::sharedKeychainBindings(), seen[0]->keychainBindings());
}
