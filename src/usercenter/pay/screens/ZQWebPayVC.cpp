/*
 * Shows a pay page in a web view built on first use, with a red spinner, starts loading as soon as
 * its view loads, and reports back through webViewCallBack when the player leaves or the app
 * becomes active again. The destructor removes the observer and clears the web view's delegate, so
 * neither reaches a destroyed page.
 */
#include "usercenter/pay/screens/ZQWebPayVC.h"
#include "platform/dispatch/MainThreadCheck.h"

#include "platform/core/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Action.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/Screen.h"
#include "usercenter/account/net/UserCenterEndpoints.h"

ZQWebPayVC::~ZQWebPayVC() {
  if (activeObserver_) ns::NotificationCenter::defaultCenter().removeObserver(activeObserver_.get());
  if (webView_) webView_->setDelegate(nullptr);
  ns::log("web销毁了");
}

std::shared_ptr<ui::WebView> ZQWebPayVC::webView() {
  if (!webView_) {
    // Sized to the view's bounds at first use, with this page as its delegate.
    webView_ = std::make_shared<ui::WebView>(view()->bounds());
    webView_->setBackgroundColor(ui::Color::whiteColor());
    webView_->setDelegate(sharedFromThis<ZQWebPayVC>());
  }
  return webView_;
}

std::shared_ptr<ui::ActivityIndicatorView> ZQWebPayVC::avi() {
  if (!avi_) {
    // Centred on the main screen, 100 points square and raised 30 points: a 375×667 screen places
    // it at (137.5, 253.5).
    const cg::Rect screen = ui::Screen::mainScreen()->bounds();
    avi_ = std::make_shared<ui::ActivityIndicatorView>(
        cg::Rect(screen.size.width / 2 - 50, screen.size.height / 2 - 80, 100, 100));
    avi_->setColor(ui::Color::colorWithRed(1, 0, 0, 1));
  }
  return avi_;
}

void ZQWebPayVC::viewDidLoad() {
  GAMEHOST_ASSERT_MAIN("pay page");
  ZQBaseVC::viewDidLoad();
  std::weak_ptr<ZQWebPayVC> weakSelf = sharedFromThis<ZQWebPayVC>();
  // The observer holds the page weakly, so it never keeps it alive; becoming active counts as
  // leaving the page.
  activeObserver_ = ns::NotificationCenter::defaultCenter().addObserverForName(
      ui::UIApplicationDidBecomeActiveNotification, nullptr, nullptr, [weakSelf](const ns::Notification&) {
        if (auto self = weakSelf.lock()) self->cancelBtnClick();
      });
  view()->setBackgroundColor(ui::Color::whiteColor());
  view()->addSubview(webView());
  loadUrl();
}

void ZQWebPayVC::loadUrl() {
  GAMEHOST_ASSERT_MAIN("pay page");
  view()->addSubview(avi());
  avi()->startAnimating();
  ns::URLRequestRef request;
  if (isGFWXH5) {
    // The official page's address is percent-escaped first, and the raw address is used if
    // escaping fails.
    auto escaped = ns::stringByAddingPercentEscapesUsingEncoding(url, ns::NSUTF8StringEncoding);
    auto address = ns::URL::URLWithString(escaped.value_or(url));
    if (address) {
      auto mutableRequest = ns::MutableURLRequest::requestWithURL(address, ns::URLRequestCachePolicy(0),
                                                                  kOfficialPageTimeout);
      mutableRequest->setHTTPMethod("GET");
      mutableRequest->setValue(UserCenterEndpoints::value(UserCenterEndpoint::HostScheme), "Referer");
      request = mutableRequest;
    }
  } else if (auto address = ns::URL::URLWithString(url)) {
    request = ns::URLRequest::requestWithURL(address);
  }
  // An address that does not parse loads nothing; only a log line follows.
  if (!request) {
    ns::log("加载失败");
    return;
  }
  webView()->loadRequest(request);
}

void ZQWebPayVC::cancelBtnClick() {
  GAMEHOST_ASSERT_MAIN("pay page");
  if (!webViewCallBack) return;
  // Copied before the call, so the callback may release the page, and this member, while it runs.
  auto callBack = webViewCallBack;
  callBack(sharedFromThis<ZQWebPayVC>());
}

bool ZQWebPayVC::webViewShouldStartLoadWithRequest(const ui::WebViewRef&, const ns::URLRequestRef&,
                                                   ui::WebViewNavigationType) {
  // Every navigation inside the page is allowed.
  return true;
}

void ZQWebPayVC::webViewDidStartLoad(const ui::WebViewRef&) { ns::log("开始加载"); }

void ZQWebPayVC::webViewDidFinishLoad(const ui::WebViewRef&) {
  // Only a finished load stops the spinner; a failed one just logs.
  if (avi_) avi_->stopAnimating();
}

void ZQWebPayVC::webViewDidFailLoadWithError(const ui::WebViewRef&, const ns::ErrorRef&) { ns::log("加载失败"); }

OBJC_REGISTER(ZQWebPayVC, ZQBaseVC) {}

UI_METHODS(ZQWebPayVC) { methods.add("cancelBtnClick", &ZQWebPayVC::cancelBtnClick); }
