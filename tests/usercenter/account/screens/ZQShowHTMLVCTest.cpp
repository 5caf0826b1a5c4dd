/*
 * Drives ZQShowHTMLVC against the loopback user-center server. Once presented, the screen loads
 * Agreement/xieyi from the server's API base into a non-bouncing web view that fills its view and
 * has the screen as its delegate. A red spinner turns until the page loads or fails, and a failure
 * ends silently with no alert or label. Every navigation the web view asks about is allowed.
 * Calling loadurl with a malformed address, or with a local file outside the app's bundle, leaves
 * a single spinner that stops, and the earlier page is still shown.
 */
#include <gtest/gtest.h>

#include <string>

#include "WebScreenFixture.h"
#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/core/Log.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "usercenter/account/screens/ZQShowHTMLVC.h"

namespace {

// The title lets a test confirm, through JavaScript, that this exact page is what the web view
// shows.
constexpr const char* kAgreementPage =
    "<html><head><title>用户协议页</title></head><body><p id=\"terms\">第一条</p></body></html>";

class ZQShowHTMLVCTest : public uctest::WebScreenTest {
 protected:
  void SetUp() override {
    WebScreenTest::SetUp();
    // The screen is built from its storyboard scene, and SetUp fails the test early if the scene
    // is missing.
    screen = fromStoryboard<ZQShowHTMLVC>("ZQShowHTMLVC");
    ASSERT_NE(screen, nullptr);
  }
  void serveAgreement() {
    // The page is served as raw bytes rather than a coded answer, so the web view receives the
    // HTML exactly as written.
    server.setScript("Agreement/xieyi", [](const uctest::UserCenterExchange&) {
      std::string page = kAgreementPage;
      return uctest::UserCenterAnswer::raw(ns::Bytes(page.begin(), page.end()));
    });
  }
  std::shared_ptr<ui::ActivityIndicatorView> indicator() {
    // The spinner is looked up by tag on each call, because a new load replaces it. The result is
    // null if it is absent or is not an indicator.
    return std::dynamic_pointer_cast<ui::ActivityIndicatorView>(screen->view()->viewWithTag(ZQShowHTMLVC::kIndicatorTag));
  }
  // Waits (real time) until the spinner has stopped.
  bool waitForIndicatorToStop() {
    return waitFor([this] {
      auto spinner = indicator();
      return spinner && !spinner->isAnimating();
    });
  }

  std::shared_ptr<ZQShowHTMLVC> screen;
};

TEST_F(ZQShowHTMLVCTest, LoadsTheAgreementFromTheServerBaseAndStopsTheSpinner) {
  serveAgreement();
  // The bar is asked to be hidden here, yet the checks further down find it shown, so the screen
  // shows the bar itself.
  present(screen, /*barHidden=*/true);

  auto web = screen->WebView();
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->superview(), screen->view());
  EXPECT_EQ(web->frame(), screen->view()->bounds());
  // The pointers are compared directly, so the screen object itself must be the web view's
  // delegate.
  EXPECT_EQ(web->delegate().get(), static_cast<ui::WebViewDelegate*>(screen.get()));
  EXPECT_FALSE(web->scrollView()->bounces());
  ASSERT_NE(web->request(), nullptr);
  // The request address is the server's API base with the agreement path appended.
  EXPECT_EQ(web->request()->URL()->absoluteString(), server.apiBase() + "Agreement/xieyi");

  // The spinner: red, 100 x 100 a little above the screen's centre, turning until the page is in.
  auto spinner = indicator();
  ASSERT_NE(spinner, nullptr);
  const cg::Rect bounds = ui::Screen::mainScreen()->bounds();
  // The spinner is centred horizontally (width/2 - 50). Its origin y is height/2 - 80, for example
  // 253.5 on a 667-point screen, which puts its centre 30 points above the screen's centre.
  EXPECT_EQ(spinner->frame(), cg::Rect(bounds.size.width / 2 - 50, bounds.size.height / 2 - 80, 100, 100));
  EXPECT_TRUE(spinner->color()->isEqual(*ui::Color::colorWithRed(1, 0, 0, 1)));

  ASSERT_TRUE(waitForIndicatorToStop());
  EXPECT_TRUE(spinner->isHidden());
  // Reading document.title confirms that the served page itself reached the web view, not just the
  // request.
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "用户协议页");
  auto exchanges = server.exchangesFor("Agreement/xieyi");
  ASSERT_EQ(exchanges.size(), 1u);
  // There is exactly one GET, so the page is requested once, with no retry.
  EXPECT_EQ(exchanges[0].request.method, "GET");

  // Under a shown bar, titled with the agreement icon.
  EXPECT_FALSE(nav->isNavigationBarHidden());
  auto titleView = screen->navigationItem()->titleView();
  ASSERT_NE(titleView, nullptr);
  // The title view carries the base screen's bar-title tag and holds the agreement text and a 20 x
  // 20 icon.
  EXPECT_EQ(titleView->tag(), ZQBaseVC::kBarTitleViewTag);
  EXPECT_NE(automation::findViewWithText("用户协议", titleView), nullptr);
  auto icon = automation::findView<ui::ImageView>(titleView);
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(icon->image(), nullptr);
  EXPECT_EQ(icon->image()->size(), (cg::Size{20, 20}));
}

TEST_F(ZQShowHTMLVCTest, AFailedPageStopsTheSpinnerWithoutAMessage) {
  // hangUp drops the connection, so the load ends in failure rather than in an error page.
  server.setScript("Agreement/xieyi", [](const uctest::UserCenterExchange&) { return uctest::UserCenterAnswer::hangUp(); });
  present(screen);
  ASSERT_TRUE(waitForIndicatorToStop());
  EXPECT_TRUE(indicator()->isHidden());
  EXPECT_EQ(server.exchangesFor("Agreement/xieyi").size(), 1u);
  // No alert, no toast, an empty page.
  app.advance(3);
  EXPECT_TRUE(automation::visibleAlerts().empty());
  EXPECT_TRUE(automation::findViews<ui::Label>(screen->view()).empty());
  EXPECT_EQ(screen->WebView()->stringByEvaluatingJavaScriptFromString("document.title"), "");
}

TEST_F(ZQShowHTMLVCTest, EveryNavigationIsAllowed) {
  // The three addresses are an outside host, a custom scheme and about:blank. The delegate answers
  // yes to each, even when passed a null web view.
  for (const char* address : {"https://elsewhere.example/page", "kavoBox://open", "about:blank"}) {
    auto request = ns::URLRequest::requestWithURL(ns::URL::URLWithString(address));
    EXPECT_TRUE(screen->webViewShouldStartLoadWithRequest(nullptr, request, ui::WebViewNavigationType::LinkClicked));
  }
}

TEST_F(ZQShowHTMLVCTest, AnAddressThatIsNoURLLeavesNoSpinnerTurning) {
  serveAgreement();
  present(screen);
  ASSERT_TRUE(waitForIndicatorToStop());
  // A bracketed host that is never closed cannot be parsed as a URL.
  screen->loadurl("http://[broken");
  // A new load puts up a new spinner in place of the old one.
  auto spinners = automation::findViews<ui::ActivityIndicatorView>(screen->view());
  ASSERT_EQ(spinners.size(), 1u);
  EXPECT_TRUE(waitFor([&spinners] { return !spinners[0]->isAnimating(); }));
}

// An address it is given that names a local file outside the app's bundle opens no page there
// (one line says so), and the spinner does not turn for ever.
TEST_F(ZQShowHTMLVCTest, ALocalAddressOutsideTheBundleOpensNoPage) {
  serveAgreement();
  present(screen);
  ASSERT_TRUE(waitForIndicatorToStop());
  // Capture starts just before loadurl, so the count below sees only lines from this load.
  ns::LogCapture log;
  screen->loadurl("file:///etc/passwd");
  auto spinners = automation::findViews<ui::ActivityIndicatorView>(screen->view());
  ASSERT_EQ(spinners.size(), 1u);
  EXPECT_TRUE(waitFor([&spinners] { return !spinners[0]->isAnimating(); }));
  EXPECT_EQ(screen->WebView()->stringByEvaluatingJavaScriptFromString("document.title"), "用户协议页");
  // The web view's request is still the agreement's, so the refused file did not replace the page.
  EXPECT_EQ(screen->WebView()->request()->URL()->absoluteString(), server.apiBase() + "Agreement/xieyi");
  EXPECT_EQ(log.count("UIWebView: file:///etc/passwd is not opened as a page (outside the app's bundle: only the app's own "
                      "bundle opens local pages)"),
            1u)
      << ::testing::PrintToString(log.lines());
}

}  // namespace
