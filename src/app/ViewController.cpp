#include "app/ViewController.h"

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
  if (auto url = ns::URL::URLWithString(pageAddress_)) webView_->loadRequest(ns::URLRequest::requestWithURL(url));

  std::weak_ptr<ViewController> weak = sharedFromThis<ViewController>();
  bridge_ = std::make_shared<SJsBridge>([weak](const std::string& script) {
    auto self = weak.lock();
    if (self && self->webView_) self->webView_->stringByEvaluatingJavaScriptFromString(script);
  });
  std::weak_ptr<SJsBridge> bridge = bridge_;
  QNSDKPlatform::getInstance()->setCallback([bridge](std::int64_t action, const std::optional<ns::Dictionary>& result) {
    if (auto b = bridge.lock()) b->sdkCallback(action, result);
  });
}

void ViewController::webViewDidFinishLoad(const ui::WebViewRef& webView) {
  if (!webView) return;
  auto context = webView->javaScriptContext();
  if (!context) return;
  auto page = webView->page();
  ns::URLRef shown = page ? page->url() : nullptr;
  // Only the game's own page may drive the SDK.
  if (!SWebViewController::isSameOrigin(shown, ns::URL::URLWithString(pageAddress_))) {
    ns::log(ns::format("ViewController: no SJsToClient for %@", shown ? shown->absoluteString() : std::string("(null)")));
    return;
  }
  std::weak_ptr<ViewController> weak = sharedFromThis<ViewController>();
  auto object = std::make_shared<js::BlockExport>();
  object->method("call", [weak](const std::vector<ns::Value>& arguments) {
    const std::string* text = arguments.empty() ? nullptr : arguments[0].string();
    if (auto self = weak.lock(); self && text) self->call(*text);
    return ns::Value();
  });
  context->setObject("SJsToClient", object);
  bridge_->pageDidExport();
}

void ViewController::call(const std::string& text) { bridge_->call(text); }

void ViewController::SClientToJs(const std::string& text) {
  std::string script = SJsBridge::scriptForEvent(text);
  std::weak_ptr<ViewController> weak = sharedFromThis<ViewController>();
  dispatch::async(dispatch::main(), [weak, script] {
    auto self = weak.lock();
    if (self && self->webView_) self->webView_->stringByEvaluatingJavaScriptFromString(script);
  });
}
