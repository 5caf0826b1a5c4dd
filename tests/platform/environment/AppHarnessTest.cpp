/*
 * Tests the AppHarness test scaffold. While a harness is in scope, the process acts as an
 * installed app with its own sandbox folders, bundle identifier, defaults, keychain, device trust
 * profile and manually driven dispatch clock. The tests fetch from a local HTTPS LoopbackServer to
 * check the trust setting, and they drive relaunch and reinstall to see which stored data survive.
 * They also advance the clock to fire timers. Harnesses nest: an inner one replaces the outer's
 * settings, and ending it restores them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLConnection.h"
#include "platform/security/Keychain.h"
#include "platform/security/SecItem.h"
#include "support/platform/AppHarness.h"
#include "support/platform/LoopbackServer.h"

using testing::AppHarness;

namespace {
// Sends a blocking GET and returns its error, null on success; status is written only when the
// response is an HTTP response, so callers set it beforehand.
ns::ErrorRef fetch(const std::string& url, long* status) {
  ns::URLResponseRef response;
  ns::ErrorRef error;
  auto body = ns::URLConnection::sendSynchronousRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)),
                                                        &response, &error);
  if (auto http = std::dynamic_pointer_cast<const ns::HTTPURLResponse>(response)) *status = http->statusCode();
  return error;
}
}  // namespace

TEST(AppHarness, TheDeviceProfileDecidesWhichServersAreTrusted) {
  testing::LoopbackServer server(testing::LoopbackServer::Scheme::HTTPS);
  server.on("GET", "/ping", testing::LoopbackServer::text("pong"));
  ASSERT_TRUE(server.start());
  long status = 0;
  {
    AppHarness app;
    // With default options the harness trusts the test certificate authority, so the loopback
    // server's certificate is accepted.
    EXPECT_EQ(fetch(server.url("/ping"), &status), nullptr);
    EXPECT_EQ(status, 200);
  }
  {
    // A server of its own, so no connection kept from the first app is reused.
    testing::LoopbackServer other(testing::LoopbackServer::Scheme::HTTPS);
    other.on("GET", "/ping", testing::LoopbackServer::text("pong"));
    ASSERT_TRUE(other.start());
    AppHarness::Options options;
    // Without the test authority the certificate is not trusted, and the fetch must fail with that
    // error code from the URL loading layer.
    options.trustTestCA = false;
    AppHarness app(options);
    auto error = fetch(other.url("/ping"), &status);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), -1202);
  }
}

TEST(AppHarness, RelaunchKeepsDefaultsAndReinstallKeepsOnlyTheDevice) {
  AppHarness app;
  EXPECT_EQ(ns::Bundle::mainBundle()->bundleIdentifier(), "com.gamehost.test");
  ns::UserDefaults::standardUserDefaults()->setObject("kept", "key");
  ns::Dictionary item{{sec::kSecClass, sec::kSecClassGenericPassword},
                      {sec::kSecAttrService, "svc"},
                      {sec::kSecAttrAccount, "acct"},
                      {sec::kSecValueData, ns::Value::data(ns::Bytes{1, 2, 3})}};
  // A keychain item is stored here to check later that it outlives a reinstall.
  ASSERT_EQ(sec::SecItemAdd(item), sec::errSecSuccess);
  std::filesystem::path doc = ns::Sandbox::documentsDirectory() + "/note.txt";
  std::filesystem::create_directories(doc.parent_path());
  { std::ofstream(doc) << "x"; }

  // A relaunch keeps both the stored defaults and the documents folder.
  app.relaunch();
  EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->stringForKey("key"), "kept");
  EXPECT_TRUE(std::filesystem::exists(doc));

  // A reinstall clears the app's container, so defaults and documents are gone, but the keychain
  // item, held on the device side, survives.
  app.reinstall();
  EXPECT_TRUE(ns::UserDefaults::standardUserDefaults()->objectForKey("key").isNil());
  EXPECT_FALSE(std::filesystem::exists(doc));
  ns::Value found;
  ns::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword},
                       {sec::kSecAttrService, "svc"},
                       {sec::kSecAttrAccount, "acct"},
                       {sec::kSecReturnData, true}};
  EXPECT_EQ(sec::SecItemCopyMatching(query, &found), sec::errSecSuccess);
  EXPECT_EQ(found, ns::Value::data(ns::Bytes{1, 2, 3}));
}

TEST(AppHarness, AdvanceRunsEveryKindOfTimerDueOnTheManualClock) {
  AppHarness app;
  std::vector<std::string> fired;
  auto serial = dispatch::createSerial("test.harness");
  // The main-queue timer is due at 2 and the serial-queue timer at 1; the serial one only posts
  // work back to the main queue.
  dispatch::after(2, dispatch::main(), [&] { fired.push_back("main"); });
  dispatch::after(1, serial, [&] { dispatch::async(dispatch::main(), [&] { fired.push_back("background"); }); });
  // Advancing by 1 fires only the serial timer. The sync call waits for that block to finish
  // posting, and pump then runs the posted main-queue work.
  app.advance(1);
  ASSERT_TRUE(dispatch::sync(serial, [] {}));
  app.pump();
  EXPECT_EQ(fired, std::vector<std::string>{"background"});
  // Reaching 2 fires the main-queue timer, and its block runs within advance itself, since no pump
  // follows.
  app.advance(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"background", "main"}));
}

TEST(AppHarness, WhenItEndsTheProcessIsAsBefore) {
  // Nothing set up: nothing is left set up.
  ns::Sandbox::resetForTesting();
  {
    AppHarness app;
    EXPECT_TRUE(ns::Sandbox::isConfigured());
  }
  EXPECT_FALSE(ns::Sandbox::isConfigured());

  // Inside another app: that app's folders, bundle, keychain, profile and URL cache again.
  AppHarness outer;
  const std::string container = ns::Sandbox::containerDirectory();
  const std::string device = ns::Sandbox::deviceDirectory();
  // These values are recorded so they can be compared once the inner harness has ended.
  const auto anchors = sys::DeviceProfile::current()->trustAnchors;
  {
    AppHarness::Options options;
    options.bundleIdentifier = "com.gamehost.inner";
    options.trustTestCA = false;
    AppHarness inner(options);
    EXPECT_NE(ns::Sandbox::containerDirectory(), container);
    EXPECT_EQ(ns::Bundle::mainBundle()->bundleIdentifier(), "com.gamehost.inner");
    // Creates the shared URL cache inside the inner app, so the last check shows that ending the
    // inner harness points the cache back at the outer app's caches folder.
    ns::URLCache::sharedURLCache();
  }
  EXPECT_EQ(ns::Sandbox::containerDirectory(), container);
  EXPECT_EQ(ns::Sandbox::deviceDirectory(), device);
  // The outer app's temporary folder must still exist after the inner harness cleans up.
  EXPECT_TRUE(std::filesystem::is_directory(ns::Sandbox::temporaryDirectory()));
  EXPECT_EQ(ns::Bundle::mainBundle()->bundleIdentifier(), "com.gamehost.test");
  EXPECT_EQ(sec::Keychain::directory(), device);
  EXPECT_EQ(sec::Keychain::accessGroups(), std::vector<std::string>{"com.gamehost.test"});
  EXPECT_EQ(sys::DeviceProfile::current()->trustAnchors, anchors);
  EXPECT_EQ(ns::URLCache::sharedURLCache()->diskDirectory(), ns::Sandbox::cachesDirectory() + "/com.gamehost.test");
}
