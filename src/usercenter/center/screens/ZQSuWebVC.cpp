/*
 * Loads one web address into the storyboard's web view as a sliding sub-page and acts as that
 * view's delegate. openOver instantiates the page, sets its address and fixed title, and hands it
 * to openSubPage. viewDidLoad then wires the delegate and loads the request, and viewDidAppear
 * slides the page in. Each load start draws a progress line that the finish or the failure ends,
 * and the finish also sets the title label. Back steps through the web view's history and, once
 * none is left, calls the remove block, as the close button does.
 */
#include "usercenter/center/screens/ZQSuWebVC.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/URLCache.h"
#include "platform/ui/Action.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Storyboard.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/ui/ZQWebProgressLayer.h"
#include "usercenter/center/screens/CenterWebPages.h"

std::shared_ptr<ZQSuWebVC> ZQSuWebVC::openOver(const ui::ViewControllerRef& opener, const std::string& url,
                                               const std::string& name) {
  auto storyboard = ui::Storyboard::storyboardWithName(
      "ZQSuspendVC", ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath()));
  auto page = std::dynamic_pointer_cast<ZQSuWebVC>(
      storyboard ? storyboard->instantiateViewControllerWithIdentifier("ZQSuWebVC") : nullptr);
  // A missing storyboard and a scene of another class both end here with null, before anything is
  // shown.
  if (!page) return nullptr;
  page->setUrl(url);
  page->setName(name);
  // openSubPage also installs dismissSubPage as the remove block; when the opener has no panel the
  // page is dropped and null returned.
  return openSubPage(opener, page) ? page : nullptr;
}

ZQSuWebVC::~ZQSuWebVC() {
  if (auto web = webView.lock()) web->setDelegate(nullptr);
  // The page's answers are not kept for later screens.
  if (auto cache = ns::URLCache::sharedURLCache()) cache->removeAllCachedResponses();
}

void ZQSuWebVC::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  auto web = webView.lock();
  if (!web) return;
  web->setDelegate(sharedFromThis<ZQSuWebVC>());
  web->scrollView()->setBounces(false);
  // An address that does not parse loads nothing; the page stays blank but can still be closed.
  if (auto address = ns::URL::URLWithString(url_)) web->loadRequest(ns::URLRequest::requestWithURL(address));
}

void ZQSuWebVC::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  slideIn(sharedFromThis<ZQSuWebVC>());
}

void ZQSuWebVC::goBack() {
  auto web = webView.lock();
  if (web && web->canGoBack()) {
    web->goBack();
  } else if (removeBlock_) {
    removeBlock_(sharedFromThis<ZQSuWebVC>());
  }
}

void ZQSuWebVC::removeClick() {
  if (removeBlock_) removeBlock_(sharedFromThis<ZQSuWebVC>());
}

bool ZQSuWebVC::webViewShouldStartLoadWithRequest(const ui::WebViewRef&, const ns::URLRequestRef& request,
                                                  ui::WebViewNavigationType) {
  const ns::URLRef& url = request ? request->URL() : nullptr;
  const std::string s = url ? url->absoluteString() : std::string();
  // Every request is let through; these checks only add side effects.
  if (CenterWebPages::openQQLink(s)) return true;
  // Only the user-center server's own real-name page may report a verification.
  if (s.find("identifySuccess") != std::string::npos && CenterWebPages::isUserCenterPage(url))
    ns::NotificationCenter::defaultCenter().postNotificationName(CenterWebPages::kRealNameNotification);
  return true;
}

void ZQSuWebVC::webViewDidStartLoad(const ui::WebViewRef&) {
  progressLayer_ = CenterWebPages::startProgress(view());
}

void ZQSuWebVC::webViewDidFinishLoad(const ui::WebViewRef& web) {
  if (auto line = progressLayer_.lock()) line->finishedLoad();
  // A fixed name wins; with an empty name the loaded document's title is read back through script,
  // so each later navigation retitles the page.
  std::string title = !name_.empty() ? name_ : web->stringByEvaluatingJavaScriptFromString("document.title");
  if (auto label = titleL.lock()) label->setText(title);
  CenterWebPages::writeCacheSettings();
}

void ZQSuWebVC::webViewDidFailLoadWithError(const ui::WebViewRef&, const ns::ErrorRef&) {
  if (auto line = progressLayer_.lock()) line->finishedLoad();
}

OBJC_REGISTER(ZQSuWebVC, UIViewController) {
  cls.property("webView", &ZQSuWebVC::webView);
  cls.property("titleL", &ZQSuWebVC::titleL);
}

UI_METHODS(ZQSuWebVC) {
  methods.add("goBack", &ZQSuWebVC::goBack);
  methods.add("removeClick", &ZQSuWebVC::removeClick);
}
