/*
 * Drives the user center's web sub-pages and its service tab against the loopback server. SetUp
 * opens the center and waits for the requests its screens make at load. open() asks the home tab
 * for a sub-page and waits for its web view to finish loading, so most tests start from a loaded
 * page. Several tests call webViewShouldStartLoadWithRequest directly with hand-made requests,
 * which lets them check link handling without a real tap. The tests cover the QQ schemes, the
 * verification notice, the copy links, the slide animation, titles and history, cache settings,
 * and the refusal of local file addresses.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "ScreensFixture.h"
#include "platform/core/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLResponse.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/Label.h"
#include "support/usercenter/CenterRoutes.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/session/WebPageQuery.h"
#include "usercenter/account/ui/ZQWebProgressLayer.h"
#include "usercenter/center/screens/ZQSuServiceVC.h"

namespace {

using uctest::ScreensTest;

class WebPagesTest : public ScreensTest {
 protected:
  std::shared_ptr<ZQSuspendVC> center;

  // The base SetUp runs first because openCenter needs the window and server it prepares.
  void SetUp() override {
    ScreensTest::SetUp();
    center = openCenter();
  }
  // The fixture's own reference is dropped before the base teardown runs.
  void TearDown() override {
    center.reset();
    ScreensTest::TearDown();
  }

  // The first pump lets the sub-page attach so subPage can find it. loaded() then waits for the
  // web view. The second pump lets load callbacks, such as the title, run. The result is null if
  // no ZQSuWebVC child appears, and the load wait's result is not checked.
  std::shared_ptr<ZQSuWebVC> open(const std::string& url, const std::string& name) {
    home(center)->loadWebVcWithUrl(url, name);
    app.pump();
    auto page = subPage(center);
    if (page) loaded(page->webView.lock());
    app.pump();
    return page;
  }
  // The path is appended to the server origin as is, so every path given here begins with "/".
  std::string address(const char* path) const { return server.serverSetting() + path; }
  // Follows a link from the page's script, as a tap on it would.
  void follow(const std::shared_ptr<ui::WebView>& web, const std::string& url) {
    // The URL goes inside single quotes without escaping, so it must not contain a quote.
    web->stringByEvaluatingJavaScriptFromString("location.href = '" + url + "';");
    app.pump();
  }
  // The service tab, chosen in the bar.
  std::shared_ptr<ZQSuServiceVC> service() {
    // The service button is found by tag 14 in the bottom bar. After the tap, child index 4 is
    // read as the service tab, so the container must have at least five children by then.
    auto button = std::dynamic_pointer_cast<ui::Button>(center->bottomView.lock()->viewWithTag(14));
    if (!button || !automation::tap(button)) return nullptr;
    app.pump();
    return std::dynamic_pointer_cast<ZQSuServiceVC>(center->childViewControllers()[4]);
  }
};

TEST_F(WebPagesTest, ASubPageSlidesInFromTheRightAndOutAgain) {
  ui::View::clearRecordedAnimations();
  auto page = open(address(uctest::kUserPagePath), "");
  ASSERT_TRUE(page);
  // Tag 1000 marks the container's panel; the sub-page is added to it and sized to its bounds.
  EXPECT_EQ(page->view()->superview(), center->view()->viewWithTag(1000));
  EXPECT_EQ(page->view()->frame().size, center->view()->viewWithTag(1000)->bounds().size);
  auto records = ui::View::recordedAnimations();
  ASSERT_FALSE(records.empty());
  // The recorded animations were cleared before open, so the last record is this page's slide-in.
  auto slideIn = records.back();
  EXPECT_EQ(slideIn->duration, 0.8);
  EXPECT_EQ(slideIn->springDamping, 1.0);
  EXPECT_EQ(slideIn->springVelocity, 0.0);
  EXPECT_EQ(page->view()->transform(), cg::AffineTransform::identity());

  // The 300-point offset is set at once, and the view is removed only after the 0.8 s animation,
  // which is why it still has a superview until advance(0.8).
  page->goBack();  // no history: the page leaves
  EXPECT_EQ(page->view()->transform(), cg::AffineTransform::makeTranslation(300, 0));
  EXPECT_TRUE(page->view()->superview());  // still sliding
  app.advance(0.8);
  EXPECT_FALSE(page->view()->superview());
  EXPECT_FALSE(page->parentViewController());
}

TEST_F(WebPagesTest, TheTitleIsTheFixedNameElseThePagesOwn) {
  struct Case {
    const char* name;
    const char* title;
  } cases[] = {{"消息详情", "消息详情"}, {"", "用户中心"}};
  for (const auto& c : cases) {
    auto shown = open(address(uctest::kUserPagePath), c.name);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(until([&] { return shown->titleL.lock()->text() == c.title; })) << shown->titleL.lock()->text();
    // Removing the page and letting a second pass keeps the next case from finding this page.
    shown->removeClick();
    app.advance(1);
  }
}

TEST_F(WebPagesTest, TheProgressLineRunsPerLoadAndPageCachesAreTurnedOff) {
  auto shown = open(address(uctest::kUserPagePath), "消息详情");
  ASSERT_TRUE(shown);
  auto line = shown->progressLayer();
  ASSERT_TRUE(line);
  // The line lies just under the 44-point title bar, across the page's full 300 points, 2 points
  // high.
  EXPECT_EQ(line->frame(), cg::Rect(0, 44, 300, 2));
  auto defaults = ns::UserDefaults::standardUserDefaults();
  // Only the disk image cache key's type is checked, as a number; the other two keys must read as
  // zero and false.
  EXPECT_EQ(defaults->integerForKey("WebKitCacheModelPreferenceKey"), 0);
  EXPECT_TRUE(defaults->objectForKey("WebKitDiskImageCacheEnabled").isNumber());
  EXPECT_FALSE(defaults->boolForKey("WebKitOfflineWebApplicationCacheEnabled"));
}

TEST_F(WebPagesTest, BackWalksThePagesHistoryBeforeLeaving) {
  auto shown = open(address(uctest::kUserPagePath), "");
  auto web = shown->webView.lock();
  // Following a link adds one history entry, so the first goBack returns to the first page and
  // keeps the sub-page open, and only the second goBack removes it.
  follow(web, address("/appview/news/2"));
  ASSERT_TRUE(until([&] { return shown->titleL.lock()->text() == "新闻"; }));
  shown->goBack();
  EXPECT_TRUE(until([&] { return shown->titleL.lock()->text() == "用户中心"; }));
  EXPECT_TRUE(shown->view()->superview());
  shown->goBack();
  app.advance(1);
  EXPECT_FALSE(shown->view()->superview());
}

TEST_F(WebPagesTest, QQLinksGoToTheQQAppAndTheLoadGoesOn) {
  // The emulated QQ app claims both schemes. Each request still returns true, and both URLs reach
  // QQ in the order they were given.
  auto qq = ui::EmulatedApps::shared().install("QQ", {"mqq", "mqqapi"});
  auto shown = open(address(uctest::kUserPagePath), "");
  auto web = shown->webView.lock();
  for (const char* link : {"mqq://im/chat?uin=1", "mqqapi://card/show?uin=2"}) {
    auto request = ns::URLRequest::requestWithURL(ns::URL::URLWithString(link));
    EXPECT_TRUE(shown->webViewShouldStartLoadWithRequest(web, request, ui::WebViewNavigationType::LinkClicked));
  }
  EXPECT_EQ(qq->openedURLs(), (std::vector<std::string>{"mqq://im/chat?uin=1", "mqqapi://card/show?uin=2"}));
}

TEST_F(WebPagesTest, OnlyTheUserCenterServersPagesReportAVerification) {
  int posted = 0;
  auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
      "ZQ_RZ_NOTIFI", nullptr, nullptr, [&](const ns::Notification&) { ++posted; });
  auto shown = open(address(uctest::kUserPagePath), "");
  auto web = shown->webView.lock();
  const std::string origin = server.serverSetting();
  // The port is the text from the last ':' on, colon included; for example, an origin ending
  // ":8443" gives ":8443". Each refused row differs from the origin in exactly one of scheme, host
  // and port.
  const std::string port = origin.substr(origin.rfind(':'));
  struct Case {
    std::string url;
    int posts;
  } cases[] = {
      {origin + "/appview/User/rz?status=identifySuccess", 1},
      {"https://evil.example/identifySuccess", 0},
      {"http://localhost" + port + "/identifySuccess", 0},   // other scheme
      {"https://localhost:1/identifySuccess", 0},            // other port
      {"https://127.0.0.2" + port + "/identifySuccess", 0},  // other host
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The count is reset for each row, so each case is judged on its own posts.
    posted = 0;
    auto request = ns::URLRequest::requestWithURL(ns::URL::URLWithString(c.url));
    EXPECT_TRUE(shown->webViewShouldStartLoadWithRequest(web, request, ui::WebViewNavigationType::LinkClicked));
    EXPECT_EQ(posted, c.posts);
  }
  // The observer is removed here because its block holds a reference to the local counter.
  ns::NotificationCenter::defaultCenter().removeObserver(token.get());
}

TEST_F(WebPagesTest, CopyLinksOfTheChatPutTheirTextOnTheClipboard) {
  auto tab = service();
  ASSERT_TRUE(tab);
  auto web = tab->webView.lock();
  ASSERT_TRUE(loaded(web));
  // The tab opens straight on the chat page, and the back button stays hidden there.
  EXPECT_EQ(web->request()->URL()->absoluteString(), ZQSuServiceVC::chatPageAddress());
  EXPECT_TRUE(tab->backBtn.lock()->isHidden());
  struct Case {
    std::string link;
    std::string copied;
  } cases[] = {
      {"zqrcopy://copy?ABC123", "ABC123"},
      {"https://chat.example/zqrcopy://x?first?second", "second"},
      {"zqrcopy://whole-text", "zqrcopy://whole-text"},
      {"zqrcopy://copy?%E4%BD%A0", "%E4%BD%A0"},  // as written
  };
  for (const auto& c : cases) {
    auto request = ns::URLRequest::requestWithURL(ns::URL::URLWithString(c.link));
    ASSERT_TRUE(request->URL()) << c.link;
    EXPECT_TRUE(tab->webViewShouldStartLoadWithRequest(web, request, ui::WebViewNavigationType::LinkClicked));
    EXPECT_EQ(ui::Pasteboard::generalPasteboard()->string(), c.copied) << c.link;
  }
  // The page's own copy link, followed from the page.
  ui::Pasteboard::generalPasteboard()->setString("");
  follow(web, "zqrcopy://copy?ABC123");
  EXPECT_TRUE(until([] { return ui::Pasteboard::generalPasteboard()->string() == std::string("ABC123"); }));
  EXPECT_FALSE(automation::findViewWithText("复制成功", tab->view()) == nullptr);
}

TEST_F(WebPagesTest, TheFeedbackFormOpensAsASubPageWithTheSignedQuery) {
  auto tab = service();
  ASSERT_TRUE(tab);
  ASSERT_TRUE(automation::tap(automation::findViewWithText("问题反馈", tab->view())));
  app.pump();
  auto shown = subPage(center);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->name(), "问题反馈");
  // The address is the API base, then "Servicesdk/feedback", then the signed query built from the
  // logged-in session. Exactly one request for it must reach the server.
  EXPECT_EQ(shown->url(), UserCenterEndpoints::value(UserCenterEndpoint::ApiBase) + "Servicesdk/feedback" +
                              WebPageQuery::getWebViewURLArgument(ZQLoginSession::loggedInNow()));
  ASSERT_TRUE(loaded(shown->webView.lock()));
  EXPECT_TRUE(until([&] { return shown->titleL.lock()->text() == "问题反馈"; }));
  auto requests = server.server().requestsFor("/sdkapicoupon/Servicesdk/feedback");
  ASSERT_EQ(requests.size(), 1u);
}

TEST_F(WebPagesTest, TheSubPageAndTheServiceTabEmptyTheSharedURLCacheAsTheyGo) {
  auto cache = ns::URLCache::sharedURLCache();
  ASSERT_TRUE(cache);
  auto request = ns::URLRequest::requestWithURL(ns::URL::URLWithString(address("/kept-answer")));
  // keep() stores a 200 answer with body "ok" for a loopback URL and reports whether the cache now
  // holds it. It runs just before each leave, so the later emptiness comes from the leave itself.
  auto keep = [&] {
    auto response = ns::HTTPURLResponse::create(request->URL(), 200, "HTTP/1.1", {});
    cache->storeCachedResponse(std::make_shared<ns::CachedURLResponse>(response, ns::Bytes{'o', 'k'}), request);
    return cache->cachedResponseForRequest(request) != nullptr;
  };

  // Weak references let the test wait for the page and the tab to be destroyed without keeping
  // them alive.
  std::weak_ptr<ZQSuWebVC> page = open(address(uctest::kUserPagePath), "");
  ASSERT_TRUE(page.lock());
  ASSERT_TRUE(keep());
  page.lock()->removeClick();
  app.advance(1);
  ASSERT_TRUE(until([&] { return page.expired(); }));
  EXPECT_EQ(cache->cachedResponseForRequest(request), nullptr);

  std::weak_ptr<ZQSuServiceVC> tab = service();
  ASSERT_TRUE(tab.lock());
  ASSERT_TRUE(loaded(tab.lock()->webView.lock()));
  ASSERT_TRUE(keep());
  // The center is dismissed and the fixture's reference dropped, so nothing keeps the service tab
  // alive.
  window->rootViewController()->dismissViewControllerAnimated(false);
  center.reset();
  app.advance(1);
  ASSERT_TRUE(until([&] { return tab.expired(); }));
  EXPECT_EQ(cache->cachedResponseForRequest(request), nullptr);
}

// A news row's address comes from the server; a local one never becomes a page there, where its
// script could read the device's files and send them away: nothing local is shown, one line says so.
TEST_F(WebPagesTest, ALocalAddressForAPageShowsNothingLocal) {
  // The open descriptor makes /proc/self/fd/N name a real open file. The three URLs are a system
  // file, that descriptor path and a file in the app's container. For each, a sub-page is created,
  // but its web view gets no page and no request, and exactly one log line refuses it.
  const std::string kept = app.containerDirectory() + "/kept.html";
  std::ofstream(kept) << "<title>Kept</title>";
  int held = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  for (const std::string& url : {std::string("file:///etc/passwd"), "file:///proc/self/fd/" + std::to_string(held), "file://" + kept}) {
    SCOPED_TRACE(url);
    ns::LogCapture log;
    home(center)->loadWebVcWithUrl(url, "");
    app.pump();
    auto shown = subPage(center);
    ASSERT_TRUE(shown);
    auto web = shown->webView.lock();
    ASSERT_TRUE(web);
    EXPECT_FALSE(web->page());
    EXPECT_FALSE(web->request());
    std::size_t refusals = 0;
    // Passing rfind a start of 0 makes it a prefix test: a line counts only if it begins with the
    // refusal text.
    for (const auto& line : log.lines()) refusals += line.rfind("UIWebView: " + url + " is not opened as a page (", 0) == 0;
    EXPECT_EQ(refusals, 1u) << ::testing::PrintToString(log.lines());
    shown->removeClick();
    app.advance(1);
  }
  ::close(held);
}

}  // namespace
