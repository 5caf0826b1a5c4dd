/*
 * Runs the game's screen: it creates the web view, loads the configured address, lets only http
 * and https navigations through, and connects page and SDK through an SJsBridge it owns. After
 * each load it takes back events left unrun by a replaced page, then exports "SJsToClient" only to
 * a page of the configured origin and records that page as bridgedPage_. Events from the bridge
 * reach the page through deliver, which checks again at hand-over that the page shown is still
 * that bridged game page. Every path from page, bridge or SDK back to this controller goes through
 * a weak handle.
 */
#include "app/ViewController.h"

#include <cctype>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/web/JSContext.h"
#include "platform/web/Page.h"
#include "sdk/QNSDKPlatform.h"
#include "sdk/SPluginWrapper.h"
#include "sdk/SWebViewController.h"

OBJC_REGISTER(ViewController, ui::ViewController) {}

ViewController::ViewController(std::string pageAddress) : pageAddress_(std::move(pageAddress)) {}

bool ViewController::shouldAutorotate() const { return SPluginWrapper::shouldAutorotate().value_or(true); }

void ViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  webView_ = std::make_shared<ui::WebView>(view()->bounds());
  webView_->setDelegate(std::static_pointer_cast<ui::WebViewDelegate>(sharedFromThis<ViewController>()));
  view()->addSubview(webView_);
  // An address that cannot be parsed loads nothing, but the bridge and SDK callback below are
  // still set up.
  if (auto url = ns::URL::URLWithString(pageAddress_)) webView_->loadRequest(ns::URLRequest::requestWithURL(url));

  // The bridge keeps only a weak handle, so the controller owning the bridge makes no cycle; once
  // the controller is gone, deliver answers false, as when no game page can take an event.
  std::weak_ptr<ViewController> weak = sharedFromThis<ViewController>();
  bridge_ = std::make_shared<SJsBridge>([weak](const std::string& script) {
    auto self = weak.lock();
    return self && self->deliver(script);
  });
  std::weak_ptr<SJsBridge> bridge = bridge_;
  // The SDK gets only a weak handle to the bridge: callbacks arriving after the bridge is gone are
  // dropped.
  QNSDKPlatform::getInstance()->setCallback([bridge](std::int64_t action, const std::optional<ns::Dictionary>& result) {
    if (auto b = bridge.lock()) b->sdkCallback(action, result);
  });
}

bool ViewController::webViewShouldStartLoadWithRequest(const ui::WebViewRef& webView, const ns::URLRequestRef& request,
                                                       ui::WebViewNavigationType) {
  ns::URLRef url = request ? request->URL() : nullptr;
  std::string scheme = url ? url->scheme().value_or("") : "";
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "http" || scheme == "https") return true;
  // A page can ask for refused navigations in a loop: the line counts against its web view's log budget.
  std::string line = ns::format("ViewController: navigation to %@ refused (the game's web view shows http and https pages only)",
                                url ? url->absoluteString() : std::string("(null)"));
  if (webView)
    webView->budget()->log()->note(line);
  else
    ns::log(line);
  return false;
}

bool ViewController::isGamePage(const std::shared_ptr<web::Page>& page) const {
  return page && SWebViewController::isSameOrigin(page->url(), ns::URL::URLWithString(pageAddress_));
}

void ViewController::webViewDidFinishLoad(const ui::WebViewRef& webView) {
  if (!webView) return;
  auto page = webView->page();
  if (!page) return;
  // Runs before the origin check: a newly loaded page of any origin that replaced the bridged one
  // sends that page's unrun events back to the bridge first.
  takeBackEvents();
  // Only the game's own page may drive the SDK.
  if (!isGamePage(page)) {
    ns::URLRef shown = page->url();
    webView->budget()->log()->note(ns::format("ViewController: no SJsToClient for %@", shown ? shown->absoluteString() : std::string("(null)")));
    return;
  }
  std::weak_ptr<ViewController> weak = sharedFromThis<ViewController>();
  auto object = std::make_shared<js::BlockExport>();
  // Only a string first argument is passed on; no argument or a non-string one is ignored, and the
  // page always gets nil back.
  object->method("call", [weak](const std::vector<ns::Value>& arguments) {
    const std::string* text = arguments.empty() ? nullptr : arguments[0].string();
    if (auto self = weak.lock(); self && text) self->call(*text);
    return ns::Value();
  });
  // On the page's thread, ahead of the events that follow.
  page->perform([object](js::Context& context) { context.setObject("SJsToClient", object); });
  // Set before pageDidExport, so the held events flushed by it find page == bridgedPage_ in
  // deliver; in the other order every flushed event would fail the check and be held again.
  bridgedPage_ = page;
  bridge_->pageDidExport();
}

void ViewController::takeBackEvents() {
  auto page = webView_ ? webView_->page() : nullptr;
  // Nothing to take back while no page has the bridge or the bridged page is still the one shown.
  if (!bridgedPage_ || bridgedPage_ == page) return;
  // The page that had the bridge was replaced, and so closed: what it had not run goes back.
  auto unrun = bridgedPage_->takeUnrunScripts();
  bridgedPage_.reset();
  bridge_->takeBack(std::move(unrun));
}

bool ViewController::deliver(const std::string& script) {
  // A page replaced since the last load event stops counting as bridged here, so an event meant
  // for it returns false and is held, not posted to its replacement.
  takeBackEvents();
  auto page = webView_ ? webView_->page() : nullptr;
  // Checked now, as the event goes: the page shown may no longer be the one that got the bridge.
  if (!page || page != bridgedPage_ || !isGamePage(page)) return false;
  page->post(script);
  return true;
}

// Both entry points go straight to the bridge, which accepts them from any thread.
void ViewController::call(const std::string& text) { bridge_->call(text); }

void ViewController::SClientToJs(const std::string& text) { bridge_->sendEvent(text); }
