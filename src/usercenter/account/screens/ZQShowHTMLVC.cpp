/*
 * Shows the agreement page in the outlet web view. viewDidLoad builds the address and calls
 * loadurl, which puts a tagged spinner on the view and starts the request. The finish and failure
 * callbacks find the spinner again by kIndicatorTag and stop it. The screen becomes the web view's
 * delegate when the outlet is set, and that is what routes those callbacks here.
 */
#include "usercenter/account/screens/ZQShowHTMLVC.h"

#include "platform/core/Format.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageNamed.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/Screen.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/net/UserCenterEndpoints.h"

void ZQShowHTMLVC::setWebView(const std::shared_ptr<ui::WebView>& webView) {
  webView_ = webView;
  // The outlet is held weakly, and only a non-null web view gets the screen as its delegate.
  if (webView) webView->setDelegate(sharedFromThis<ZQShowHTMLVC>());
}

void ZQShowHTMLVC::viewDidLoad() {
  ZQBaseVC::viewDidLoad();
  if (auto web = WebView()) web->scrollView()->setBounces(false);
  loadurl(ns::format("%@%@", UserCenterEndpoints::value(UserCenterEndpoint::ApiBase), kAgreementPath));
  SetBarTitleViewWithTitle(kTitle, ui::imageNamed(SdkBundlePaths::getImagePath("ZQ_User_Protocol")));
  hiddenNavBar(false);
}

void ZQShowHTMLVC::loadurl(const std::string& address) {
  auto url = ns::URL::URLWithString(address);
  const cg::Rect screen = ui::Screen::mainScreen()->bounds();
  // A 100 by 100 frame, centred across and 30 points above the middle. On a 375 by 667 screen its
  // origin is (137.5, 253.5).
  auto indicator = std::make_shared<ui::ActivityIndicatorView>(
      cg::Rect(screen.size.width / 2 - 50, screen.size.height / 2 - 80, 100, 100));
  indicator->setColor(ui::Color::colorWithRed(1, 0, 0, 1));
  indicator->setTag(kIndicatorTag);
  indicator->startAnimating();
  // One spinner per screen: the callbacks find it by its tag, so an earlier one must not hide it.
  if (auto earlier = view()->viewWithTag(kIndicatorTag)) earlier->removeFromSuperview();
  view()->addSubview(indicator);
  auto web = WebView();
  if (!url || !web) {
    // Nothing can load: the spinner must not turn for ever.
    stopIndicator();
    return;
  }
  web->loadRequest(ns::URLRequest::requestWithURL(url));
}

bool ZQShowHTMLVC::webViewShouldStartLoadWithRequest(const ui::WebViewRef&, const ns::URLRequestRef&,
                                                     ui::WebViewNavigationType) {
  // Every navigation is allowed, including links followed inside the page.
  return true;
}

void ZQShowHTMLVC::webViewDidStartLoad(const ui::WebViewRef&) {}

void ZQShowHTMLVC::webViewDidFinishLoad(const ui::WebViewRef&) { stopIndicator(); }

void ZQShowHTMLVC::webViewDidFailLoadWithError(const ui::WebViewRef&, const ns::ErrorRef&) { stopIndicator(); }

void ZQShowHTMLVC::stopIndicator() {
  // Before the view has loaded there is no spinner to stop.
  if (!isViewLoaded()) return;
  // The cast leaves alone any other kind of view that carries the same tag.
  if (auto indicator = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(view()->viewWithTag(kIndicatorTag)))
    indicator->stopAnimating();
}

OBJC_REGISTER_NAMED(ZQShowHTMLVC, "ZQShowHTMLVC", "ZQBaseVC") {
  ui::detail::accessor(cls, "WebView", &ZQShowHTMLVC::WebView, &ZQShowHTMLVC::setWebView);
}
