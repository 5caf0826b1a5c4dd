// The session store: bundle configuration and channel, user-default values across restarts,
// passwords in the keychain (never in the preferences file), migration of plain values, the
// capped saved-account list, and writes from other threads landing on the main thread.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/foundation/AnswerFields.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/SecItem.h"
#include "platform/system/Exit.h"
#include "support/platform/AppHarness.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace {

// Each test starts with no store instance and its own harness, so values cached by an earlier test
// cannot leak in.
class ShareValeTest : public ::testing::Test {
 protected:
  void SetUp() override { ShareVale::distroyInstance(); }
  // Pumping before destroying lets writes queued for the main thread run against this instance
  // rather than a fresh one.
  void TearDown() override {
    app.pump();
    ShareVale::distroyInstance();
  }

  void writePlist(ns::Dictionary plist) {
    // Replaces the bundle's ZQ.plist with an XML file. An existing instance keeps what it already
    // read until it is destroyed.
    app.addBundleFile("ZQ.plist", ns::PropertyListSerialization::dataWithPropertyList(plist, ns::NSPropertyListXMLFormat_v1_0));
  }

  void relaunch() {
    // The instance is dropped too, so the next store() reads everything again from the
    // preferences, the keychain and the bundle.
    app.relaunch();
    ShareVale::distroyInstance();
  }

  std::string preferencesFileText() {
    // The preferences are flushed first so the file on disk includes pending writes, since tests
    // search this text for secrets.
    ns::UserDefaults::flushStandardUserDefaults();
    std::ifstream in(ns::UserDefaults::standardUserDefaults()->filePath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static ShareValeRef store() { return ShareVale::sharedInstance(); }

  testing::AppHarness app;
};

TEST_F(ShareValeTest, FreshInstallationDefaults) {
  EXPECT_EQ(store()->loginStyle(), 0);
  EXPECT_EQ(store()->suGiftCount(), 0);
  EXPECT_EQ(store()->suHomeCount(), 0);
  EXPECT_EQ(store()->suCouponCount(), 0);
  EXPECT_TRUE(store()->userName().isNil());
  EXPECT_TRUE(store()->passWord().isNil());
  EXPECT_TRUE(store()->ptbValue().isNil());
  EXPECT_TRUE(store()->gameID().isNil());
  // With nothing stored, phoneType is the text "3" and version is the pinned device profile's
  // system version.
  EXPECT_EQ(store()->phoneType().str(), "3");
  EXPECT_EQ(store()->version().str(), sys::DeviceProfile::pinned().systemVersion);
}

TEST_F(ShareValeTest, SessionValuesSurviveARestart) {
  store()->setLoginStyle(2);
  ZQLoginSession::begin("player01", "sid-9");
  store()->setIsRz("1");
  ZQLoginSession::chooseSubAccount("player01_2");
  store()->setNoticeId(7);
  store()->setPtbValue("12.50");
  store()->setSuGiftCount(3);
  // The password lives in the keychain, and it still reads back after the relaunch.
  store()->setPassWord("s3cret!");
  relaunch();
  EXPECT_EQ(store()->loginStyle(), 2);
  EXPECT_EQ(store()->userName().str(), "player01");
  EXPECT_EQ(store()->sid().str(), "sid-9");
  EXPECT_EQ(store()->isRz().str(), "1");
  EXPECT_EQ(store()->subUserName().str(), "player01_2");
  EXPECT_TRUE(store()->noticeId().isEqual(7));
  EXPECT_EQ(store()->ptbValue().str(), "12.50");
  EXPECT_EQ(store()->suGiftCount(), 3);
  EXPECT_EQ(store()->passWord().str(), "s3cret!");
}

TEST_F(ShareValeTest, ServerValuesThatArePropertyListsOrNotAreStoredWithoutFault) {
  // A null from the server reads back as nil rather than as a null object.
  store()->setPtbValue(ns::Value::null());
  EXPECT_TRUE(store()->ptbValue().isNil());
  store()->setNoticeId(ns::Dictionary{{"id", ns::Value::null()}});
  // A dictionary holding a null is kept as a string rather than as the dictionary.
  EXPECT_TRUE(store()->noticeId().isString());
  // The number 2 reads back as the text "2".
  store()->setIsRz(2);
  EXPECT_EQ(store()->isRz().str(), "2");
}

// A server's number kept as the text it was written as (an id past a double's digits, 1.10) is
// stored so, and read back after a restart as those digits, never as its double.
TEST_F(ShareValeTest, ServerNumbersKeepTheirWrittenDigitsAcrossARestart) {
  auto written = [](const char* json) {
    // Allowing fragments lets a bare number parse as the top-level value while keeping its written
    // text.
    return ns::JSONSerialization::JSONObjectWithData(std::string_view(json), ns::NSJSONReadingFragmentsAllowed);
  };
  // The id has twenty digits, more than a double holds exactly, and "1.10" keeps its trailing
  // zero.
  store()->setNoticeId(written("20240601123456789012"));
  store()->setPtbValue(written("1.10"));
  store()->setIsRz(written("1"));
  relaunch();
  EXPECT_EQ(ns::answerText(store()->noticeId()), "20240601123456789012");
  EXPECT_EQ(ns::answerText(store()->ptbValue()), "1.10");
  EXPECT_EQ(ns::answerText(store()->isRz()), "1");
}

TEST_F(ShareValeTest, PropertyListValuesAndRereadAfterDestroy) {
  writePlist(ns::Dictionary{{"ZENQOR_APPKEY", "key-1"}, {"ZENQOR_GAMEID", "1001"}, {"ZENQOR_APPID", "2002"}});
  EXPECT_EQ(store()->appKey().str(), "key-1");
  EXPECT_EQ(store()->gameID().str(), "1001");
  EXPECT_EQ(store()->appID().str(), "2002");
  ZQLoginSession::begin("kept", "sid");
  writePlist(ns::Dictionary{{"ZENQOR_GAMEID", "1002"}});
  // The plist is read once per instance, so rewriting it changes nothing until distroyInstance.
  EXPECT_EQ(store()->gameID().str(), "1001");  // cached in the instance
  // The destroy below shows that this value lives only in the current instance and is never
  // stored.
  store()->setGameID("memory-only");
  EXPECT_EQ(store()->gameID().str(), "memory-only");
  ShareVale::distroyInstance();
  // The fresh instance reads the new plist, giving 1002, and appKey is nil because the new file
  // lacks it. The user name comes from the preferences, so it survives.
  EXPECT_EQ(store()->gameID().str(), "1002");
  EXPECT_TRUE(store()->appKey().isNil());
  EXPECT_EQ(store()->userName().str(), "kept");
}

TEST_F(ShareValeTest, AbsentPropertyListValueIsReadAgainLater) {
  // An absent value is not cached as absent; once the plist gains it, the same instance returns
  // it.
  EXPECT_TRUE(store()->appID().isNil());
  writePlist(ns::Dictionary{{"ZENQOR_APPID", "2002"}});
  EXPECT_EQ(store()->appID().str(), "2002");
}

TEST(ShareValeChannelTest, ChannelComesFromTheChannelFolderThenThePropertyList) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // under ZQAppInfo/Channel; "" makes the folder empty
    bool agent;
    ns::Value expected;
  } cases[] = {
      {"file name without blanks", {"10 023"}, true, "10023"},
      {"line feed removed", {"77\n8"}, true, "778"},
      {"first by name", {"b2", "a1"}, true, "a1"},
      {"folder absent", {}, true, "agent-7"},
      {"folder empty", {""}, true, "agent-7"},
      {"nothing configured", {}, false, ns::Value()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A harness per case gives each case its own bundle directory.
    testing::AppHarness local;
    ShareVale::distroyInstance();
    ns::Dictionary plist;
    // The ZENQOR_AGENT value is the channel used when the folder yields no name.
    if (c.agent) plist.setObject("agent-7", "ZENQOR_AGENT");
    local.addBundleFile("ZQ.plist", ns::PropertyListSerialization::dataWithPropertyList(plist, ns::NSPropertyListXMLFormat_v1_0));
    for (auto& file : c.files) {
      // For the empty case, a file is written to create the folder and then removed, leaving the
      // folder present but empty.
      if (file.empty()) {
        local.addBundleFile("ZQAppInfo/Channel/.keep", std::string());
        std::remove((local.bundleDirectory() + "/ZQAppInfo/Channel/.keep").c_str());
      } else {
        local.addBundleFile("ZQAppInfo/Channel/" + file, std::string("unused contents"));
      }
    }
    // Per the cases, spaces and line feeds are stripped from the file name, and the alphabetically
    // first name wins (a1 before b2). An absent or empty folder falls back to the agent, and with
    // neither the channel is nil.
    auto store = ShareVale::sharedInstance();
    EXPECT_TRUE(store->chanelid().isEqual(c.expected)) << store->chanelid().description();
    ShareVale::distroyInstance();
  }
}

TEST_F(ShareValeTest, PasswordsLiveInTheKeychainNotThePreferences) {
  ZQLoginSession::begin("player01", "sid");
  store()->setPassWord("hunter2-pass");
  // Saved names go to ZQ_accounts in the preferences in the order they were saved, while their
  // passwords do not.
  store()->saveAccount("player01", "hunter2-pass");
  store()->saveAccount("other", "other-pass");
  EXPECT_EQ(store()->passWord().str(), "hunter2-pass");
  std::string file = preferencesFileText();
  EXPECT_EQ(file.find("hunter2-pass"), std::string::npos);
  EXPECT_EQ(file.find("other-pass"), std::string::npos);
  EXPECT_NE(file.find("player01"), std::string::npos);
  EXPECT_TRUE(ns::UserDefaults::standardUserDefaults()->objectForKey("ZQ_pwd").isNil());
  auto names = ns::UserDefaults::standardUserDefaults()->arrayForKey("ZQ_accounts");
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->isEqual(ns::Array{"player01", "other"}));

  // The keychain item is keyed by the account name.
  ns::Value found;
  ns::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword}, {sec::kSecAttrService, "ZQ_accounts"},
                       {sec::kSecAttrAccount, "other"}, {sec::kSecReturnData, true}};
  // Querying the keychain directly proves the password is stored there, not merely cached by the
  // store.
  ASSERT_EQ(sec::SecItemCopyMatching(query, &found), sec::errSecSuccess);
  EXPECT_EQ(std::string(found.bytes()->begin(), found.bytes()->end()), "other-pass");

  // Setting an empty password clears it, so it reads back as nil.
  store()->setPassWord("");
  EXPECT_TRUE(store()->passWord().isNil());
}

TEST_F(ShareValeTest, PlainValuesOfEarlierVersionsMoveIntoTheKeychain) {
  auto defaults = ns::UserDefaults::standardUserDefaults();
  // These are the preferences as an earlier version left them: a plain password, and the account
  // list as [name, password] pairs.
  defaults->setObject("player01", "ZQ_username");
  defaults->setObject("plain-current", "ZQ_pwd");
  defaults->setObject(ns::Array{ns::Array{"a", "pa"}, ns::Array{"b", "pb"}, ns::Array{"a", "pa2"}}, "ZQ_accounts");
  defaults->synchronize();

  // The first read migrates the data: the password moves into the keychain and ZQ_pwd is removed.
  EXPECT_EQ(store()->passWord().str(), "plain-current");
  EXPECT_TRUE(defaults->objectForKey("ZQ_pwd").isNil());
  // The pairs become names. The duplicate "a" keeps its later password, pa2, and moves to the
  // newest end, giving b then a.
  EXPECT_TRUE(defaults->arrayForKey("ZQ_accounts")->isEqual(ns::Array{"b", "a"}));
  auto accounts = store()->savedAccounts();
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].userName, "b");
  EXPECT_EQ(accounts[0].password.value_or(""), "pb");
  EXPECT_EQ(accounts[1].userName, "a");
  EXPECT_EQ(accounts[1].password.value_or(""), "pa2");
  std::string file = preferencesFileText();
  for (const char* secret : {"plain-current", "pa2", "pb"}) EXPECT_EQ(file.find(secret), std::string::npos) << secret;
}

TEST_F(ShareValeTest, ANewInstallationForgetsPasswordsLeftInTheDevicesKeychain) {
  ZQLoginSession::begin("player01", "sid");
  store()->setPassWord("left-behind");
  store()->saveAccount("player01", "left-behind");
  // The reinstall leaves the earlier keychain items behind. The query below shows the new
  // installation's store deleted the item rather than merely ignoring it.
  app.reinstall();
  ShareVale::distroyInstance();
  EXPECT_TRUE(store()->passWord().isNil());
  EXPECT_TRUE(store()->savedAccounts().empty());
  ns::Value found;
  ns::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword}, {sec::kSecAttrService, "ZQ_accounts"},
                       {sec::kSecAttrAccount, "player01"}, {sec::kSecReturnData, true}};
  EXPECT_EQ(sec::SecItemCopyMatching(query, &found), sec::errSecItemNotFound);
}

TEST_F(ShareValeTest, SavedAccountsKeepTheNewestTenOnceEach) {
  // Twelve saves keep user2 to user11. Saving user5 again moves it to the newest end with its new
  // password, and the list still holds ten names.
  for (int i = 0; i < 12; ++i) store()->saveAccount("user" + std::to_string(i), "pw" + std::to_string(i));
  store()->saveAccount("user5", "pw5-new");
  auto accounts = store()->savedAccounts();
  ASSERT_EQ(accounts.size(), 10u);
  EXPECT_EQ(accounts.front().userName, "user2");
  EXPECT_EQ(accounts.back().userName, "user5");
  EXPECT_EQ(accounts.back().password.value_or(""), "pw5-new");
  // The dropped accounts' passwords went with them.
  ns::Value found;
  ns::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword}, {sec::kSecAttrService, "ZQ_accounts"},
                       {sec::kSecAttrAccount, "user0"}, {sec::kSecReturnData, true}};
  // user0 was dropped from the list, and its keychain item was deleted along with it.
  EXPECT_EQ(sec::SecItemCopyMatching(query, &found), sec::errSecItemNotFound);

  // Forgetting a password keeps the name in the list, with no password.
  store()->forgetSavedPassword("user5");
  EXPECT_FALSE(store()->savedAccounts().back().password);
  EXPECT_EQ(store()->savedAccounts().back().userName, "user5");
  // An empty name is ignored, and the list stays at ten.
  store()->saveAccount("", "ignored");
  EXPECT_EQ(store()->savedAccounts().size(), 10u);
}

// A preferences file whose account list runs to thousands of names (written by another program,
// or damaged) costs the newest ten: the login window neither looks each one up in the keychain
// nor compares every name with every other.
TEST_F(ShareValeTest, ALongAccountListInThePreferencesCountsOnlyItsNewestTen) {
  ns::Array names;
  // This builds 5000 names, each of user0 to user2499 twice, so the last ten are user2490 to
  // user2499.
  for (int i = 0; i < 5000; ++i) names.addObject("user" + std::to_string(i % 2500));
  auto defaults = ns::UserDefaults::standardUserDefaults();
  defaults->setBool(true, "ZQ_keychainReady");
  defaults->setObject(names, "ZQ_accounts");
  defaults->synchronize();
  auto accounts = store()->savedAccounts();
  ASSERT_EQ(accounts.size(), 10u);
  EXPECT_EQ(accounts.front().userName, "user2490");
  EXPECT_EQ(accounts.back().userName, "user2499");
  store()->saveAccount("user7", "pw7");
  app.pump();
  // Saving one account rewrites the list trimmed to ten, so the thousands of old names are gone
  // from the preferences.
  EXPECT_TRUE(defaults->arrayForKey("ZQ_accounts")->count() == 10u);
  EXPECT_EQ(store()->savedAccounts().back().password.value_or(""), "pw7");
}

TEST_F(ShareValeTest, WritesFromOtherThreadsLandOnTheMainThread) {
  auto shared = store();
  std::thread worker([shared] {
    shared->setIsRz("from-worker");
    shared->setLoginStyle(1);
  });
  worker.join();
  // The worker's writes are handed to the main thread, so until it is pumped the store still reads
  // nil.
  EXPECT_TRUE(shared->isRz().isNil());
  app.pump();
  EXPECT_EQ(shared->isRz().str(), "from-worker");
  EXPECT_EQ(shared->loginStyle(), 1);
}

// What a login stores: name, password, session id, real-name state, the saved account and the
// login style, in one turn of the main thread.
void storeALogin(const ShareValeRef& store, const std::string& sid) {
  // Several setters run in one turn, and the tests below show that they cost a single file write.
  ZQLoginSession::begin("player01", sid);
  store->setPassWord("pw-001");
  store->setIsRz("1");
  store->saveAccount("player01", "pw-001");
  store->setLoginStyle(1);
}

TEST_F(ShareValeTest, ALoginWritesThePreferencesOnceHalfASecondLater) {
  auto defaults = ns::UserDefaults::standardUserDefaults();
  store();
  ASSERT_TRUE(defaults->synchronize());
  app.pump();
  // The baseline is taken after a synchronize and a pump, so only the login's own writes are
  // counted.
  const std::uint64_t before = defaults->fileWrites();
  storeALogin(store(), "sid-1");
  app.pump();
  EXPECT_EQ(defaults->fileWrites(), before) << "written at once";
  // At 0.4 s nothing has been written; by 0.51 s the half-second delay has passed and one write
  // lands.
  app.advance(0.4);
  EXPECT_EQ(defaults->fileWrites(), before) << "written before the delay";
  app.advance(0.11);
  ASSERT_TRUE(app.pumpUntil([&] { return defaults->fileWrites() > before; }));
  EXPECT_EQ(ns::PropertyListSerialization::readFromFile(defaults->filePath())["ZQ_sid"].str(), "sid-1");
  // A further second brings no more writes, so the whole login cost exactly one write.
  app.advance(1);
  EXPECT_EQ(defaults->fileWrites(), before + 1);
}

TEST_F(ShareValeTest, ALoginIsWrittenAtSynchronizeAndAtExitWithoutWaiting) {
  auto defaults = ns::UserDefaults::standardUserDefaults();
  std::vector<int> exits;
  // Exit is captured rather than ending the test process, and Restore puts the handler back even
  // if an assertion returns early.
  sys::setExitHandler([&](int status) { exits.push_back(status); });
  struct Restore {
    ~Restore() { sys::setExitHandler(nullptr); }
  } restore;
  struct Case {
    const char* name;
    std::function<void()> end;
  } cases[] = {
      {"synchronize", [&] { EXPECT_TRUE(defaults->synchronize()); }},
      {"exit", [] { sys::exit(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store();
    ASSERT_TRUE(defaults->synchronize());
    const std::uint64_t before = defaults->fileWrites();
    storeALogin(store(), std::string("sid-") + c.name);
    app.pump();
    EXPECT_EQ(defaults->fileWrites(), before);
    // Either way, the pending write lands at once, without the half-second wait.
    c.end();
    EXPECT_EQ(defaults->fileWrites(), before + 1);
    EXPECT_EQ(ns::PropertyListSerialization::readFromFile(defaults->filePath())["ZQ_sid"].str(),
              std::string("sid-") + c.name);
  }
  // Only the exit case called the handler, with status 0.
  EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(ShareValeTest, DestroyMakesAFreshInstance) {
  auto first = store();
  ShareVale::distroyInstance();
  EXPECT_NE(first.get(), store().get());
  // Repeated calls without a destroy return the same instance.
  EXPECT_EQ(store().get(), store().get());
}

}  // namespace
