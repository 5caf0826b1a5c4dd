/*
 * Builds the overlay page. viewDidLoad fits the web view's frame, adds the close button, and
 * starts loading url_ only if it is a web address. Every navigation passes
 * webViewShouldStartLoadWithRequest, which lets through web addresses and about:blank. When a load
 * finishes, webViewDidFinishLoad puts a JsToClient object into the page's script context, provided
 * the shown page has the origin of url_. The page's call then reaches call, which parses the JSON
 * command and posts its action and param to the delegate on the main queue. Closing stops the load
 * and asks SWindowManager to remove the overlay.
 */
#include "sdk/SWebViewController.h"

#include <algorithm>
#include <cctype>

#include "platform/core/Format.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Action.h"
#include "platform/ui/MainThread.h"
#include "platform/web/JSContext.h"
#include "sdk/SDKLog.h"
#include "sdk/SDataCenter.h"
#include "sdk/SUtils.h"
#include "sdk/SWindowManager.h"

OBJC_REGISTER(SWebViewController, UIViewController) {}

// Registers the tap handler under the name by which the close button's target-action in
// viewDidLoad looks it up.
UI_METHODS(SWebViewController) { methods.add("onCloseButtonTapped", &SWebViewController::onCloseButtonTapped); }

namespace {

// A close button without a picture still needs room for a finger.
constexpr double kBareCloseButtonSide = 44;

// "JsToClient" as the page sees it: `call(text)`. Holds the controller weakly, so the page's
// context does not keep the controller (and through it the page) alive.
class JsToClient : public js::ExportedObject {
 public:
  explicit JsToClient(std::weak_ptr<SWebViewController> controller) : controller_(std::move(controller)) {}
  std::vector<std::string> exportedMethodNames() const override { return {"call"}; }
  ns::Value invokeMethod(const std::string& name, const std::vector<ns::Value>& arguments) override {
    // Any other method name does nothing and gives a nil value.
    if (name != "call") return ns::Value();
    auto controller = controller_.lock();
    if (!controller) return ns::Value();
    // No argument, or a non-text first argument, reaches call as absent, and call drops it.
    const std::string* text = arguments.empty() ? nullptr : arguments[0].string();
    controller->call(text ? std::optional<std::string>(*text) : std::nullopt);
    return ns::Value();
  }

 private:
  std::weak_ptr<SWebViewController> controller_;
};

std::string lower(std::string text) {
  // Passing each character through unsigned char keeps std::tolower from receiving a negative char
  // value, which would be undefined.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

cg::Rect SWebViewController::fittedWebViewFrame(const cg::Rect& configured, const cg::Size& viewSize,
                                                 std::uint64_t direction) {
  // Example: with no configured frame and a 375 by 812 view, direction 1 gives {0, 0, 375, 812};
  // any other direction, 0 included, gives {0, 0, 812, 375}.
  if (!configured.isNull() && !configured.isEmpty()) return configured;
  double shorter = std::min(viewSize.width, viewSize.height);
  double longer = std::max(viewSize.width, viewSize.height);
  if (direction == 1) return cg::Rect{{0, 0}, {shorter, longer}};
  return cg::Rect{{0, 0}, {longer, shorter}};
}

bool SWebViewController::isSameOrigin(const ns::URLRef& a, const ns::URLRef& b) {
  if (!a || !b) return false;
  auto scheme = [](const ns::URLRef& u) { return lower(u->scheme().value_or("")); };
  auto port = [&](const ns::URLRef& u) {
    if (auto p = u->port()) return *p;
    std::string s = scheme(u);
    // Schemes other than http and https have no default port here, so two such addresses without
    // an explicit port both give -1 and compare by scheme and host alone.
    return s == "https" ? 443 : s == "http" ? 80 : -1;
  };
  // Scheme and host compare without regard to case. An empty scheme never matches, so two
  // addresses that both lack one are not the same origin.
  return scheme(a) == scheme(b) && !scheme(a).empty() && lower(a->host().value_or("")) == lower(b->host().value_or("")) &&
         port(a) == port(b);
}

void SWebViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(ui::Color::blackColor()->colorWithAlphaComponent(0.6));

  auto appInfo = SDataCenter::getInstance()->appInfo();
  // The frame is fitted once, here, so a setWebViewFrame after this does not move the web view.
  // Without app info the direction is 0, which gives a landscape frame.
  webViewFrame_ = fittedWebViewFrame(webViewFrame_, root->frame().size, appInfo ? appInfo->direction() : 0);

  ui::ImageRef closeImage = closeButtonNormalImage_ ? closeButtonNormalImage_ : SUtils::imageFromBundle("btn_close");

  webView_ = std::make_shared<ui::WebView>(webViewFrame_);
  webView_->scrollView()->setBounces(false);
  webView_->scrollView()->setShowsVerticalScrollIndicator(false);
  webView_->setUserInteractionEnabled(true);
  webView_->setScalesPageToFit(true);
  webView_->setAllowsInlineMediaPlayback(true);
  webView_->setDelegate(sharedFromThis<SWebViewController>());
  root->addSubview(webView_);

  // With no image at all, the button is a bare 44 by 44 square.
  cg::Size imageSize = closeImage ? closeImage->size() : cg::Size{kBareCloseButtonSide, kBareCloseButtonSide};
  auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
  // The button's frame is in the web view's coordinates: flush with its right edge, at its top.
  button->setFrame(cg::Rect{{webViewFrame_.size.width - imageSize.width, 0}, imageSize});
  button->setBackgroundImage(closeImage, ui::ControlStateNormal);
  button->addTarget(sharedFromThis<SWebViewController>(), "onCloseButtonTapped", ui::ControlEventTouchUpInside);
  webView_->addSubview(button);

  auto address = ns::URL::URLWithString(url_);
  // The address is checked again here, since setUrl can be called without going through
  // SUtils::openWebView.
  if (address && SDataCenter::isWebAddress(url_)) {
    webView_->loadRequest(ns::URLRequest::requestWithURL(address));
  } else {
    SDKLog(ns::format("-[SWebViewController viewDidLoad] not a web address, not opened: %@", url_));
  }
  // The web view puts its page views in place when the load starts; the close button stays over them.
  webView_->bringSubviewToFront(button);

  // The delegate hears this even when the address was refused and nothing loads.
  if (auto d = delegate()) d->onWebViewControllerDidLoad();
}

void SWebViewController::viewDidDisappear(bool animated) {
  ui::ViewController::viewDidDisappear(animated);
  if (auto d = delegate()) d->onWebViewControllerDidDisappear();
}

void SWebViewController::onCloseButtonTapped() {
  UI_ASSERT_MAIN();
  // Any running load is stopped before the overlay window is removed.
  if (webView_ && webView_->isLoading()) webView_->stopLoading();
  SWindowManager::getInstance()->removeTopWindow();
}

bool SWebViewController::webViewShouldStartLoadWithRequest(const ui::WebViewRef&, const ns::URLRequestRef& request,
                                                           ui::WebViewNavigationType) {
  auto url = request ? request->URL() : nullptr;
  // about:blank is let through along with web addresses; everything else, including a missing
  // request or URL, is refused.
  if (url && (SDataCenter::isWebAddress(url->absoluteString()) || url->absoluteString() == "about:blank")) return true;
  SDKLog(ns::format("-[SWebViewController webView:shouldStartLoadWithRequest:navigationType:] refused %@",
                    url ? url->absoluteString() : std::string("(null)")));
  return false;
}

void SWebViewController::webViewDidFinishLoad(const ui::WebViewRef& webView) {
  if (!webView) return;
  auto context = webView->javaScriptContext();
  if (!context) return;
  // Only a page of the origin the SDK opened may talk to it: a page that navigated elsewhere
  // (a link, a redirect) gets no bridge.
  auto page = webView->page();
  // The page's own address is preferred; the request's address is used only when there is no page.
  ns::URLRef shown = page ? page->url() : (webView->request() ? webView->request()->URL() : nullptr);
  if (!isSameOrigin(shown, ns::URL::URLWithString(url_))) {
    SDKLog(ns::format("-[SWebViewController webViewDidFinishLoad:] no JsToClient for %@",
                      shown ? shown->absoluteString() : std::string("(null)")));
    return;
  }
  // Each qualifying load installs a new bridge object, which holds only a weak reference to this
  // controller.
  context->setObject("JsToClient", std::make_shared<JsToClient>(sharedFromThis<SWebViewController>()));
}

void SWebViewController::call(const std::optional<std::string>& text) {
  if (!text || text->empty()) return;
  // A page's command makes no more values than one reply may.
  ns::Value command = ns::boundedJSONObject(*text, ns::NSJSONReadingMutableContainers | ns::NSJSONReadingMutableLeaves);
  auto object = command.dictionary();
  if (!object) return;
  ns::Value action = (*object)["action"];
  // An object whose "action" is missing or nil is dropped; a missing "param" is passed on as nil.
  if (action.isNil()) return;
  ns::Value param = (*object)["param"];
  // Pages call from their script thread; the opener hears it where the SDK lives.
  std::weak_ptr<SWebViewController> weak = sharedFromThis<SWebViewController>();
  // Through the weak reference, a controller that is gone before the block runs drops the command.
  // Action and param are copied into the block.
  dispatch::async(dispatch::main(), [weak, action, param] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate()) d->onWebViewControllerReceivedJavaScript(action, param);
  });
}
