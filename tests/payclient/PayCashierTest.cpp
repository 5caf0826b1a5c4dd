// The H5 cashier over real pages from an HTTPS loopback server: the marked user agent, bridge
// exits, the quit address, failed loads, the host list, the result the route makes of a
// closing cashier, the bar buttons' pictures, turns of the screen, a back tap while the page
// still moves, and native calls whose data is read within a value budget.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PayClientTestSupport.h"
#include "PayRoadTestSupport.h"
#include "payclient/cashier/APayH5WapViewToolbar.h"
#include "payclient/cashier/MQPWebProgress.h"
#include "payclient/cashier/MQPWebService.h"
#include "payclient/cashier/MQPWebVC.h"
#include "payclient/gateway/APayProcessor.h"
#include "payclient/road/APayRoute.h"
#include "payclient/track/MQPTrackModel.h"
#include "payclient/views/MMPTools.h"
#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/graphics/Color.h"
#include "platform/system/DeviceProfile.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageNamed.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "support/platform/BuildPaths.h"
#include "support/platform/LoopbackServer.h"

#include "platform/ui/NavigationController.h"
#include "platform/web/WebView.h"

using paytest::PayRoadTest;
using paytest::Results;

namespace {

// The same value serves as the onExit query value and as the exit call's result argument, so both
// ways out must give the same result dictionary.
constexpr const char* kExitOk = "eyJuYW1lIjoibG9jOnNldFJlc3VsdCgnb2snLCc5MDAwJywncjEnKSJ9";  // loc:setResult('ok','9000','r1')

// The page's only behaviour is its script running on load; with an empty script the page loads and
// stays open.
std::string page(const std::string& script) {
  return "<html><head><title>Cashier</title></head><body><script>" + script + "</script></body></html>";
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, since the
// stream has nothing to copy and no exception is thrown by default.
std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Loads every file of the real bundle into the test app, runs an HTTPS loopback site for the
// cashier pages, and makes each test end with the cashier closed before the site stops.
class PayCashierTest : public PayRoadTest {
 protected:
  void SetUp() override {
    PayRoadTest::SetUp();
    // The shipped bundle: the bridge script and the drawn pictures.
    for (const auto& entry : std::filesystem::directory_iterator(GAMEHOST_APAYSDK_BUNDLE)) {
      std::string name = entry.path().filename().string();
      // Each file is registered under the APaySDK.bundle/ prefix, so code that looks up
      // bundle-relative names finds it there; other bundle names, such as Missing.bundle below,
      // have no files.
      app.addBundleFile("APaySDK.bundle/" + name, paytest::bytes(fileText(entry.path().string())));
    }
    // A fatal failure in SetUp skips the test body, so no test runs without a listening site.
    ASSERT_TRUE(site.start());
    defaults()->setObject("pay", "ap_type");
  }
  void TearDown() override {
    // The cashier is closed first, while the site and the route still exist; closeCashier returns
    // at once when nothing is open.
    closeCashier();
    site.stop();
    PayRoadTest::TearDown();
  }
  // Read from the route on each call, so a test always works with the route's current web service.
  std::shared_ptr<MQPWebService> service() { return sdk->route()->webService(); }
  // The open cashier's page once its load has finished and the bridge is in.
  std::shared_ptr<MQPWebVC> loadedPage() {
    std::shared_ptr<MQPWebVC> vc;
    // The page is read again on each poll because the current page can change while loading; the
    // bridge check runs script in the page and compares the typeof text.
    bool loaded = app.pumpUntil([&] {
      vc = service()->currentWebVC();
      return vc && vc->webView() && !vc->webView()->isLoading() &&
             vc->webView()->stringByEvaluatingJavaScriptFromString("typeof APayJSBridge") == "object";
    }, 20);
    // Null on timeout, which is why callers ASSERT on the returned page.
    return loaded ? vc : nullptr;
  }
  void serve(const std::string& path, const std::string& html) {
    site.on("GET", path, testing::LoopbackServer::text(html, "text/html; charset=utf-8"));
  }
  // Opens the cashier as a gateway "wappay" answer does.
  void openCashier(Results& results, const std::string& url, const ns::Value& params = ns::Value()) {
    // Builds the dictionary a gateway wappay command yields; the params key is added only when a
    // value is given, so by default the cashier sees none at all.
    ns::Dictionary config{{"command", "wappay"}, {"url", url}};
    if (!params.isNil()) config.setObject(params, "params");
    sdk->handleRouteConfig(config, results.block());
  }
  bool waitClosed(Results& results) {
    // Stops at the first sign of closing: a result, the navigation controller gone, or the service
    // marked as closing.
    bool done = app.pumpUntil(
        [&] { return !results.received.empty() || !service()->naviVC() || service()->isClosing(); }, 20);
    // Advancing the clock 0.3 lets work that the close puts on the clock run before the result is
    // awaited.
    app.advance(0.3);
    // Passing the first wait is not enough: a result must also arrive within a further limit of 5.
    return done && app.pumpUntil([&] { return !results.received.empty(); }, 5);
  }
  void closeCashier() {
    // Makes the call harmless after a test has already closed the cashier.
    if (!service()->naviVC()) return;
    // No parameters: the route then builds the result from the stored ap_endcode, or 6001 when
    // that is empty, as the closing-parameters test traces.
    service()->closeWithResult(std::nullopt);
    app.advance(0.3);
  }

  // Serves over HTTPS; the failed-load test starts a second server of the same scheme only to
  // obtain an address that no longer answers.
  testing::LoopbackServer site{testing::LoopbackServer::Scheme::HTTPS};
};

// A device with another screen for the rest of a test; the pinned one comes back after it.
struct ScreenProfile {
  // The current profile is copied and only the three screen fields are changed, so the system
  // version and other fields stay as pinned.
  ScreenProfile(double width, double height, double scale) {
    sys::DeviceProfile profile = *sys::DeviceProfile::current();
    profile.screenWidth = width;
    profile.screenHeight = height;
    profile.screenScale = scale;
    sys::DeviceProfile::setCurrent(profile);
    ui::purgeNamedImages();  // pictures are kept by name at the scale they were first found for
  }
  ~ScreenProfile() {
    sys::DeviceProfile::setCurrent(kept);
    ui::purgeNamedImages();
  }
  // A default member initializer runs before the constructor body, so this holds the profile from
  // before the change that the destructor restores.
  sys::DeviceProfile kept = *sys::DeviceProfile::current();
};

// What a bar button shows: the content view inside the button, its picture and its text.
struct BarButtonContent {
  ui::ViewRef content;
  std::shared_ptr<ui::ImageView> picture;
  std::shared_ptr<ui::Label> text;
};

// Takes the button's last subview that is not its title label as the content; a non-button, or a
// button with no such subview, gives all three members null. Picture and text are looked up only
// inside that content.
BarButtonContent contentOf(const ui::ViewRef& buttonView) {
  BarButtonContent c;
  auto button = std::dynamic_pointer_cast<ui::Button>(buttonView);
  if (!button) return c;
  auto title = button->titleLabel();
  for (const auto& sub : button->subviews())
    if (sub != title) c.content = sub;
  if (!c.content) return c;
  c.picture = automation::findView<ui::ImageView>(c.content);
  c.text = automation::findView<ui::Label>(c.content);
  return c;
}

}  // namespace

// The agent read before opening is the base that the marked agent extends and that closing must
// restore.
TEST_F(PayCashierTest, TheUserAgentIsMarkedWhileTheCashierIsOpen) {
  serve("/cashier", page(""));
  std::string original = ui::WebView::userAgent();
  Results results;
  openCashier(results, site.url("/cashier"));
  ASSERT_TRUE(app.pumpUntil([&] { return site.requestCount() >= 1; }, 20));
  // The mark follows the earlier agent after a single space.
  EXPECT_EQ(site.lastRequest().header("User-Agent"), original + " APaySDK(com.gamehost.shop/1.2.3/3.5.7)");
  closeCashier();
  EXPECT_EQ(ui::WebView::userAgent(), original);
  // Closing with no parameters still delivers exactly one result to the waiting holder.
  ASSERT_EQ(results.received.size(), 1u);
}

TEST_F(PayCashierTest, PagesEndTheCashierWithTheirResults) {
  // Read from the settings, so the case follows whatever quit address is configured.
  std::string quit = APayGatewaySettings::quitAddress();
  struct Case {
    std::string script;
    ns::Dictionary result;
  } cases[] = {
      {std::string("location.href='apayjsbridge://onExit?result=") + kExitOk + "';",
       ns::Dictionary{{"memo", "ok"}, {"result", "r1"}, {"resultStatus", "9000"}}},
      {"location.href='" + quit + "';",
       ns::Dictionary{{"memo", "session\xE8\xB6\x85\xE6\x97\xB6\xE6\x88\x96\xE8\x80\x85\xE7\x95\x8C\xE9\x9D\xA2\xE5\x8A\xA0"
                               "\xE8\xBD\xBD\xE5\xBC\x82\xE5\xB8\xB8\xEF\xBC\x8C\xE7\x94\xA8\xE6\x88\xB7\xE7\x82\xB9\xE5\x87\xBB\xE9\x80\x80\xE5\x87\xBA"},
                      {"result", ""},
                      {"resultStatus", "6001"}}},
      // bad bridge data closes with nothing
      {"location.href='apayjsbridge://onExit?result=%21%21not-base64';",
       ns::Dictionary{{"memo", ""}, {"result", ""}, {"resultStatus", "6001"}}},
      {"location.href='sdklite://h5quit?resultStatus=9000&memo=m';",
       ns::Dictionary{{"memo", "m"}, {"result", ""}, {"resultStatus", "9000"}}},
      {"APayJSBridge.call('exit', {result: '" + std::string(kExitOk) + "'});",
       ns::Dictionary{{"memo", "ok"}, {"result", "r1"}, {"resultStatus", "9000"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh path per case ties each served script to its own case.
    std::string path = "/cashier" + std::to_string(n++);
    // The bridge call runs once the page has the bridge (after the first load).
    bool needsBridge = c.script.rfind("APayJSBridge", 0) == 0;
    // Bridge cases serve an empty page and run their script from outside once the bridge exists;
    // the others navigate from the page's own script as it loads.
    serve(path, page(needsBridge ? "" : c.script));
    Results results;
    openCashier(results, site.url(path));
    if (needsBridge) {
      ASSERT_TRUE(app.pumpUntil([&] {
        auto vc = service()->currentWebVC();
        return vc && vc->webView() && vc->webView()->stringByEvaluatingJavaScriptFromString("typeof APayJSBridge") == "object";
      }, 20));
      service()->currentWebVC()->webView()->stringByEvaluatingJavaScriptFromString(c.script);
    }
    ASSERT_TRUE(waitClosed(results)) << c.script;
    EXPECT_TRUE(results.last().isEqual(c.result)) << c.script << " -> " << ns::Value(results.last()).description();
    EXPECT_FALSE(service()->naviVC());
    // Lets the finished close run its remaining work before the next case opens a cashier.
    settle();
  }
}

TEST_F(PayCashierTest, AFailedLoadOutsideTheReturnPrefixEndsWith6002) {
  // Started only to obtain a real HTTPS address and then stopped, so loading that address fails to
  // connect.
  testing::LoopbackServer closed{testing::LoopbackServer::Scheme::HTTPS};
  ASSERT_TRUE(closed.start());
  std::string gone = closed.url("/gone");
  closed.stop();
  // The prefix goes in as the params value; the second case uses everything before /gone, the dead
  // address's own scheme, host and port, so the failing address lies inside the prefix.
  struct Case {
    std::string prefix;
    std::string status;
  } cases[] = {
      {"https://merchant.example/return", "6002"},
      // the return address itself: the cashier ends there, without a result and without 6002
      {gone.substr(0, gone.find("/gone")), "6001"},
  };
  for (const auto& c : cases) {
    Results results;
    openCashier(results, gone, c.prefix);
    // The wait ends either when loading stops or when the page is already gone, because a failed
    // load may close the cashier before this check.
    ASSERT_TRUE(app.pumpUntil([&] {
      auto vc = service()->currentWebVC();
      return !vc || !vc->webView()->isLoading();
    }, 20));
    // One more pump so work queued after the load ends has run before waitClosed polls.
    app.pump();
    ASSERT_TRUE(waitClosed(results)) << c.prefix;
    EXPECT_EQ(results.last("resultStatus"), c.status) << c.prefix;
    if (c.status == "6002") { EXPECT_EQ(results.last("memo"), "web\xE5\x8A\xA0\xE8\xBD\xBD\xE5\xA4\xB1\xE8\xB4\xA5"); }
    // Clears the params string the service kept from this case, so the next case starts with only
    // its own prefix.
    service()->setParamsStr(std::nullopt);
    settle();
  }
}

TEST_F(PayCashierTest, AnAddressOutsideTheHostListClosesTheCashierAndGoesNoFurther) {
  // A wallet answering apays is installed for the second half of the test.
  auto wallet = installWallet({"apays"});
  serve("/cashier", page(""));
  ns::Dictionary params{{"title", "Pay"}, {"ap_h5_options", ns::Dictionary{{"hosts", ns::Array{"allowed.example"}}}}};
  // Starts a tracked transaction, so the refusal has a log record to write its error track into.
  MQPTrackManager::shared()->transactionWillStart("partner=2088");
  Results results;
  openCashier(results, site.url("/cashier"), params);
  ASSERT_TRUE(waitClosed(results));
  EXPECT_EQ(results.last("resultStatus"), "6001");
  EXPECT_EQ(site.requestCount(), 0u) << "the page was not loaded";
  auto record = MQPTrackManager::shared()->currentLog();
  ASSERT_TRUE(record);
  EXPECT_NE(record->errorTrack().value_or("").find("webloaderr\xEF\xBC\x88unknowHost\xEF\xBC\x88" "127.0.0.1"), std::string::npos)
      << record->errorTrack().value_or("");

  // A wallet address from a host outside the list is not opened either.
  auto vc = MQPWebVC::make(service());
  service()->setWhiteHostList({"allowed.example"});
  // The check answers false for the wallet address in both halves; what differs is whether the
  // wallet is opened.
  EXPECT_FALSE(vc->webViewShouldStartLoadWithRequest(
      nullptr, ns::URLRequest::requestWithURL(ns::URL::URLWithString("apays://pay?x=1")), ui::WebViewNavigationType::Other));
  EXPECT_TRUE(wallet->openedURLs().empty());
  service()->setWhiteHostList({});
  EXPECT_FALSE(vc->webViewShouldStartLoadWithRequest(
      nullptr, ns::URLRequest::requestWithURL(ns::URL::URLWithString("APAYS://pay?x=1")), ui::WebViewNavigationType::Other));
  EXPECT_EQ(wallet->openedURLs().size(), 1u) << "with an empty list every host is allowed";
}

TEST_F(PayCashierTest, TheRouteTurnsClosingParametersIntoTheResult) {
  // Precedence traced by the cases: end_code in the parameters beats their resultStatus (9000 over
  // 6001) and result is percent-decoded (a%3Db to a=b); a resultStatus in the parameters beats the
  // stored code (6001 over 4000); with no status given the stored code is used (4000, 7000); with
  // neither, 6001.
  struct Case {
    std::optional<ns::Dictionary> params;
    std::string endcode;
    ns::Dictionary result;
  } cases[] = {
      {ns::Dictionary{{"end_code", "9000"}, {"resultStatus", "6001"}, {"result", "a%3Db"}, {"memo", "m"}}, "",
       ns::Dictionary{{"result", "a=b"}, {"resultStatus", "9000"}, {"memo", "m"}}},
      {ns::Dictionary{{"resultStatus", "6001"}}, "4000", ns::Dictionary{{"result", ""}, {"resultStatus", "6001"}, {"memo", ""}}},
      {ns::Dictionary(), "4000", ns::Dictionary{{"result", ""}, {"resultStatus", "4000"}, {"memo", ""}}},
      {std::nullopt, "7000", ns::Dictionary{{"memo", ""}, {"result", ""}, {"resultStatus", "7000"}}},
      {std::nullopt, "", ns::Dictionary{{"memo", ""}, {"result", ""}, {"resultStatus", "6001"}}},
  };
  serve("/cashier", page(""));
  for (const auto& c : cases) {
    Results results;
    openCashier(results, site.url("/cashier"));
    // Written in every case, the empty string included, so no case reads a previous case's code.
    defaults()->setObject(c.endcode, "ap_endcode");
    service()->closeWithResult(c.params);
    ASSERT_TRUE(waitClosed(results));
    EXPECT_TRUE(results.last().isEqual(c.result)) << ns::Value(results.last()).description();
    settle();
  }
}

TEST_F(PayCashierTest, RestoringAUserAgentThatBeginsWithTheMarkLeavesItEmpty) {
  // The registered value is only a fallback, but with nothing stored it is the agent that
  // changeSDKUA reads.
  defaults()->registerDefaults(ns::Dictionary{{"UserAgent", "APaySDK(x/1/3.5.7)"}});
  auto service = std::make_shared<MQPWebService>("APaySDK.bundle", "3.5.7");
  service->changeSDKUA();
  // An agent that already carries the mark is not marked a second time.
  EXPECT_EQ(service->userAgent(), "APaySDK(x/1/3.5.7)");
  service->resumeSDKUA();
  // Stripping the mark from an agent that is only the mark stores the empty string instead of
  // removing the key.
  EXPECT_EQ(defaults()->stringForKey("UserAgent"), std::optional<std::string>(""));

  defaults()->registerDefaults(ns::Dictionary{{"UserAgent", "Mozilla/5.0 APaySDK(x/1/3.5.7)"}});
  service->changeSDKUA();
  service->resumeSDKUA();
  // The mark and the space before it are removed, and the rest of the agent is kept.
  EXPECT_EQ(defaults()->stringForKey("UserAgent"), std::optional<std::string>("Mozilla/5.0"));
}

TEST_F(PayCashierTest, LongPageTextsGiveAResultOrNothing) {
  // 1 << 20 is 1,048,576 characters.
  std::string big(1 << 20, 'x');
  // A single argument of that length comes back whole as the url.
  EXPECT_TRUE(APayProcessor::processDataWithJson(
                  ns::Dictionary{{"form", ns::Dictionary{{"onload", ns::Dictionary{{"name", "loc:openweb('" + big + "')"}}}}}})
                  ["url"].str().size() == big.size());
  // A name made only of separators gives no command, so the result is nil.
  EXPECT_TRUE(APayProcessor::processDataWithJson(
                  ns::Dictionary{{"form", ns::Dictionary{{"onload", ns::Dictionary{{"name", std::string(1 << 20, ';')}}}}}})
                  .isNil());
  // A megabyte that is not bridge data gives no exit result.
  EXPECT_FALSE(MQPWebVC::exitResult(big));
  // The returned dictionary is dereferenced here; a query made only of separators gives no
  // entries.
  EXPECT_FALSE(MQPWebVC::dictionaryFromString(std::string(1 << 20, '&'))->count());
}

TEST_F(PayCashierTest, InH5ModeTheToolbarShowsWhileAPageLoadsAndItsCloseButtonEndsTheCashier) {
  serve("/cashier", page(""));
  Results results;
  openCashier(results, site.url("/cashier"));
  // With no payment-area params the navigation bar stays hidden, which the test takes as H5 mode.
  ASSERT_TRUE(service()->naviVC()->isNavigationBarHidden()) << "no payment area: H5 mode";
  auto vc = service()->currentWebVC();
  ASSERT_TRUE(app.pumpUntil([&] { return vc->toolbar() != nullptr; }, 20));
  EXPECT_FALSE(vc->toolbar()->isHidden());
  ASSERT_TRUE(vc->progress());
  // Progress above zero before the load ends shows that the bar follows the load as it runs.
  EXPECT_GT(vc->progress()->progress(), 0.f);
  ASSERT_TRUE(app.pumpUntil([&] { return vc->toolbar()->isHidden(); }, 20)) << "hidden after the load";
  EXPECT_EQ(vc->progress()->progress(), 1.f);
  // The simulated tap on the close button ends the cashier with 6001, the status of a close
  // without parameters.
  vc->toolbar()->shutDownButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  ASSERT_TRUE(waitClosed(results));
  EXPECT_EQ(results.last("resultStatus"), "6001");
}

TEST_F(PayCashierTest, TheServiceShowsAndHidesTheCurrentPagesToolbarAndButtons) {
  // Nothing is open yet: there is no page to change, and the calls open nothing.
  auto windowsBefore = ui::Application::sharedApplication()->windows();
  // With nothing open these calls have no page to change, and the checks below show that no
  // controller, page or window appears.
  service()->setToolbarHidden(false);
  service()->setBackButtonHidden(true);
  service()->setRefreshButtonHidden(true);
  app.pump();
  EXPECT_FALSE(service()->naviVC());
  EXPECT_FALSE(service()->currentWebVC());
  EXPECT_EQ(ui::Application::sharedApplication()->windows(), windowsBefore);

  serve("/cashier", page(""));
  Results results;
  openCashier(results, site.url("/cashier"));
  auto vc = loadedPage();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(vc->toolbar() && vc->backButton() && vc->refreshButton());
  // Each entry pairs a service setter, taken as a member pointer, with the view on the current
  // page that it hides or shows.
  struct Toggle {
    const char* name;
    void (MQPWebService::*set)(bool);
    ui::ViewRef view;
  } toggles[] = {
      {"toolbar", &MQPWebService::setToolbarHidden, vc->toolbar()},
      {"back button", &MQPWebService::setBackButtonHidden, vc->backButton()},
      {"refresh button", &MQPWebService::setRefreshButtonHidden, vc->refreshButton()},
  };
  auto svc = service();
  for (const auto& t : toggles) {
    SCOPED_TRACE(t.name);
    ((*svc).*t.set)(true);
    // Each view is hidden and then shown again, so the page is back as it was before the next
    // toggle.
    EXPECT_TRUE(t.view->isHidden());
    ((*svc).*t.set)(false);
    EXPECT_FALSE(t.view->isHidden());
  }

  // Another screen on top of the page: no cashier page is current, so nothing changes.
  svc->naviVC()->pushViewController(std::make_shared<ui::ViewController>(), false);
  // Pumped so that the pushed controller is on top before currentWebVC is read.
  app.pump();
  ASSERT_FALSE(svc->currentWebVC());
  for (const auto& t : toggles) {
    SCOPED_TRACE(t.name);
    ((*svc).*t.set)(true);
    // The views keep the shown state from the first loop, because the setters act only on a
    // current cashier page.
    EXPECT_FALSE(t.view->isHidden());
  }
  // Closed while this test's result holder is still alive to hear the close.
  closeCashier();
}

TEST_F(PayCashierTest, TheBarButtonsShowTheBundlesPicturesBesideTheirTexts) {
  struct Case {
    const char* name;
    // leftX is the back button's x: -20 only for the 414-wide screen at scale 3, -16 in every
    // other case.
    double width, height, scale;
    std::string bundle;
    double leftX;
    bool pictures;
  } cases[] = {
      {"pinned phone", 375, 812, 3, "APaySDK.bundle", -16, true},
      {"large phone at scale 3", 414, 896, 3, "APaySDK.bundle", -20, true},
      {"large phone at scale 2", 414, 896, 2, "APaySDK.bundle", -16, true},
      {"tablet width at scale 3", 768, 1024, 3, "APaySDK.bundle", -16, true},
      {"no pictures in the bundle", 375, 812, 3, "Missing.bundle", -16, false},
  };
  auto blue = MMPTools::colorWithHexStr("#108ee9");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made before the service and page so they see the case's screen; its destructor restores the
    // pinned screen at the end of each pass.
    ScreenProfile screen(c.width, c.height, c.scale);
    // A fresh service per case with the case's bundle name; for Missing.bundle no files are
    // registered, so no pictures are found.
    auto service = std::make_shared<MQPWebService>(c.bundle, "3.5.7");
    auto page = MQPWebVC::make(service);
    // The back button then shows a fixed text of its own rather than the "back" passed in, as the
    // text check below expects.
    page->setupNaviBar4VC(std::string("back"), std::string("Pay"), std::string("refresh"));
    // The title is the screen's heading for assistive technology.
    auto title = page->navigationItem()->titleView();
    ASSERT_TRUE(title);
    EXPECT_EQ(title->accessibilityTraits() & ui::AccessibilityTraitHeader, ui::AccessibilityTraitHeader);

    ASSERT_TRUE(page->backButton());
    EXPECT_EQ(page->backButton()->frame(), cg::Rect(c.leftX, 0, 60, 44));
    EXPECT_EQ(page->backButton()->accessibilityLabel(), "\xE8\xBF\x94\xE5\x9B\x9E");
    auto back = contentOf(page->backButton());
    ASSERT_TRUE(back.content);
    EXPECT_FALSE(back.content->isUserInteractionEnabled()) << "taps go to the button";
    ASSERT_TRUE(back.text);
    EXPECT_EQ(back.text->text(), "\xE8\xBF\x94\xE5\x9B\x9E");
    EXPECT_TRUE(back.text->textColor()->isEqual(*blue));
    cg::Rect label = back.text->frame();
    // Centred in the 44-point bar: an 18-high label, for example, sits at y = (44 - 18) / 2 = 13.
    EXPECT_DOUBLE_EQ(label.origin.y, (44 - label.size.height) / 2);
    if (c.pictures) {
      ASSERT_TRUE(back.picture);
      ASSERT_TRUE(back.picture->image());
      // The picture's scale must equal the screen's, so a scale-2 screen gets the scale-2 file.
      EXPECT_EQ(back.picture->image()->scale(), c.scale) << "the file drawn for the screen's scale";
      cg::Size s = back.picture->image()->size();
      EXPECT_EQ(back.picture->frame(), cg::Rect(15, (44 - s.height) / 2, s.width, s.height));
      // For example, a 12-wide chevron puts the text at 15 + 12 + 4 = 31.
      EXPECT_DOUBLE_EQ(label.origin.x, 15 + s.width + 4) << "the text follows the chevron";
    } else {
      EXPECT_FALSE(back.picture);
      // Without a picture the text takes the picture's place, 15 from the left.
      EXPECT_DOUBLE_EQ(label.origin.x, 15);
    }

    ASSERT_TRUE(page->refreshButton());
    EXPECT_EQ(page->refreshButton()->frame(), cg::Rect(15, 0, 60, 44));
    EXPECT_EQ(page->refreshButton()->accessibilityLabel(), "\xE5\x88\xB7\xE6\x96\xB0");
    auto refresh = contentOf(page->refreshButton());
    ASSERT_TRUE(refresh.content);
    EXPECT_FALSE(refresh.text) << "the refresh button is a picture only";
    if (c.pictures) {
      ASSERT_TRUE(refresh.picture);
      cg::Size s = refresh.picture->image()->size();
      // Right-aligned at x 45: a 20-wide picture starts at 25.
      EXPECT_EQ(refresh.picture->frame(), cg::Rect(45 - s.width, (44 - s.height) / 2, s.width, s.height));
    } else {
      EXPECT_FALSE(refresh.picture);
    }

    // The bottom toolbar's buttons have their pressed and unpressed pictures.
    auto toolbar = APayH5WapViewToolbar::make(cg::Rect(0, c.height - 44, c.width, 44), c.bundle);
    for (const auto& button : {toolbar->shutDownButton(), toolbar->refreshButton()}) {
      auto normal = button->backgroundImageForState(ui::ControlStateNormal);
      auto pressed = button->backgroundImageForState(ui::ControlStateHighlighted);
      EXPECT_EQ(normal != nullptr, c.pictures);
      EXPECT_EQ(pressed != nullptr, c.pictures);
      if (normal && pressed) {
        EXPECT_EQ(normal->size(), (cg::Size{22, 22}));
        // Distinct image objects, so pressing a button changes what it shows.
        EXPECT_NE(normal, pressed);
      }
    }
  }
}

TEST_F(PayCashierTest, ATurnLaysThePageOutAFifthOfASecondLaterClearOfTheBarAndTheHomeIndicator) {
  serve("/cashier", page(""));
  Results results;
  openCashier(results, site.url("/cashier"));
  auto vc = loadedPage();
  ASSERT_TRUE(vc);
  ASSERT_TRUE(vc->toolbar()) << "H5 mode shows the toolbar";
  EXPECT_EQ(vc->view()->window(), window) << "the page is on screen";
  // Opened upright on the notched phone: under the 44-point status bar, above the 34-point
  // home indicator.
  EXPECT_EQ(vc->webView()->frame(), cg::Rect(0, 44, 375, 812 - 44 - 34));

  // The toolbar always covers the last 44 points (768 upright, 331 sideways); sideways the page
  // starts at the top and leaves 21 at the bottom, upright it keeps 44 above and 34 below.
  struct Turn {
    ui::InterfaceOrientation orientation;
    double width, height;
    cg::Rect webView, toolbar;
  } turns[] = {
      {ui::InterfaceOrientation::LandscapeRight, 812, 375, {0, 0, 812, 375 - 21}, {0, 375 - 44, 812, 44}},
      {ui::InterfaceOrientation::PortraitUpsideDown, 375, 812, {0, 44, 375, 812 - 44 - 34}, {0, 812 - 44, 375, 44}},
      {ui::InterfaceOrientation::LandscapeLeft, 812, 375, {0, 0, 812, 375 - 21}, {0, 375 - 44, 812, 44}},
      {ui::InterfaceOrientation::Portrait, 375, 812, {0, 44, 375, 812 - 44 - 34}, {0, 812 - 44, 375, 44}},
  };
  for (const auto& t : turns) {
    SCOPED_TRACE(static_cast<int>(t.orientation));
    // The frame before the turn, to show that nothing moves until the delay has passed.
    cg::Rect before = vc->webView()->frame();
    // The device turns: the screen and the full-screen window take the new shape, then the
    // status bar follows.
    sys::DeviceProfile profile = *sys::DeviceProfile::current();
    profile.screenWidth = t.width;
    profile.screenHeight = t.height;
    sys::DeviceProfile::setCurrent(profile);
    window->setFrame(cg::Rect(0, 0, t.width, t.height));
    ui::Application::sharedApplication()->setStatusBarOrientation(t.orientation);
    // 0.19 seconds falls just short of the fifth of a second; the further 0.02 crosses it.
    app.advance(0.19);
    EXPECT_EQ(vc->webView()->frame(), before) << "not yet";
    app.advance(0.02);
    EXPECT_EQ(vc->view()->frame(), cg::Rect(0, 0, t.width, t.height));
    EXPECT_EQ(vc->webView()->frame(), t.webView);
    EXPECT_EQ(vc->toolbar()->frame(), t.toolbar);
  }
  closeCashier();
}

TEST_F(PayCashierTest, OpenedWithTheScreenOnItsLeftSideThePageFillsItsView) {
  // ScreenProfile restores only the device profile; the status bar orientation is set back by hand
  // at the end of the test.
  ScreenProfile screen(812, 375, 3);
  window->setFrame(cg::Rect(0, 0, 812, 375));
  ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
  serve("/cashier", page(""));
  Results results;
  openCashier(results, site.url("/cashier"));
  // Checked right after opening, without waiting for the page to load.
  auto vc = service()->currentWebVC();
  ASSERT_TRUE(vc);
  EXPECT_EQ(vc->webView()->frame(), cg::Rect(0, 0, 812, 375)) << "no room kept for a status bar or home indicator";
  closeCashier();
  ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
}

TEST_F(PayCashierTest, ABackTapWhileThePageSettlesRunsOnceWhenItStops) {
  serve("/cashier", page(""));
  Results results;
  openCashier(results, site.url("/cashier"));
  auto vc = loadedPage();
  ASSERT_TRUE(vc);
  auto web = vc->webView();
  // The page counts the back taps it hears.
  web->stringByEvaluatingJavaScriptFromString(
      "window.backs = 0; APayJSBridge.addListener('h5BackAction', function () { window.backs++; });");
  // The counter is read back through script as text, so the expectations compare strings.
  auto backs = [&] { return web->stringByEvaluatingJavaScriptFromString("String(window.backs)"); };
  // With the content still, the tap reaches the page's listener at once.
  vc->doClickNaviLeftAction();
  EXPECT_EQ(backs(), "1") << "a tap on a still page goes at once";

  auto scroller = web->scrollView();
  // Lets the content be pulled vertically even when it is no taller than its view, so the drag can
  // pull past the top.
  scroller->setAlwaysBounceVertical(true);
  auto pullAndLetGo = [&] {
    // Pulled past the top, the content springs back after the finger lifts.
    ASSERT_TRUE(automation::drag(scroller, {100, 100}, {100, 300}));
    ASSERT_TRUE(scroller->isDecelerating());
  };
  pullAndLetGo();
  EXPECT_TRUE(vc->isScrolling());
  // Two taps while the content moves: both are held and only one is delivered later.
  vc->doClickNaviLeftAction();
  vc->doClickNaviLeftAction();
  EXPECT_EQ(backs(), "1") << "held while the content moves";
  // isEnding shows that a back tap is waiting for the content to stop.
  EXPECT_TRUE(vc->isEnding());
  ASSERT_TRUE(app.pumpUntil([&] {
    // Each poll advances the clock 0.1 so the spring-back can finish within the limit of 10.
    app.advance(0.1);
    return !scroller->isDecelerating();
  }, 10));
  EXPECT_FALSE(vc->isScrolling());
  EXPECT_EQ(backs(), "2") << "run once when it stops";

  // A second settling with no tap waiting must deliver nothing more.
  pullAndLetGo();
  ASSERT_TRUE(app.pumpUntil([&] {
    app.advance(0.1);
    return !scroller->isDecelerating();
  }, 10));
  EXPECT_EQ(backs(), "2") << "a later settling runs nothing";
  EXPECT_TRUE(service()->naviVC()) << "the page handled the back itself";
  closeCashier();
}

// A native call's data is read within the value budget of a page's text. The call comes as the
// cashier server's redirect to a bridge address (longer than a page may navigate to, shorter than
// an answer's header line): data that could make more values than the budget is not read.
TEST_F(PayCashierTest, ANativeCallsDataOverTheValueBudgetIsNotRead) {
  // Exactly at the budget the call is read and pushes a page; one value more and it is not read.
  struct Case {
    const char* name;
    std::size_t values;  // the data's bound
    bool pushed;
  } cases[] = {
      {"within the budget", ns::kRecordAnswerJSONValues, true},
      {"over the budget", ns::kRecordAnswerJSONValues + 1, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both names get the same number: pushed is made from n before bridge's initializer increments
    // it, e.g. /pushed0 and /bridge0.
    const std::string pushed = "/pushed" + std::to_string(n), bridge = "/bridge" + std::to_string(n++);
    // {"url":"...","pad":[[],[],...,0]}: 6 values before the pad, each "[]," two more.
    std::string data = "{\"url\":\"" + site.url(pushed) + "\",\"pad\":[";
    // pairs covers the even part of the room after the six fixed values; when values - 6 is odd
    // the next loop adds one "0," for the remaining value, so 6 + 2k + 1 gives k pairs and one
    // extra 0.
    const std::size_t pairs = (c.values - 6) / 2;
    for (std::size_t i = 0; i < pairs; ++i) data += "[],";
    for (std::size_t i = 6 + 2 * pairs; i < c.values; ++i) data += "0,";
    data += "0]}";
    // The data's bound must be exactly the case's count and the data must be valid JSON, so only
    // the budget can decide the outcome.
    ASSERT_EQ(ns::jsonValueBound(data), c.values);
    ASSERT_FALSE(ns::JSONSerialization::JSONObjectWithData(std::string_view(data)).isNil());
    const std::string address = "apayjsbridge://callNativeFunc?func=pushWindow&cbId=1&data=" + data;
    // Over 65536 characters, a length at which the call reaches the cashier here only through the
    // server's redirect.
    ASSERT_GT(address.size(), 65536u);
    // The handler both redirects to the bridge address and sets a page body.
    site.on("GET", bridge, [address](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.redirect(address);
      r.setText(page(""), "text/html; charset=utf-8");
    });

    Results results;
    openCashier(results, site.url(bridge));
    // (the redirect is answered before the page it leaves loads: the call has been handled)
    ASSERT_TRUE(loadedPage());
    const auto& pages = service()->naviVC()->viewControllers();
    if (c.pushed) {
      // Within the budget, pushWindow adds a second page, which requests the pushed path once.
      EXPECT_EQ(pages.size(), 2u);
      EXPECT_TRUE(app.pumpUntil([&] { return site.requestsFor(pushed).size() == 1; }, 20));
    } else {
      // Settled first, so any push would already have happened before the count is checked.
      settle();
      EXPECT_EQ(pages.size(), 1u);
      EXPECT_TRUE(site.requestsFor(pushed).empty());
    }
    closeCashier();
    settle();
  }
}
