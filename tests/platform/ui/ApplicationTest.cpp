// The application: launch through a delegate made by class name, lifecycle events with their
// callbacks and notifications, URLs from and to other (emulated) apps, windows by level and
// order, the key window through the replaceable lookup, and the status bar.
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/core/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Device.h"
#include "platform/system/DeviceProfile.h"

namespace {

// A function-local static log shared by the delegates, which the runtime makes by class name and
// so cannot be handed a pointer, and by the notification observers; each SetUp clears it.
std::vector<std::string>& events() {
  static std::vector<std::string> e;
  return e;
}

// An application delegate as the host writes one: made by the runtime from its class name.
class TestAppDelegate : public ui::Responder, public ui::ApplicationDelegate {
 public:
  OBJC_CLASS(TestAppDelegate)
  bool applicationDidFinishLaunchingWithOptions(const ui::ApplicationRef&, const ns::Dictionary&) override {
    events().push_back("didFinishLaunching");
    // A full-screen window made key during launch, which the launch test then expects as the
    // application's key window.
    window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(std::make_shared<ui::ViewController>());
    window->makeKeyAndVisible();
    return true;
  }
  void applicationWillResignActive(const ui::ApplicationRef&) override { events().push_back("willResignActive"); }
  void applicationDidEnterBackground(const ui::ApplicationRef&) override { events().push_back("didEnterBackground"); }
  void applicationWillEnterForeground(const ui::ApplicationRef&) override { events().push_back("willEnterForeground"); }
  void applicationDidBecomeActive(const ui::ApplicationRef&) override { events().push_back("didBecomeActive"); }
  void applicationWillTerminate(const ui::ApplicationRef&) override { events().push_back("willTerminate"); }
  void applicationDidReceiveMemoryWarning(const ui::ApplicationRef&) override { events().push_back("memoryWarning"); }
  // Logs the URL with its source application, or (null) when there is none, and claims the URL.
  std::optional<bool> applicationOpenURLSourceApplicationAnnotation(const ui::ApplicationRef&, const ns::URLRef& url,
                                                                    const std::optional<std::string>& source,
                                                                    const ns::Value&) override {
    events().push_back("openURL " + url->absoluteString() + " from " + source.value_or("(null)"));
    return true;
  }
  // Answering landscape overrides the Info.plist or portrait fallback, as the launch test checks.
  std::optional<ui::InterfaceOrientationMask> applicationSupportedInterfaceOrientationsForWindow(
      const ui::ApplicationRef&, const ui::WindowRef&) override {
    return ui::InterfaceOrientationMaskLandscape;
  }
  // Held by the delegate so the window outlives the launch; a window nobody holds drops out of the
  // application's list.
  ui::WindowRef window;
};
// Registers the class under its name, which is what launch looks up.
OBJC_REGISTER(TestAppDelegate, UIResponder) {}

// Answers only the oldest open-URL form.
class OldStyleDelegate : public ui::Responder, public ui::ApplicationDelegate {
 public:
  OBJC_CLASS(OldStyleDelegate)
  std::optional<bool> applicationHandleOpenURL(const ui::ApplicationRef&, const ns::URLRef& url) override {
    events().push_back("handleOpenURL " + url->absoluteString());
    return false;
  }
};
OBJC_REGISTER(OldStyleDelegate, UIResponder) {}

// Registered but not an ApplicationDelegate, so launch refuses it by type, not by a missing name.
class NotADelegate : public objc::Object {
 public:
  OBJC_CLASS(NotADelegate)
};
OBJC_REGISTER(NotADelegate, NSObject) {}

ns::URLRef url(const std::string& s) { return ns::URL::URLWithString(s); }

}  // namespace

class ApplicationTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    events().clear();
    // Observers for the seven lifecycle notifications log "note " plus the name, so each expected
    // list interleaves delegate calls with the notifications that follow them.
    for (const char* name : {ui::UIApplicationDidFinishLaunchingNotification, ui::UIApplicationWillResignActiveNotification,
                             ui::UIApplicationDidEnterBackgroundNotification, ui::UIApplicationWillEnterForegroundNotification,
                             ui::UIApplicationDidBecomeActiveNotification, ui::UIApplicationWillTerminateNotification,
                             ui::UIApplicationDidReceiveMemoryWarningNotification})
      tokens.push_back(ns::NotificationCenter::defaultCenter().addObserverForName(
          name, nullptr, nullptr, [](const ns::Notification& n) { events().push_back("note " + n.name); }));
  }
  void TearDown() override {
    // Each token is removed, so observers do not pile up across tests on the shared default
    // center.
    for (auto& t : tokens) ns::NotificationCenter::defaultCenter().removeObserver(t.get());
    UiTest::TearDown();
  }
  std::vector<std::shared_ptr<objc::Object>> tokens;
};

TEST_F(ApplicationTest, LaunchMakesTheDelegateByNameAndLifecycleEventsFollowInOrder) {
  auto app = ui::Application::sharedApplication();
  // Launch runs didFinishLaunching and then didBecomeActive, each followed by its notification.
  ASSERT_TRUE(app->launch("TestAppDelegate"));
  EXPECT_EQ(app->applicationState(), ui::ApplicationState::Active);
  auto delegate = std::dynamic_pointer_cast<TestAppDelegate>(app->delegate());
  ASSERT_TRUE(delegate);
  EXPECT_EQ(app->keyWindow(), delegate->window);
  EXPECT_EQ(events(), (std::vector<std::string>{"didFinishLaunching", "note UIApplicationDidFinishLaunchingNotification",
                                                "didBecomeActive", "note UIApplicationDidBecomeActiveNotification"}));
  events().clear();
  app->enterBackground();
  app->enterForeground();
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "willResignActive", "note UIApplicationWillResignActiveNotification", "didEnterBackground",
                          "note UIApplicationDidEnterBackgroundNotification", "willEnterForeground",
                          "note UIApplicationWillEnterForegroundNotification"}));
  // Entering the foreground stops at inactive; there is no didBecomeActive until becomeActive is
  // called.
  EXPECT_EQ(app->applicationState(), ui::ApplicationState::Inactive);
  events().clear();
  app->becomeActive();
  app->receiveMemoryWarning();
  app->terminate();
  EXPECT_EQ(events(), (std::vector<std::string>{"didBecomeActive", "note UIApplicationDidBecomeActiveNotification",
                                                "memoryWarning", "note UIApplicationDidReceiveMemoryWarningNotification",
                                                "willTerminate", "note UIApplicationWillTerminateNotification"}));
  EXPECT_EQ(app->supportedInterfaceOrientationsForWindow(delegate->window), ui::InterfaceOrientationMaskLandscape);
}

TEST_F(ApplicationTest, LaunchRefusesUnknownOrWrongDelegateClasses) {
  ns::LogCapture log;
  EXPECT_FALSE(ui::Application::sharedApplication()->launch("NoSuchDelegate"));
  EXPECT_TRUE(log.contains("No class named NoSuchDelegate is loaded"));
  EXPECT_FALSE(ui::Application::sharedApplication()->launch("NotADelegate"));
  EXPECT_TRUE(log.contains("is not an application delegate"));
}

TEST_F(ApplicationTest, URLsFromOtherAppsUseTheNewestFormTheDelegateHasAndComeToTheFront) {
  auto app = ui::Application::sharedApplication();
  ASSERT_TRUE(app->launch("TestAppDelegate"));
  app->enterBackground();
  events().clear();
  // A URL arriving in the background first brings the app forward, then goes to the delegate's
  // newest handler, then activates the app.
  EXPECT_TRUE(app->receiveOpenURL(url("ZenqorAPayScheme123://safepay/?result=ok"), std::string("com.wallet")));
  EXPECT_EQ(events(), (std::vector<std::string>{"willEnterForeground", "note UIApplicationWillEnterForegroundNotification",
                                                "openURL ZenqorAPayScheme123://safepay/?result=ok from com.wallet",
                                                "didBecomeActive", "note UIApplicationDidBecomeActiveNotification"}));

  // resetForTesting drops the shared application so the next launch can take another delegate.
  ui::Application::resetForTesting();
  auto old = ui::Application::sharedApplication();
  ASSERT_TRUE(old->launch("OldStyleDelegate"));
  events().clear();
  // The old delegate answers only handleOpenURL, so it gets the URL with no source and its false
  // is returned; no lifecycle events appear because the app never left the foreground.
  EXPECT_FALSE(old->receiveOpenURL(url("x://y")));
  EXPECT_EQ(events(), (std::vector<std::string>{"handleOpenURL x://y"}));
  // Without an answer from the delegate the orientations come from Info.plist, else portrait.
  EXPECT_EQ(old->supportedInterfaceOrientationsForWindow(nullptr), ui::InterfaceOrientationMaskPortrait);
}

TEST_F(ApplicationTest, OpeningURLsGoesToTheEmulatedApps) {
  auto app = ui::Application::sharedApplication();
  // An empty delegate name is accepted by launch.
  ASSERT_TRUE(app->launch(""));
  // https URLs go to the emulated browser; a custom scheme no emulated app has installed can be
  // neither checked nor opened.
  EXPECT_TRUE(app->canOpenURL(url("https://pay.example/h5")));
  EXPECT_FALSE(app->canOpenURL(url("kavoBox://open")));
  EXPECT_FALSE(app->openURL(url("kavoBox://open")));
  EXPECT_TRUE(app->openURL(url("https://pay.example/h5?order=1")));
  EXPECT_EQ(ui::EmulatedApps::shared().browser()->openedURLs(), (std::vector<std::string>{"https://pay.example/h5?order=1"}));

  auto wallet = ui::EmulatedApps::shared().install("Wallet", {"walletpay"});
  wallet->setSwitchesToFront(true);
  // Scheme matching ignores case: WALLETPAY matches the installed walletpay.
  EXPECT_TRUE(app->canOpenURL(url("WALLETPAY://pay?x=1")));
  EXPECT_TRUE(app->openURL(url("walletpay://pay?x=1")));
  EXPECT_EQ(wallet->lastOpenedURL(), "walletpay://pay?x=1");
  pump();  // the wallet comes to the front: we go to the background
  EXPECT_EQ(app->applicationState(), ui::ApplicationState::Background);
  ui::EmulatedApps::shared().returnToHost();
  // Returning to the host makes the app active again, and uninstalling the wallet takes its scheme
  // away.
  EXPECT_EQ(app->applicationState(), ui::ApplicationState::Active);
  ui::EmulatedApps::shared().uninstall(wallet);
  EXPECT_FALSE(app->canOpenURL(url("walletpay://pay")));
}

TEST_F(ApplicationTest, OwnURLSchemesComeBackAsOpenURLRequests) {
  testing::AppHarness::Options options;
  // Info.plist declares the app's own scheme, so opening it routes back to this app's delegate.
  options.info = ns::Dictionary{{"CFBundleURLTypes", ns::Array{ns::Dictionary{{"CFBundleURLSchemes", ns::Array{"ZenqorAPayScheme9"}}}}}};
  harness = std::make_unique<testing::AppHarness>(options);
  ui::Application::resetForTesting();
  auto app = ui::Application::sharedApplication();
  ASSERT_TRUE(app->launch("TestAppDelegate"));
  events().clear();
  // The lowercase spelling still matches the declared scheme.
  EXPECT_TRUE(app->canOpenURL(url("zenqorapayscheme9://safepay")));
  EXPECT_TRUE(app->openURL(url("ZenqorAPayScheme9://safepay?r=1")));
  EXPECT_TRUE(events().empty());  // not while opening: on the next turn
  pump();
  ASSERT_EQ(events().size(), 1u);
  // rfind at position 0 is a prefix test, so only the URL is checked and not the source part after
  // it.
  EXPECT_EQ(events()[0].rfind("openURL ZenqorAPayScheme9://safepay?r=1", 0), 0u);
}

TEST_F(ApplicationTest, WindowsAreListedByLevelThenByTheOrderTheyWereShown) {
  auto app = ui::Application::sharedApplication();
  auto screen = ui::Screen::mainScreen()->bounds();
  auto game = std::make_shared<ui::Window>(screen);
  auto overlay = std::make_shared<ui::Window>(screen);
  auto alert = std::make_shared<ui::Window>(screen);
  alert->setWindowLevel(ui::WindowLevelAlert);
  alert->setHidden(false);
  game->makeKeyAndVisible();
  overlay->setHidden(false);
  // Ordered by level, then by when shown: game was made key after the alert was shown but comes
  // first because its level is lower.
  auto list = app->windows();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], game);
  EXPECT_EQ(list[1], overlay);
  EXPECT_EQ(list[2], alert);
  // Shown again, a window goes to the front of its level.
  game->setHidden(true);
  // Hiding and showing game again puts it after overlay at the normal level, still before the
  // alert.
  game->setHidden(false);
  list = app->windows();
  EXPECT_EQ(list[1], game);
  // A window nobody holds is gone.
  list.clear();
  overlay.reset();
  EXPECT_EQ(app->windows().size(), 2u);
}

TEST_F(ApplicationTest, KeyWindowGoesThroughTheReplaceableLookup) {
  auto app = ui::Application::sharedApplication();
  auto screen = ui::Screen::mainScreen()->bounds();
  auto game = std::make_shared<ui::Window>(screen);
  game->makeKeyAndVisible();
  auto small = std::make_shared<ui::Window>(cg::Rect(0, 100, 50, 50));
  small->makeKeyAndVisible();
  EXPECT_TRUE(small->isKeyWindow());
  EXPECT_EQ(app->keyWindow(), small);
  // Replaced for the whole process: the topmost visible full-screen window.
  auto original = ui::Application::keyWindowLookup().exchange([](ui::Application& a) -> ui::WindowRef {
    auto list = a.windows();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (!(*it)->isHidden() && (*it)->bounds() == ui::Screen::mainScreen()->bounds()) return *it;
    return a.platformKeyWindow();
  });
  EXPECT_EQ(app->keyWindow(), game);
  ui::Application::keyWindowLookup().exchange(original);
  EXPECT_EQ(app->keyWindow(), small);
  // Hiding the key window hands key status to the frontmost shown one.
  small->setHidden(true);
  EXPECT_TRUE(game->isKeyWindow());
}

// Notched screens keep the housing and home-indicator edges in each orientation; others none.
TEST_F(ApplicationTest, SafeAreaInsetsFollowTheScreen) {
  struct Case {
    double width, height;
    ui::EdgeInsets insets;
  };
  // Portrait notched screens (375x812, 414x896) expect 44 on top and 34 at the bottom; landscape
  // 812x375 expects 44 on each side and 21 at the bottom; both 667-point screens expect none.
  const Case cases[] = {
      {375, 812, {44, 0, 34, 0}}, {812, 375, {0, 44, 21, 44}}, {414, 896, {44, 0, 34, 0}},
      {375, 667, {0, 0, 0, 0}},   {667, 375, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // Starting from the pinned profile, only the screen size changes between cases.
    auto profile = sys::DeviceProfile::pinned();
    profile.screenWidth = c.width;
    profile.screenHeight = c.height;
    sys::DeviceProfile::setCurrent(profile);
    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    ui::EdgeInsets insets = window->safeAreaInsets();
    EXPECT_EQ(std::vector<double>({insets.top, insets.left, insets.bottom, insets.right}),
              std::vector<double>({c.insets.top, c.insets.left, c.insets.bottom, c.insets.right}))
        << c.width << "x" << c.height;
  }
  sys::DeviceProfile::setCurrent(sys::DeviceProfile::pinned());
}

TEST_F(ApplicationTest, StatusBarFollowsTheDeviceAndTheTopController) {
  auto app = ui::Application::sharedApplication();
  EXPECT_EQ(app->statusBarFrame(), cg::Rect(0, 0, 375, 44));  // the pinned notched phone
  auto profile = sys::DeviceProfile::pinned();
  profile.screenHeight = 667;
  sys::DeviceProfile::setCurrent(profile);
  // At 667 points tall there is no notch, and the bar is 20 high.
  EXPECT_EQ(app->statusBarFrame(), cg::Rect(0, 0, 375, 20));

  class Hiding : public ui::ViewController {
   public:
    bool prefersStatusBarHidden() const override { return true; }
  };
  auto w = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
  w->setRootViewController(std::make_shared<Hiding>());
  w->makeKeyAndVisible();
  // A root controller preferring a hidden bar hides it, and a hidden bar has an empty frame.
  EXPECT_TRUE(app->isStatusBarHidden());
  EXPECT_EQ(app->statusBarFrame(), cg::Rect());

  std::vector<long> orientations;
  auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
      ui::UIApplicationDidChangeStatusBarOrientationNotification, nullptr, nullptr,
      [&](const ns::Notification& n) { orientations.push_back(n.userInfo.objectForKey(ui::UIApplicationStatusBarOrientationUserInfoKey).number()->intValue()); });
  // The device posts its turn before the interface follows.
  auto deviceToken = ns::NotificationCenter::defaultCenter().addObserverForName(
      sys::UIDeviceOrientationDidChangeNotification, nullptr, nullptr, [&](const ns::Notification& n) {
        EXPECT_EQ(n.object, sys::Device::currentDevice());
        orientations.push_back(-1);
      });
  // The device observer logs -1 before the status-bar observer logs the value from its user info,
  // so the pair shows the order of the two posts.
  app->setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(app->statusBarOrientation(), ui::InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(orientations, (std::vector<long>{-1, 1}));  // the user info names the old orientation
  app->setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);  // no turn, no news
  EXPECT_EQ(orientations.size(), 2u);
  ns::NotificationCenter::defaultCenter().removeObserver(token.get());
  ns::NotificationCenter::defaultCenter().removeObserver(deviceToken.get());
  sys::DeviceProfile::setCurrent(sys::DeviceProfile::pinned());
}
