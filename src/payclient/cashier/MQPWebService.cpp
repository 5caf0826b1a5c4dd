/*
 * Shows cashier web pages (MQPWebVC) in a navigation controller laid directly on the key window,
 * and forwards page commands to whichever page is on top. The first openWithUrl builds a mask view
 * and the navigation controller and slides it up, while later calls push onto it. closeWithResult
 * slides it down, then onServiceClosed runs cleanAndRecovery, which restores the status bar style
 * and user agent and drops both views, before telling the delegate. While a page is shown, the
 * UserAgent default carries an APaySDK(...) marker.
 */
#include "payclient/cashier/MQPWebService.h"

#include "payclient/cashier/MQPWebVC.h"
#include "payclient/views/MMPTools.h"
#include "platform/core/Format.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace {

constexpr const char* kMarker = "APaySDK(";

}  // namespace

MQPWebService::MQPWebService(std::string bundleName, std::string sdkVersion)
    : bundleName_(std::move(bundleName)), sdkVersion_(std::move(sdkVersion)) {}

// Teardown also runs on destruction, so the status bar and user agent are restored even if the
// service is never closed.
MQPWebService::~MQPWebService() { cleanAndRecovery(); }

bool MQPWebService::openWithUrl(const std::string& url, const std::string& method, const std::string& title,
                                int h5mode) {
  // The user agent is changed before the page is made, and put back when the page fails to open.
  changeSDKUA();
  auto page = MQPWebVC::make(sharedFromThis<MQPWebService>());
  if (!page->openWithUrl(url, method, title, h5mode)) {
    resumeSDKUA();
    return false;
  }
  // Later pages are only pushed: the mask, status bar and h5mode steps below run for the first
  // page alone.
  if (naviVC_) {
    naviVC_->pushViewController(page, true);
    return true;
  }
  auto window = MMPTools::keyWindow();
  if (!maskView_) {
    maskView_ = std::make_shared<ui::View>(page->view()->frame());
    maskView_->setBackgroundColor(ui::Color::clearColor());
  }
  // With no key window, nothing is put on screen, yet naviVC_ is still set and true is returned.
  if (!maskView_->superview() && window) window->addSubview(maskView_);
  naviVC_ = ui::NavigationController::withRootViewController(page);
  naviVC_->navigationBar()->setBackgroundImage(
      MMPTools::imageWithColor(ui::Color::colorWithWhite(1, 0.96), cg::Size{1, 1}));
  if (window) {
    cg::Size size = window->frame().size;
    // The view starts one window height below the window: a 320×568 window gives (0, 568, 320,
    // 568), then it animates to the window frame in 0.2 s.
    naviVC_->view()->setFrame(cg::Rect(0, size.height, size.width, size.height));
    window->addSubview(naviVC_->view());
    // Laid straight on the window, outside any controller: it is told it appears, so it puts
    // its page on screen.
    naviVC_->beginAppearanceTransition(true, false);
    naviVC_->endAppearanceTransition();
    auto navi = naviVC_;
    cg::Rect target = window->frame();
    ui::View::animateWithDuration(0.2, [navi, target] { navi->view()->setFrame(target); });
  }
  auto app = ui::Application::sharedApplication();
  // The style is saved and set to 0 only when the bar is visible; cleanAndRecovery restores it on
  // the same test.
  statusBarHidden_ = app->isStatusBarHidden();
  if (!statusBarHidden_) {
    statusBarStyle_ = static_cast<long>(app->statusBarStyle());
    app->setStatusBarStyle(static_cast<ui::StatusBarStyle>(0));
  }
  if (h5mode == 1) naviVC_->setNavigationBarHidden(true, false);
  return true;
}

void MQPWebService::back() {
  if (auto page = currentWebVC()) page->back();
  else onServiceBack();
}

void MQPWebService::refresh() {
  if (auto page = currentWebVC()) page->refresh();
}

void MQPWebService::setTitle(const std::string& title) {
  if (auto page = currentWebVC()) page->setPageTitle(title);
}

void MQPWebService::setToolbarHidden(bool hidden) {
  auto page = currentWebVC();
  if (!page) return;
  if (hidden) page->hideToolbar();
  else page->showToolbar();
}

void MQPWebService::setBackButtonHidden(bool hidden) {
  if (auto page = currentWebVC()) page->showBackButton(!hidden);
}

void MQPWebService::setRefreshButtonHidden(bool hidden) {
  if (auto page = currentWebVC()) page->showRefreshButton(!hidden);
}

void MQPWebService::closeWithResult(const std::optional<ns::Dictionary>& result) {
  // closing_ turns a second close into a no-op until cleanAndRecovery clears it.
  if (!naviVC_ || closing_) return;
  closing_ = true;
  auto navi = naviVC_;
  cg::Rect frame = navi->view()->frame();
  std::weak_ptr<MQPWebService> weak = sharedFromThis<MQPWebService>();
  // The view slides down by its own height. The completion holds the service weakly, so a service
  // released mid-animation never reports.
  ui::View::animateWithDuration(
      0.2, [navi, frame] { navi->view()->setFrame(cg::Rect(frame.origin.x, frame.size.height, frame.size.width, frame.size.height)); },
      [weak, result](bool) {
        if (auto self = weak.lock()) self->onServiceClosed(result);
      });
}

std::string MQPWebService::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  if (auto page = currentWebVC(); page && page->webView()) return page->webView()->stringByEvaluatingJavaScriptFromString(script);
  auto detached = std::make_shared<ui::WebView>(cg::Rect());
  return detached->stringByEvaluatingJavaScriptFromString(script);
}

void MQPWebService::onServiceBack() {
  if (!naviVC_ || naviVC_->viewControllers().size() < 2) {
    closeWithResult(std::nullopt);
    return;
  }
  naviVC_->popViewControllerAnimated(true);
}

// Cleanup comes before the delegate call, so the delegate sees the service already torn down.
void MQPWebService::onServiceClosed(const std::optional<ns::Dictionary>& result) {
  cleanAndRecovery();
  if (auto d = delegate()) d->webServiceCloseWithParams(sharedFromThis<MQPWebService>(), result);
}

std::shared_ptr<MQPWebVC> MQPWebService::currentWebVC() const {
  if (!naviVC_) return nullptr;
  return std::dynamic_pointer_cast<MQPWebVC>(naviVC_->topViewController());
}

void MQPWebService::cleanAndRecovery() {
  if (naviVC_ && !statusBarHidden_)
    ui::Application::sharedApplication()->setStatusBarStyle(static_cast<ui::StatusBarStyle>(statusBarStyle_));
  // Removal is bracketed by appearance calls only when the view is in a window, matching the calls
  // made when it was shown.
  if (naviVC_ && naviVC_->isViewLoaded() && naviVC_->view()->superview()) {
    bool shown = naviVC_->view()->window() != nullptr;
    if (shown) naviVC_->beginAppearanceTransition(false, false);
    naviVC_->view()->removeFromSuperview();
    if (shown) naviVC_->endAppearanceTransition();
  }
  naviVC_ = nullptr;
  if (maskView_ && maskView_->superview()) maskView_->removeFromSuperview();
  maskView_ = nullptr;
  closing_ = false;
  resumeSDKUA();
}

void MQPWebService::changeSDKUA() {
  userAgent_ = ui::WebView::userAgent();
  // An empty user agent, or one already carrying the marker, is not changed. userAgent_ still
  // keeps the marked text, which resumeSDKUA strips.
  if (userAgent_.empty() || userAgent_.find(kMarker) != std::string::npos) return;
  ns::Dictionary info = ns::Bundle::mainBundle()->infoDictionary();
  std::string identifier = info["CFBundleIdentifier"].str();
  std::string version = info["CFBundleShortVersionString"].str();
  if (version.empty()) version = info["CFBundleVersion"].str();
  ns::UserDefaults::standardUserDefaults()->registerDefaults(ns::Dictionary{
      {"UserAgent", ns::format("%@ APaySDK(%@/%@/%@)", userAgent_, identifier, version, sdkVersion_)}});
}

void MQPWebService::resumeSDKUA() {
  if (userAgent_.empty()) return;
  // Example: "UA APaySDK(a/1/2)" is restored as "UA", and a marker at the start leaves an empty
  // text. userAgent_ is not cleared, so a second call registers the same text again.
  if (std::size_t at = userAgent_.find(kMarker); at != std::string::npos)
    userAgent_ = at == 0 ? std::string() : userAgent_.substr(0, at - 1);  // the blank before the marker goes too
  ns::UserDefaults::standardUserDefaults()->registerDefaults(ns::Dictionary{{"UserAgent", userAgent_}});
}
