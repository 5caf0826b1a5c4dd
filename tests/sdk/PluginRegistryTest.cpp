/*
 * Tests the plugin manager and the static wrapper that passes application callbacks on to
 * registered plugins. Plugins come in by class name, by direct adding, or from the fixed class
 * list. The tests check which plugins get registered, in what order and with which tags, and that
 * each application callback reaches every plugin in registration order. They also check that
 * orientation questions are answered by the platform plugin, and that the base platform operations
 * log only when the data center's debug flag is on. RecordingPlugin writes into a vector that the
 * test owns, so that one test can compare both plugins' calls in a single sequence.
 */
#include <gtest/gtest.h>

#include "SdkTestSupport.h"
#include "platform/core/Log.h"
#include "platform/runtime/Class.h"
#include "sdk/SPluginWrapper.h"

using namespace sdktest;

namespace {

// Records every application callback that reaches it.
class RecordingPlugin : public SPlugin {
 public:
  // The plugin does not own the log vector, which must outlive it. The tag goes to SPlugin and
  // starts every line, so plugins tagged 0 and 1 stay apart in one shared log.
  explicit RecordingPlugin(std::int64_t tag, std::vector<std::string>* log) : SPlugin(tag), log_(log) {}
  void initialize() override { note("initialize"); }
  void applicationDidFinishLaunchingWithOptions(const SApplicationRef&, const ns::Dictionary& o) override {
    // This uses the same description call as the test's expected string, so both sides match
    // whatever format description produces.
    note("didFinishLaunching " + ns::Value(o).description());
  }
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const SApplicationRef&, const ns::Bytes& t) override {
    // Only the token's byte count is recorded: the test passes 32 bytes and expects "didRegister
    // 32".
    note("didRegister " + std::to_string(t.size()));
  }
  void applicationDidReceiveRemoteNotification(const SApplicationRef&, const ns::Dictionary&) override {
    note("didReceiveRemote");
  }
  void applicationDidReceiveRemoteNotificationFetchCompletionHandler(const SApplicationRef&, const ns::Dictionary&,
                                                                     const FetchCompletionHandler& h) override {
    // Records whether a handler arrived, so the test can tell that the wrapper passed the caller's
    // completion handler on and not an empty one.
    note(h ? "didReceiveRemoteFetch handler" : "didReceiveRemoteFetch");
  }
  void applicationDidReceiveLocalNotification(const SApplicationRef&, const objc::ObjectRef&) override {
    note("didReceiveLocal");
  }
  void applicationWillResignActive(const SApplicationRef&) override { note("willResignActive"); }
  void applicationDidEnterBackground(const SApplicationRef&) override { note("didEnterBackground"); }
  void applicationWillEnterForeground(const SApplicationRef&) override { note("willEnterForeground"); }
  void applicationDidBecomeActive(const SApplicationRef&) override { note("didBecomeActive"); }
  void applicationWillTerminate(const SApplicationRef&) override { note("willTerminate"); }
  void applicationOpenURLSourceApplicationAnnotation(const SApplicationRef&, const ns::URLRef& url,
                                                     const std::optional<std::string>& source,
                                                     const ns::Value&) override {
    // A missing source application would be written as "?"; the test passes "com.wallet".
    note("openURL " + url->absoluteString() + " from " + source.value_or("?"));
  }
  void applicationOpenURLOptions(const SApplicationRef&, const ns::URLRef& url, const ns::Dictionary&) override {
    note("openURLOptions " + url->absoluteString());
  }

 private:
  // Each line is "<tag> <what>": for example, tag 1 noting "willTerminate" gives "1
  // willTerminate".
  void note(const std::string& what) { log_->push_back(std::to_string(tag()) + " " + what); }
  std::vector<std::string>* log_;
};

class PluginRegistryTest : public SdkTest {
 protected:
  // Every test goes through this one shared manager instance.
  SPluginManagerRef manager() { return SPluginManager::getInstance(); }
};

}  // namespace

TEST_F(PluginRegistryTest, PluginsAreCreatedByClassNameInListOrder) {
  manager()->loadPlugins({"TestSharePlugin", "NoSuchPluginClass", "SModule", "TestPlatformPlugin"});
  // The two middle names give no plugin, so exactly two are registered, in list order.
  ASSERT_EQ(manager()->plugins().size(), 2u);
  EXPECT_EQ(manager()->plugins()[0]->className(), "TestSharePlugin");
  EXPECT_EQ(manager()->plugins()[0]->tag(), 1);
  EXPECT_EQ(manager()->plugins()[1]->className(), "TestPlatformPlugin");
  // getPlugin looks up by tag, not by position. The share plugin holds tag 1, so tag 0 finds the
  // platform plugin at index 1, and tag 2 finds nothing.
  EXPECT_EQ(manager()->getPlugin(0), manager()->plugins()[1]);
  EXPECT_FALSE(manager()->getPlugin(2));

  manager()->unLoadAllPlugins();
  EXPECT_TRUE(manager()->plugins().empty());

  // The fixed list: exactly the listed classes that this program has.
  EXPECT_EQ(SPluginManager::pluginClassNames(), (std::vector<std::string>{"SPlatformWrapper", "SShareWrapper"}));
  manager()->loadAllPlugins();
  std::size_t expected = 0;
  // Only names that objc::getClass resolves in this program are counted, so the expected size
  // follows whichever wrapper classes are present.
  for (const auto& name : SPluginManager::pluginClassNames()) expected += objc::getClass(name) ? 1 : 0;
  EXPECT_EQ(manager()->plugins().size(), expected);
}

TEST_F(PluginRegistryTest, ASecondPluginWithATagIsIgnored) {
  auto first = loadTestPlugins();
  auto second = std::make_shared<TestPlatformPlugin>();
  // The plugin returned by loadTestPlugins already holds this tag. The second one and the null
  // pointer leave the registry unchanged, at two plugins.
  manager()->addPlugin(second);
  manager()->addPlugin(nullptr);
  EXPECT_EQ(manager()->getPlugin(0), first);
  EXPECT_EQ(manager()->plugins().size(), 2u);
}

TEST_F(PluginRegistryTest, EveryApplicationCallbackReachesEveryPluginInOrder) {
  std::vector<std::string> log;
  // Two recorders, tags 0 then 1; registration order is what each expected log checks.
  manager()->addPlugin(std::make_shared<RecordingPlugin>(0, &log));
  manager()->addPlugin(std::make_shared<RecordingPlugin>(1, &log));
  // The URL's absoluteString feeds the expected lines of both open-URL cases.
  auto url = ns::URL::URLWithString("ZenqorAPaySchemedemo://safepay/?x=1");
  struct Case {
    std::function<void()> call;
    std::string expected;
  };
  std::vector<Case> cases = {
      {[] { SPluginManager::getInstance()->initialize(); }, "initialize"},
      {[] { SPluginWrapper::applicationDidFinishLaunchingWithOptions(nullptr, ns::Dictionary{{"k", "v"}}); },
       "didFinishLaunching " + ns::Value(ns::Dictionary{{"k", "v"}}).description()},
      {[] { SPluginWrapper::applicationDidRegisterForRemoteNotificationsWithDeviceToken(nullptr, ns::Bytes(32)); },
       "didRegister 32"},
      {[] { SPluginWrapper::applicationDidReceiveRemoteNotification(nullptr, {}); }, "didReceiveRemote"},
      {[] { SPluginWrapper::applicationDidReceiveRemoteNotificationFetchCompletionHandler(nullptr, {}, [](unsigned long) {}); },
       "didReceiveRemoteFetch handler"},
      {[] { SPluginWrapper::applicationDidReceiveLocalNotification(nullptr, nullptr); }, "didReceiveLocal"},
      {[] { SPluginWrapper::applicationWillResignActive(nullptr); }, "willResignActive"},
      {[] { SPluginWrapper::applicationDidEnterBackground(nullptr); }, "didEnterBackground"},
      {[] { SPluginWrapper::applicationWillEnterForeground(nullptr); }, "willEnterForeground"},
      {[] { SPluginWrapper::applicationDidBecomeActive(nullptr); }, "didBecomeActive"},
      {[] { SPluginWrapper::applicationWillTerminate(nullptr); }, "willTerminate"},
      {[url] { SPluginWrapper::applicationOpenURLSourceApplicationAnnotation(nullptr, url, "com.wallet", {}); },
       "openURL " + url->absoluteString() + " from com.wallet"},
      {[url] { SPluginWrapper::applicationOpenURLOptions(nullptr, url, {}); }, "openURLOptions " + url->absoluteString()},
  };
  for (const auto& c : cases) {
    // The log is cleared for every case, so each case must produce exactly two lines: tag 0's
    // first, then tag 1's. This shows each callback reaches every plugin once, in registration
    // order.
    log.clear();
    c.call();
    EXPECT_EQ(log, (std::vector<std::string>{"0 " + c.expected, "1 " + c.expected}));
  }
}

TEST_F(PluginRegistryTest, OrientationQuestionsGoToThePlatformPluginAlone) {
  SPluginManager::getInstance()->loadPlugins({"TestSharePlugin"});
  // With only the share plugin registered, both orientation questions come back empty or false.
  EXPECT_FALSE(SPluginWrapper::applicationSupportedInterfaceOrientationsForWindow(nullptr, nullptr));
  EXPECT_FALSE(SPluginWrapper::shouldAutorotate());
  SPluginManager::getInstance()->loadPlugins({"TestPlatformPlugin"});
  // The platform plugin, added after the share plugin, now supplies the orientation mask 30.
  EXPECT_EQ(SPluginWrapper::applicationSupportedInterfaceOrientationsForWindow(nullptr, nullptr), 30u);
  EXPECT_FALSE(SPluginWrapper::shouldAutorotate());  // the plugin has no answer: the host reads YES
  // Open-URL calls reach both, platform first, though the share plugin was registered first.
  SPluginWrapper::applicationOpenURLOptions(nullptr, ns::URL::URLWithString("a://b"), {});
  EXPECT_EQ(TestPlatformPlugin::openURLLog(), (std::vector<std::string>{"share a://b", "platform a://b"}));
}

TEST_F(PluginRegistryTest, BasePlatformOperationsWriteTheirDebugLinesOnlyInDebugMode) {
  SPluginPlatform base;
  struct Case {
    std::function<void()> call;
    const char* line;
  };
  std::vector<Case> cases = {
      {[&] { base.doLogin(); }, "QNSDK:-[SPluginPlatform doLogin]"},
      {[&] { base.doAccountSwitch(); }, "QNSDK:-[SPluginPlatform doAccountSwitch]"},
      {[&] { base.doAntiAddictionQuery(); }, "QNSDK:-[SPluginPlatform doAntiAddictionQuery]"},
      {[&] { base.doEnterPlatform(); }, "QNSDK:-[SPluginPlatform doEnterPlatform]"},
      {[&] { base.doPay(std::nullopt); }, "QNSDK:-[SPluginPlatform doPay:] params=(null)"},
      {[&] { base.onRoleLevelUpgrade(12); }, "QNSDK:-[SPluginPlatform onRoleLevelUpgrade:] newRoleLevel=12"},
      {[&] { base.onRoleNameUpdate("Neo"); }, "QNSDK:-[SPluginPlatform onRoleNameUpdate:] newRoleName=Neo"},
      {[&] { base.setRoleInfo(std::nullopt); }, "QNSDK:-[SPluginPlatform setRoleInfo:] params=(null)"},
      {[&] { base.setHoverButtonLocation(3); }, "QNSDK:-[SPluginPlatform setHoverButtonLocation:] location=3"},
      {[&] { base.setHoverButtonHidden(true); }, "QNSDK:-[SPluginPlatform setHoverButtonHidden:] isHidden=1"},
  };
  // Each case runs with debug off, then on. A fresh LogCapture per call keeps lines from leaking
  // between cases.
  for (bool debug : {false, true}) {
    SDataCenter::getInstance()->setDebugEnabled(debug);
    for (const auto& c : cases) {
      ns::LogCapture log;
      c.call();
      // With debug on, exactly one line is expected. It shows the argument formatting: an empty
      // optional as "(null)" and true as 1.
      if (debug) EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
      else EXPECT_TRUE(log.lines().empty()) << c.line;
    }
  }
  // A bare platform object carries tag 0 and a bare share object tag 1, the tags seen on the
  // registered plugins above.
  EXPECT_EQ(base.tag(), 0);
  EXPECT_FALSE(base.getPlatformKey());
  EXPECT_FALSE(base.getUser());
  EXPECT_FALSE(base.hasPlatformUserCenter());
  EXPECT_EQ(SPluginShare().tag(), 1);
}
