/*
 * Tests for the SDK's module layer, run against the `SdkTest` fixture and the test plugins that
 * `loadTestPlugins` installs. `QNSDKPlatform` queues each reported result until a callback is set.
 * It then hands the queue over in report order, and results reported from other threads reach the
 * callback only when the main run loop is pumped. `SModuleManager` holds the platform and share
 * singletons by plugin tag. The `QNSDK` facade applies its HUD defaults when it is built, refuses
 * empty init parameters, and otherwise stores the app info, starts the request queue's
 * reachability and initialises the plugins.
 */
#include <gtest/gtest.h>

#include <thread>

#include "SdkTestSupport.h"
#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "sdk/QNSDKPlatform.h"
#include "sdk/QNSDKShare.h"
#include "sdk/SModuleManager.h"
#include "sdk/SRequestCacheManager.h"

using namespace sdktest;

namespace {

using Event = std::pair<std::int64_t, std::string>;

// The fixture's `events` gathers every delivered (action, text) pair in arrival order; `recorder`
// captures `this`, so a module must not call it after the test ends.
class ModulesTest : public SdkTest {
 protected:
  SDKCallback recorder() {
    return [this](std::int64_t action, const std::optional<ns::Dictionary>& result) {
      // An absent result is written as "(none)", so it stays apart from an empty dictionary, which
      // still has a description.
      events.emplace_back(action, result ? ns::Value(*result).description() : "(none)");
    };
  }
  // Renders a dictionary exactly as `recorder` does, so expected and recorded texts compare as
  // plain strings.
  static std::string text(const ns::Dictionary& d) { return ns::Value(d).description(); }
  std::vector<Event> events;
};

}  // namespace

TEST_F(ModulesTest, ResultsBeforeTheCallbackWaitAndArriveInOrder) {
  auto module = QNSDKPlatform::getInstance();
  ns::Dictionary first{{"code", "30"}};
  module->callbackWithAction(1, first);
  // The queue holds its own copy: the event checked below still shows "30", not the later value.
  first.setObject("changed later", "code");  // the queue keeps what was reported
  module->callbackWithAction(0, std::nullopt);
  EXPECT_EQ(module->callBackCaches().size(), 2u);

  // A null callback neither flushes nor drops anything; both results are still queued.
  module->setCallback(nullptr);  // an absent callback delivers nothing and keeps the queue
  EXPECT_EQ(module->callBackCaches().size(), 2u);

  // Setting a real callback delivers the whole queue at once, oldest first, and then empties it.
  module->setCallback(recorder());
  EXPECT_EQ(events, (std::vector<Event>{{1, text({{"code", "30"}})}, {0, "(none)"}}));
  EXPECT_TRUE(module->callBackCaches().empty());
  // With a callback present a new result is delivered straight away, so the count grows to 3 with
  // no pumping.
  module->callbackWithAction(2, ns::Dictionary{{"userId", "u"}});
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(events.back().first, 2);
}

// Action 9 is reported while action 1 is being delivered; the expected order 1, 3, 9 shows it
// joins the queue behind 3 rather than being delivered in the middle of the flush.
TEST_F(ModulesTest, AResultReportedDuringDeliveryWaitsBehindOlderOnes) {
  auto module = QNSDKPlatform::getInstance();
  module->callbackWithAction(1, std::nullopt);
  module->callbackWithAction(3, std::nullopt);
  bool reported = false;
  module->setCallback([&](std::int64_t action, const std::optional<ns::Dictionary>&) {
    events.emplace_back(action, "");
    // The flag limits this to one re-entrant report; without it each delivery would report again
    // and never end.
    if (!reported) {
      reported = true;
      module->callbackWithAction(9, std::nullopt);
    }
  });
  std::vector<std::int64_t> order;
  for (auto& e : events) order.push_back(e.first);
  EXPECT_EQ(order, (std::vector<std::int64_t>{1, 3, 9}));
}

TEST_F(ModulesTest, ModulesRegisterByTagOnce) {
  auto platform = QNSDKPlatform::getInstance();
  auto share = QNSDKShare::getInstance();
  auto manager = SModuleManager::getInstance();
  EXPECT_EQ(manager->getModule(0), platform);
  EXPECT_EQ(manager->getModule(1), share);
  // A second module with tag 0 is ignored: the first one registered keeps the tag and the count
  // stays at 2.
  manager->addModule(std::make_shared<SModule>(0));
  EXPECT_EQ(manager->getModule(0), platform);
  EXPECT_EQ(manager->modules().size(), 2u);
  EXPECT_FALSE(manager->getModule(7));
  EXPECT_EQ(platform->getPluginTag(), 0);
  EXPECT_EQ(share->getPluginTag(), 1);
  // The base module reports tag 0 whatever number it was built with.
  EXPECT_EQ(SModule(5).getPluginTag(), 0);
}

TEST_F(ModulesTest, TheFacadeBringsUpModulesPluginsAndHUDDefaults) {
  // These defaults are set before the facade is built; the checks below expect them to be replaced
  // by Dark and Clear.
  SPWProgressHUD::setDefaultStyle(SPWHUDStyleLight);
  SPWProgressHUD::setDefaultMaskType(SPWHUDMaskTypeNone);
  auto sdk = QNSDK::getInstance();
  EXPECT_EQ(SModuleManager::getInstance()->modules().size(), 2u);
  EXPECT_EQ(SPWProgressHUD::sharedView()->defaultStyle(), SPWHUDStyleDark);
  EXPECT_EQ(SPWProgressHUD::sharedView()->defaultMaskType(), SPWHUDMaskTypeClear);
  EXPECT_EQ(sdk->getSDKVersion(), "2.5");
  EXPECT_EQ(QNSDK::getInstance(), sdk);
  // The debug flag is held by `SDataCenter`, not by the facade.
  sdk->setDebug(true);
  EXPECT_TRUE(SDataCenter::getInstance()->debugEnabled());
}

TEST_F(ModulesTest, EmptyInitParametersRaiseAndInitialiseNothing) {
  auto sdk = QNSDK::getInstance();
  auto plugin = loadTestPlugins();
  // Both a missing dictionary and an empty one must throw the same "init" exception.
  for (const auto& params : {std::optional<ns::Dictionary>(), std::optional<ns::Dictionary>(ns::Dictionary())}) {
    try {
      sdk->initWithParams(params);
      ADD_FAILURE() << "no exception";
    } catch (const objc::Exception& e) {
      EXPECT_EQ(e.name(), "init");
      EXPECT_EQ(e.reason(), "初始化参数为空");
    }
  }
  // After both refusals nothing has been stored, no plugin was called and reachability was never
  // started.
  EXPECT_FALSE(SDataCenter::getInstance()->appInfo());
  EXPECT_TRUE(plugin->calls.empty());
  EXPECT_FALSE(SRequestCacheManager::getInstance()->internetReachability());
}

TEST_F(ModulesTest, InitWithParamsSetsUpTheQueueStoresTheAppAndInitialisesPlugins) {
  auto sdk = QNSDK::getInstance();
  auto plugin = loadTestPlugins();
  sdk->initWithParams(ns::Dictionary{{"name", "Demo"}, {"shortName", "demo"}, {"direction", "1"}});
  auto appInfo = SDataCenter::getInstance()->appInfo();
  ASSERT_TRUE(appInfo);
  EXPECT_EQ(appInfo->shortName().value_or(""), "demo");
  // The text "1" for direction is read as the number 1.
  EXPECT_EQ(appInfo->direction(), 1u);
  // The plugin is initialised exactly once by a successful init.
  EXPECT_EQ(plugin->calls, std::vector<std::string>{"initialize"});
  auto queue = SRequestCacheManager::getInstance();
  EXPECT_TRUE(queue->hostReachability());
  EXPECT_TRUE(queue->internetReachability());
}

TEST_F(ModulesTest, PlatformModuleForwardsToItsPlugin) {
  auto module = QNSDKPlatform::getInstance();
  // With no plugin loaded, forwarding throws an exception named "getPlugin"; the share module
  // throws as well.
  try {
    module->doLogin();
    ADD_FAILURE() << "no exception";
  } catch (const objc::Exception& e) {
    EXPECT_EQ(e.name(), "getPlugin");
    EXPECT_FALSE(e.reason().empty());
  }
  EXPECT_THROW(QNSDKShare::getInstance()->doShareWithContents(std::nullopt), objc::Exception);

  auto plugin = loadTestPlugins();
  module->doLogin();
  module->doPay(ns::Dictionary{{"productPrice", "6"}});
  module->onRoleLevelUpgrade(12);
  // Each forwarded call is recorded with its argument: the pay dictionary's description, or the
  // level as text.
  EXPECT_EQ(plugin->calls, (std::vector<std::string>{"doLogin", "doPay:" + text({{"productPrice", "6"}}),
                                                     "onRoleLevelUpgrade:12"}));
  EXPECT_FALSE(module->isLogined());
  plugin->user = ns::Dictionary{{"userId", "u1"}};
  // `isLogined` reads the plugin's user each time it is called, so setting `user` directly changes
  // the answer.
  EXPECT_TRUE(module->isLogined());
  EXPECT_EQ(module->getUser()->objectForKey("userId").str(), "u1");
  // Only checks that the two answers agree, not their value.
  EXPECT_EQ(module->hasPlatformUserEnter(), module->hasPlatformUserCenter());
  QNSDKShare::getInstance()->doShareWithContents(ns::Dictionary{{"text", "hi"}});  // the base only logs
}

TEST_F(ModulesTest, PluginOperationsByName) {
  auto module = QNSDKPlatform::getInstance();
  // Supported names are looked up on the loaded plugin, so the answer is false until one is
  // installed.
  EXPECT_FALSE(module->isFunctionSupported("doLogin"));  // no plugin yet
  auto plugin = loadTestPlugins();
  EXPECT_TRUE(module->isFunctionSupported("doLogin"));
  // A trailing colon marks an operation that takes one argument.
  EXPECT_TRUE(module->isFunctionSupported("testOnlyOperation:"));
  EXPECT_FALSE(module->isFunctionSupported("doFly"));
  EXPECT_FALSE(module->isFunctionSupported(std::nullopt));
  EXPECT_TRUE(QNSDKShare::getInstance()->isFunctionSupported("doShareWithContents:"));
  // Support is answered per module: the share module does not report the platform-only test
  // operation.
  EXPECT_FALSE(QNSDKShare::getInstance()->isFunctionSupported("testOnlyOperation:"));

  module->callFunction("doLogin");
  module->callFunction("testOnlyOperation:", "payload");
  module->callFunction("onRoleLevelUpgrade:", "7");
  // An unknown name and a null name are ignored without throwing; neither adds a call.
  module->callFunction("doFly", "ignored");
  module->callFunction(std::nullopt);
  EXPECT_EQ(plugin->calls,
            (std::vector<std::string>{"doLogin", "testOnlyOperation:payload", "onRoleLevelUpgrade:7"}));
}

TEST_F(ModulesTest, ResultsReportedOffTheMainThreadArriveOnIt) {
  auto module = QNSDKPlatform::getInstance();
  std::vector<bool> onMain;
  module->setCallback([&](std::int64_t action, const std::optional<ns::Dictionary>&) {
    onMain.push_back(ns::RunLoop::isMainThread());
    events.emplace_back(action, "");
  });
  // Both results are reported and the thread is joined before anything is pumped.
  std::thread([&] {
    module->callbackWithAction(8, ns::Dictionary{{"result", "2"}});
    module->callbackWithAction(9, std::nullopt);
  }).join();
  // Nothing arrives during the join: results from another thread wait to be posted to the main run
  // loop.
  EXPECT_TRUE(events.empty());
  app->pump();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, 8);
  EXPECT_EQ(events[1].first, 9);
  // Both deliveries ran on the main thread and kept their report order.
  EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}
