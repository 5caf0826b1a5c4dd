/*
 * Builds and drives one cashier page: make binds it to its service and to status-bar turns,
 * openWithUrl lays out the bar and web view and starts the first load, and the web view's
 * callbacks then run the page. Each address the page is about to load passes the host allow-list
 * and then, in order, the result exits, the bridge commands, the internal schemes and the wallet
 * schemes before it may load. Page-side bridge calls and toolbar taps lead to back, refresh, title
 * and button changes, further pages through the service, or onExitWithResult, which queues the
 * service's close.
 */
#include "payclient/cashier/MQPWebVC.h"

#include "payclient/transport/APayBase64.h"
#include "payclient/APayGatewaySettings.h"
#include "payclient/NSStringAPEX.h"
#include "payclient/cashier/APayH5WapViewToolbar.h"
#include "payclient/cashier/MQPWebProgress.h"
#include "payclient/cashier/MQPWebService.h"
#include "payclient/track/MQPTrackManager.h"
#include "payclient/views/MMPTools.h"
#include "platform/core/Format.h"
#include "platform/core/TextValues.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageNamed.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

using S = NSStringAPEX;

// The bridge script, read once from the resource bundle (again while it could not be read).
std::optional<std::string>& bridgeScript() {
  // Allocated once and never freed, so every page in the process shares one cached script; an
  // empty optional means the file is not read yet, and loadJSBridge retries then.
  static auto* script = new std::optional<std::string>();
  return *script;
}

// Formats a list for error logs, e.g. {"a", "b"} gives "(a, b)" and an empty list gives "()".
std::string joined(const std::vector<std::string>& list) {
  std::string text = "(";
  for (std::size_t i = 0; i < list.size(); ++i) text += (i ? ", " : "") + list[i];
  return text + ")";
}

// Reads a bridge flag: text goes through ns::boolValue, a number through its boolValue, and any
// other kind of value counts as false.
bool readsTrue(const ns::Value& value) {
  if (const std::string* text = value.string()) return ns::boolValue(*text);
  if (const ns::Number* number = value.number()) return number->boolValue();
  return false;
}

bool landscape(ui::InterfaceOrientation orientation) {
  return orientation == ui::InterfaceOrientation::LandscapeRight || orientation == ui::InterfaceOrientation::LandscapeLeft;
}

constexpr const char* kBackText = "\xE8\xBF\x94\xE5\x9B\x9E";     // 返回
constexpr const char* kRefreshText = "\xE5\x88\xB7\xE6\x96\xB0";  // 刷新

}  // namespace

// The observer captures only a weak pointer, so a page freed before a turn is not kept alive and
// the callback does nothing.
std::shared_ptr<MQPWebVC> MQPWebVC::make(const std::shared_ptr<MQPWebService>& service) {
  auto page = std::make_shared<MQPWebVC>();
  page->service_ = service;
  std::weak_ptr<MQPWebVC> weak = page;
  ns::NotificationCenter::defaultCenter().addObserver(page, ui::UIApplicationDidChangeStatusBarOrientationNotification,
                                                      nullptr, [weak](const ns::Notification&) {
                                                        if (auto self = weak.lock()) self->statusBarFrameOrOrientationChanged();
                                                      });
  return page;
}

// Removes the page's observers and clears the web view's and scroll view's delegates, so neither
// is left pointing at this page.
MQPWebVC::~MQPWebVC() {
  ns::NotificationCenter::defaultCenter().removeObserver(this);
  if (webView_) {
    webView_->setDelegate(nullptr);
    if (webView_->scrollView()) webView_->scrollView()->setDelegate(nullptr);
  }
}

// Empty when no title label was built, the same as an untitled page.
std::string MQPWebVC::pageTitle() const {
  auto label = std::dynamic_pointer_cast<ui::Label>(titleLabel_);
  return label ? label->text() : std::string();
}

// The bar is always given back and refresh buttons; the title label is built even for an empty
// title, so setPageTitle can fill it later.
bool MQPWebVC::openWithUrl(const std::string& url, const std::string& method, const std::string& title, int) {
  setupNaviBar4VC(std::string("back"), title, std::string("refresh"));
  view()->setBackgroundColor(ui::Color::whiteColor());
  auto app = ui::Application::sharedApplication();
  double statusBar = app->statusBarFrame().size.height;
  cg::Size size = view()->frame().size;
  auto orientation = static_cast<int>(app->statusBarOrientation());
  // For a raw orientation value of 0 or 4 the web view fills the view; otherwise it starts below
  // the status bar and stops above the home indicator, e.g. a 390×844 view, a 47-point bar and a
  // 34-point inset give (0, 47, 390, 763).
  cg::Rect frame = orientation == 0 || orientation == 4
                       ? view()->bounds()
                       : cg::Rect(0, statusBar, size.width, size.height - statusBar - safeAreaHeight());
  webView_ = std::make_shared<ui::WebView>(frame);
  webView_->setDelegate(sharedFromThis<MQPWebVC>());
  webView_->scrollView()->setDelegate(sharedFromThis<MQPWebVC>());
  webView_->setBackgroundColor(ui::Color::whiteColor());
  webView_->setOpaque(false);
  view()->addSubview(webView_);
  auto address = ns::URL::URLWithString(url);
  // The web view is already in place at this point, so a failed open still leaves an empty page
  // behind.
  if (url.empty() || !address) return false;
  urlRequest_ = ns::MutableURLRequest::requestWithURL(address);
  if (!method.empty()) urlRequest_->setHTTPMethod(method);
  webView_->loadRequest(urlRequest_);
  return true;
}

// A missing part is skipped; a left text that is empty still becomes the back button, while the
// right button needs a non-empty text.
void MQPWebVC::setupNaviBar4VC(const std::optional<std::string>& left, const std::optional<std::string>& title,
                               const std::optional<std::string>& right) {
  if (title) {
    auto label = labelWithFrame(cg::Rect(0, 0, 200, 44), true, 19, *title);
    label->setTextColor(MMPTools::colorWithHexStr("#111111"));
    label->setAccessibilityTraits(ui::AccessibilityTraitHeader);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->sizeToFit();
    titleLabel_ = label;
    navigationItem()->setTitleView(label);
  }
  // backButton_ keeps the button so showBackButton can hide it later.
  if (left) {
    auto item = leftItem(true, *left, &MQPWebVC::doClickNaviLeftAction);
    backButton_ = item->customView();
    navigationItem()->setLeftBarButtonItem(item);
  }
  // refreshButton_ is what showRefreshButton toggles while pages load.
  if (right && !right->empty()) {
    auto item = leftItem(false, *right, &MQPWebVC::doClickNaviRightAction);
    // leftItem clears the refresh text, leaving the button with an empty accessibility label, so a
    // spoken label is set again here.
    if (*right == "refresh") item->customView()->setAccessibilityLabel(kRefreshText);
    refreshButton_ = item->customView();
    navigationItem()->setRightBarButtonItem(item);
  }
}

// Builds a 60×44 button whose drawn content lives in a container view; the same helper serves the
// right side when isLeft is false.
std::shared_ptr<ui::BarButtonItem> MQPWebVC::leftItem(bool isLeft, std::string text, void (MQPWebVC::*action)()) {
  cg::Rect frame(15, 0, 60, 44);
  if (isLeft) {
    // Pulls the content towards the screen's edge, past the bar's own margin (wider on the
    // large phones of scale 3).
    auto screen = ui::Screen::mainScreen();
    double width = screen->bounds().size.width;
    // For example, a 414-point-wide screen at scale 3 gets -20, while a 375-point one gets -16
    // because the width test is strict.
    frame.origin.x = screen->scale() >= 3 && width > 375 && width < 768 ? -20 : -16;
  }
  auto container = std::make_shared<ui::View>(frame);
  double labelX = 15;
  // An empty or "back" text becomes the shown back text; when the arrow image loads, the label
  // starts 4 points after it.
  if (isLeft && (text.empty() || text == "back")) {
    text = kBackText;
    if (auto image = imageViewWithImageName("apay_msp_back.png")) {
      cg::Size s = image->frame().size;
      image->setFrame(cg::Rect(15, (44 - s.height) / 2, s.width, s.height));
      container->addSubview(image);
      labelX = 15 + s.width + 4;
    }
  }
  // The refresh side shows only its icon, right-aligned to x = 45; the text is cleared, so no
  // label is added.
  if (!isLeft && text == "refresh") {
    if (auto image = imageViewWithImageName("apay_msp_refresh.png")) {
      cg::Size s = image->frame().size;
      image->setFrame(cg::Rect(45 - s.width, (44 - s.height) / 2, s.width, s.height));
      container->addSubview(image);
    }
    text.clear();
  }
  // Right-side labels are right-aligned to x = 45 as well; both kinds of label are centred
  // vertically in the 44-point bar.
  if (!text.empty()) {
    auto label = labelWithFrame(cg::Rect(labelX, 5, 60, 45), false, 16, text);
    label->sizeToFit();
    cg::Size s = label->frame().size;
    double x = labelX;
    if (!isLeft) {
      label->setTextAlignment(ui::TextAlignment::Right);
      x = 45 - s.width;
    }
    label->setFrame(cg::Rect(x, (44 - s.height) / 2, s.width, s.height));
    container->addSubview(label);
  }
  // The container takes no touches, so taps on the picture or label reach the button beneath it.
  container->setUserInteractionEnabled(false);
  container->setExclusiveTouch(false);

  auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
  button->setFrame(frame);
  button->titleLabel()->setFont(ui::Font::systemFontOfSize(12));
  button->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
  button->setBackgroundImage(nullptr, ui::ControlStateNormal);
  button->setBackgroundImage(nullptr, ui::ControlStateHighlighted);
  button->addSubview(container);
  // Only a weak pointer is captured, so the button, which the page owns, does not keep the page
  // alive; the action is called through the member pointer.
  std::weak_ptr<MQPWebVC> weak = sharedFromThis<MQPWebVC>();
  button->addHandler(
      [weak, action](const ui::ControlRef&, const ui::EventRef&) {
        if (auto self = weak.lock()) ((*self).*action)();
      },
      ui::ControlEventTouchUpInside);
  button->setAccessibilityLabel(text);
  button->setIsAccessibilityElement(true);
  return ui::BarButtonItem::itemWithCustomView(button);
}

// Labels get the blue text colour by default; setupNaviBar4VC overrides it for the title.
std::shared_ptr<ui::Label> MQPWebVC::labelWithFrame(const cg::Rect& frame, bool isBold, double size,
                                                    const std::string& text) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(isBold ? ui::Font::boldSystemFontOfSize(size) : ui::Font::systemFontOfSize(size));
  label->setText(text);
  label->setTextColor(MMPTools::colorWithHexStr("#108ee9"));
  label->setBackgroundColor(ui::Color::clearColor());
  return label;
}

// Loads "<bundleName>/<name>"; without a service the path becomes "/<name>". Gives nullptr when
// the image is missing, so callers skip it.
std::shared_ptr<ui::ImageView> MQPWebVC::imageViewWithImageName(const std::string& name) const {
  auto svc = service();
  ui::ImageRef image = ui::imageNamed((svc ? svc->bundleName() : std::string()) + "/" + name);
  if (!image) return nullptr;
  cg::Size size = image->size();
  auto view = std::make_shared<ui::ImageView>(cg::Rect(0, 0, size.width, size.height));
  view->setImage(image);
  return view;
}

// While a swipe still decelerates, the tap is only recorded; scrollViewDidEndDecelerating runs it
// again once the content stops.
void MQPWebVC::doClickNaviLeftAction() {
  if (isScrolling_) {
    isEnding_ = true;
    return;
  }
  auto svc = service();
  // Without the bridge, or without a web view, the tap is a plain back.
  if (!svc || !svc->shouldLoadJSBridge() || !webView_) return back();
  // A page-registered 'h5BackAction' listener takes the tap completely; native back does not run.
  if (ns::boolValue(webView_->stringByEvaluatingJavaScriptFromString("window.APayJSBridge.hasListener('h5BackAction');"))) {
    webView_->stringByEvaluatingJavaScriptFromString("window.APayJSBridge.callListener('h5BackAction');");
    return;
  }
  // A page without that listener may still define the global function; only an exact "true" reply
  // stops the native back.
  if (webView_->stringByEvaluatingJavaScriptFromString("apayjsbridgeH5BackAction();") != "true") back();
}

void MQPWebVC::scrollViewWillBeginDecelerating(const ui::ScrollViewRef&) { isScrolling_ = true; }

// A tap deferred during the swipe is replayed here once, and isEnding_ is cleared first.
void MQPWebVC::scrollViewDidEndDecelerating(const ui::ScrollViewRef&) {
  isScrolling_ = false;
  if (!isEnding_) return;
  isEnding_ = false;
  doClickNaviLeftAction();
}

// Returns false for every address the page handles itself or hands on, and true only for addresses
// the web view should load.
bool MQPWebVC::webViewShouldStartLoadWithRequest(const ui::WebViewRef&, const ns::URLRequestRef& request,
                                                 ui::WebViewNavigationType) {
  ns::URLRef url = request ? request->URL() : nullptr;
  if (!url) return false;
  auto svc = service();
  // An empty allow-list allows all hosts; an address without a host is checked as "", which fails
  // unless "" is listed.
  if (svc && !svc->whiteHostList().empty()) {
    const auto& hosts = svc->whiteHostList();
    std::string host = url->host().value_or("");
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
      onWebErr(ns::format("webloaderr(unknowHost(%@))", host), ns::format("host(%@) not in [%@]", host, joined(hosts)));
      onExitWithResult(std::nullopt);
      // The cashier is closing: the address goes no further (no load, wallet or bridge command).
      return false;
    }
  }
  // Result addresses come before bridge commands, so a merchant prefix still closes the cashier
  // with the bridge off.
  if (onH5PayHandler(url)) return false;
  if (svc && svc->shouldLoadJSBridge() && onJSBridgeHandler(url)) return false;
  std::string scheme = url->scheme().value_or("");
  // Internal schemes are never loaded, whether or not a handler used them.
  if (scheme == "apaymonitor" || scheme == "apayreport" || scheme == "apaybridge" || scheme == "hybrid") return false;
  std::string lower = S::lowercase(url->absoluteString());
  if (S::contains(lower, "ayjsbridge://")) return false;
  // Wallet addresses go to the system, and the page stays where it is.
  if (S::hasPrefix(lower, "apay://") || S::hasPrefix(lower, "apays://")) {
    ui::Application::sharedApplication()->openURL(url);
    return false;
  }
  return true;
}

bool MQPWebVC::navigationBarHidden() const {
  auto navigation = navigationController();
  return navigation && navigation->isNavigationBarHidden();
}

// With the navigation bar hidden, the bottom toolbar carries the controls and the progress line
// instead.
void MQPWebVC::webViewDidStartLoad(const ui::WebViewRef&) {
  bool barHidden = navigationBarHidden();
  if (barHidden) showToolbar();
  // The progress line is made once, and its parent is chosen at the first load; later loads only
  // move it.
  if (!progress_) {
    progress_ = MQPWebProgress::make(cg::Rect());
    auto navigation = navigationController();
    if (barHidden && toolbar_) toolbar_->addSubview(progress_);
    else if (navigation) navigation->navigationBar()->addSubview(progress_);
  }
  // In the bar it sits at the bar's height, along the bar's lower edge; in the toolbar it sits at
  // y = 0. It is always 2 points tall and screen-wide.
  double y = barHidden ? 0 : (navigationController() ? navigationController()->navigationBar()->frame().size.height : 0);
  progress_->setFrame(cg::Rect(0, y, MMPTools::screenRect().size.width, 2));
  progress_->startProgress();
  // Refresh is hidden while loading and shown again on finish or failure.
  showRefreshButton(false);
}

// The toolbar is created on first use with weak callbacks: its close button exits the cashier with
// no result and its other button refreshes.
void MQPWebVC::showToolbar() {
  if (!toolbar_) {
    cg::Size screen = ui::Screen::mainScreen()->bounds().size;
    bool turned = landscape(ui::Application::sharedApplication()->statusBarOrientation());
    // In landscape with bounds still reported in portrait, width and height are swapped: a 390×844
    // screen gives (0, 346, 844, 44).
    cg::Rect frame = turned && screen.width < screen.height ? cg::Rect(0, screen.width - 44, screen.height, 44)
                                                               : cg::Rect(0, screen.height - 44, screen.width, 44);
    auto svc = service();
    toolbar_ = APayH5WapViewToolbar::make(frame, svc ? svc->bundleName() : std::string());
    std::weak_ptr<MQPWebVC> weak = sharedFromThis<MQPWebVC>();
    toolbar_->setShutDown(
        [weak] {
          if (auto self = weak.lock()) self->onExitWithResult(std::nullopt);
        },
        [weak] {
          if (auto self = weak.lock()) self->refresh();
        });
    view()->addSubview(toolbar_);
  }
  toolbar_->setHidden(false);
}

void MQPWebVC::hideToolbar() {
  if (toolbar_) toolbar_->setHidden(true);
}

// Waits 0.2 s so the window has its new bounds before layout; a page freed meanwhile is skipped.
void MQPWebVC::statusBarFrameOrOrientationChanged() {
  std::weak_ptr<MQPWebVC> weak = sharedFromThis<MQPWebVC>();
  dispatch::after(0.2, dispatch::main(), [weak] {
    if (auto self = weak.lock()) self->rotateAccordingToStatusBarOrientationAndSupportedOrientations();
  });
}

// Does nothing without a key window; the page view takes the window's full bounds.
void MQPWebVC::rotateAccordingToStatusBarOrientationAndSupportedOrientations() {
  auto window = MMPTools::keyWindow();
  if (!window) return;
  auto app = ui::Application::sharedApplication();
  cg::Rect bounds = window->bounds();
  double w = bounds.size.width, h = bounds.size.height;
  double statusBar = app->statusBarFrame().size.height;
  double bottom = safeAreaHeight();
  view()->setFrame(bounds);
  if (webView_) {
    // In landscape the web view starts at the top and only the home-indicator inset is taken off;
    // in portrait the status bar is taken off as well.
    webView_->setFrame(landscape(app->statusBarOrientation()) ? cg::Rect(0, 0, w, h - bottom)
                                                              : cg::Rect(0, statusBar, w, h - statusBar - bottom));
  }
  if (toolbar_) {
    cg::Size screen = ui::Screen::mainScreen()->bounds().size;
    // Unlike showToolbar this uses screen bounds as reported, with no swap.
    toolbar_->setFrame(cg::Rect(0, screen.height - 44, screen.width, 44));
  }
}

double MQPWebVC::safeAreaHeight() {
  auto window = MMPTools::keyWindow();
  if (!window) return 0;
  return std::max(0.0, window->safeAreaInsets().bottom);
}

// Runs after each load, including in-page loads, so the bridge script is injected again every
// time.
void MQPWebVC::webViewDidFinishLoad(const ui::WebViewRef&) {
  // document.title fills only a still-empty title; a title set by the caller or the bridge is
  // kept.
  if (pageTitle().empty() && webView_) {
    std::string title = webView_->stringByEvaluatingJavaScriptFromString("document.title");
    if (!title.empty()) setPageTitle(title);
  }
  if (progress_) progress_->stopProgress();
  showRefreshButton(true);
  // With the bar hidden, the toolbar is visible only while a load runs.
  if (navigationBarHidden()) hideToolbar();
  auto svc = service();
  if (svc && svc->shouldLoadJSBridge() && webView_) {
    loadJSBridge();
    if (ns::boolValue(webView_->stringByEvaluatingJavaScriptFromString("window.APayJSBridge.hasListener('h5PageFinished');")))
      webView_->stringByEvaluatingJavaScriptFromString("window.APayJSBridge.callListener('h5PageFinished');");
  }
}

// Logs the failure with the failing address, then lets onH5PayWithError decide whether the cashier
// closes.
void MQPWebVC::webViewDidFailLoadWithError(const ui::WebViewRef&, const ns::ErrorRef& error) {
  if (progress_) progress_->stopProgress();
  showRefreshButton(true);
  if (!error) return;
  const std::string* failing = error->userInfo()[ns::NSURLErrorFailingURLStringErrorKey].string();
  onWebErr(ns::format("webloaderr(loadFail(%ld))", error->code()), failing ? *failing : "");
  onH5PayWithError(error);
}

// Returns true when the address ended the cashier; onExitWithResult only queues the close, so the
// page stays alive until it runs.
bool MQPWebVC::onH5PayHandler(const ns::URLRef& url) {
  std::string absolute = url->absoluteString();
  auto query = url->query();
  // This prefix test is case-sensitive; a result is given only for host "h5quit" with a non-empty
  // query, otherwise the exit carries nothing.
  if (S::hasPrefix(absolute, "sdklite://")) {
    std::optional<ns::Dictionary> result;
    if (url->host() == std::optional<std::string>("h5quit") && query && !query->empty()) result = resultDicWithQuery(*query);
    onExitWithResult(result);
    return true;
  }
  // Only an exact match with the gateway's quit address closes with this fixed three-key result.
  if (absolute == APayGatewaySettings::quitAddress()) {
    onExitWithResult(ns::Dictionary{
        {"memo", "session\xE8\xB6\x85\xE6\x97\xB6\xE6\x88\x96\xE8\x80\x85\xE7\x95\x8C\xE9\x9D\xA2\xE5\x8A\xA0\xE8\xBD\xBD"
                 "\xE5\xBC\x82\xE5\xB8\xB8\xEF\xBC\x8C\xE7\x94\xA8\xE6\x88\xB7\xE7\x82\xB9\xE5\x87\xBB\xE9\x80\x80\xE5\x87\xBA"},
        {"result", ""},
        {"resultStatus", "6001"}});
    return true;
  }
  // The merchant prefix is compared in lowercase on both sides, so case differences still match.
  auto svc = service();
  // An empty prefix is a prefix of nothing, as the platform's string test has it.
  if (svc && svc->paramsStr() && !svc->paramsStr()->empty() &&
      S::hasPrefix(S::lowercase(absolute), S::lowercase(*svc->paramsStr()))) {
    std::optional<ns::Dictionary> result;
    if (query && !query->empty()) result = resultDicWithQuery(*query);
    onExitWithResult(result);
    return true;
  }
  return false;
}

// Splits a query into a flat dictionary without decoding: "resultStatus=9000&memo=ok" gives
// {resultStatus: "9000", memo: "ok"}. A piece with no "=" or more than one, like "a=b=c", is
// dropped.
ns::Dictionary MQPWebVC::resultDicWithQuery(const std::string& query) {
  ns::Dictionary result;
  for (const std::string& piece : S::split(query, "&")) {
    auto parts = S::split(piece, "=");
    if (parts.size() == 2) result.setObject(parts[1], parts[0]);
  }
  return result;
}

// Takes the failing address from the URL entry, or else from the string entry; no exit follows
// when neither holds an address.
void MQPWebVC::onH5PayWithError(const ns::ErrorRef& error) {
  ns::Value failing = error->userInfo()[ns::NSURLErrorFailingURLErrorKey];
  std::string address;
  if (auto url = failing.as<ns::URL>()) address = url->absoluteString();
  else if (const std::string* text = error->userInfo()[ns::NSURLErrorFailingURLStringErrorKey].string()) address = *text;
  auto svc = service();
  // Only failed http(s) loads close the cashier, and only when a merchant prefix is set, even an
  // empty one.
  if (!(S::hasPrefix(address, "http://") || S::hasPrefix(address, "https://")) || !svc || !svc->paramsStr()) return;
  const std::string& prefix = *svc->paramsStr();
  // Failures on the merchant's return address or an sdklite address are left alone; this prefix
  // test is case-sensitive, unlike onH5PayHandler's.
  if ((!prefix.empty() && S::hasPrefix(address, prefix)) || S::hasPrefix(address, "sdklite://")) return;
  // Error code -999 never closes the cashier.
  if (error->code() == -999) return;
  onExitWithResult(ns::Dictionary{{"memo", "web\xE5\x8A\xA0\xE8\xBD\xBD\xE5\xA4\xB1\xE8\xB4\xA5"}, {"result", ""},
                                  {"resultStatus", "6002"}});
}

// Claims every apayjsbridge address, so unknown commands are swallowed without loading.
bool MQPWebVC::onJSBridgeHandler(const ns::URLRef& url) {
  if (url->scheme() != std::optional<std::string>("apayjsbridge")) return false;
  std::string command = url->host().value_or("");
  auto params = dictionaryFromString(url->query()).value_or(ns::Dictionary());
  // "bshow" wins over "show" when both are present; a missing key reads false.
  auto flag = [&] { return readsTrue(params.contains("bshow") ? params["bshow"] : params["show"]); };
  if (command == "onBack") back();
  else if (command == "onRefresh") refresh();
  else if (command == "setTitle") setPageTitle(S::textOf(params["title"]).value_or(""));
  else if (command == "onExit") onExitWithResult(exitResult(S::textOf(params["result"]).value_or("")));
  else if (command == "showBackButton") showBackButton(flag());
  else if (command == "onLoadJs") loadJSBridge();
  else if (command == "callNativeFunc") onCallNativeFunc(url->query().value_or(""));
  return true;
}

// Turns base64 text into JSON, reads its "name", and takes memo, status and text from the quoted
// arguments of each "loc:setResult" segment.
std::optional<ns::Dictionary> MQPWebVC::exitResult(const std::string& result) {
  if (result.empty()) return std::nullopt;
  auto bytes = apBase64Decode(result);
  if (!bytes) return std::nullopt;
  ns::Value json = MMPTools::dictFromData(ns::Value::data(*bytes));
  const auto name = S::textOf(json["name"]);
  if (!name) return std::nullopt;
  std::optional<ns::Dictionary> found;
  // Segments are split on ";" and the last one with a non-empty status wins.
  for (const std::string& segment : S::split(*name, ";")) {
    if (!S::hasPrefix(segment, "loc:setResult")) continue;
    // For example, loc:setResult('m','9000','r') splits on the quote into seven parts, giving memo
    // "m", status "9000" and text "r"; with five parts the text stays empty.
    auto p = S::split(segment, "'");
    std::string memo, status, text;
    if (p.size() >= 5) {
      memo = p[1];
      status = p[3];
    }
    if (p.size() >= 7) text = p[5];
    if (!status.empty()) found = ns::Dictionary{{"memo", memo}, {"result", text}, {"resultStatus", status}};
  }
  return found;
}

// Text of one character or less gives nothing; otherwise the result is a dictionary, perhaps
// empty.
std::optional<ns::Dictionary> MQPWebVC::dictionaryFromString(const std::optional<std::string>& text) {
  if (!text || text->size() <= 1) return std::nullopt;
  ns::Dictionary result;
  for (const std::string& piece : S::split(*text, "&")) {
    std::size_t equals = piece.find('=');
    // Skips pieces with no "=", an empty key or an empty value; a value that S::decode rejects is
    // dropped too.
    if (equals == std::string::npos || equals == 0 || equals + 1 == piece.size()) continue;
    if (auto value = S::decode(piece.substr(equals + 1))) result.setObject(*value, piece.substr(0, equals));
  }
  return result;
}

// Returns the text after start, cut at end when end occurs; when start is absent the whole text is
// searched for end.
std::optional<std::string> MQPWebVC::subStrInStr(const std::string& text, const std::string& start,
                                                 const std::optional<std::string>& end) {
  if (text.empty() || start.empty()) return std::nullopt;
  std::size_t at = text.find(start);
  // Example: "func=title&cbId=3&data=x" with start "func=" and end "&cbId=" gives "title".
  std::string rest = at == std::string::npos ? text : text.substr(at + start.size());
  if (end) {
    if (std::size_t stop = rest.find(*end); stop != std::string::npos) rest = rest.substr(0, stop);
  }
  return rest;
}

// The query carries func, cbId and data, with data last; everything after "&data=" is decoded and
// read as a dictionary.
void MQPWebVC::onCallNativeFunc(const std::string& query) {
  if (query.empty()) return;
  std::string function = subStrInStr(query, "func=", std::string("&cbId=")).value_or("");
  std::string dataText = subStrInStr(query, "&data=", std::nullopt).value_or("");
  ns::Value data;
  // A page's text: read within the value budget of any text the payment client reads.
  if (!dataText.empty())
    if (auto decoded = S::decode(dataText)) data = MMPTools::dictFromStr(*decoded);
  // Reads data["bshow"] only when data is a dictionary that holds it; otherwise data["show"] is
  // read.
  auto flag = [&] { return readsTrue(data.isDictionary() && data.dictionary()->contains("bshow") ? data["bshow"] : data["show"]); };
  if (function == "back") back();
  else if (function == "refresh") refresh();
  else if (function == "title") { if (const auto t = S::textOf(data["title"])) setPageTitle(*t); }
  else if (function == "exit") onExitWithResult(exitResult(S::textOf(data["result"]).value_or("")));
  else if (function == "backButton") showBackButton(flag());
  else if (function == "refreshButton") showRefreshButton(flag());
  else if (function == "action") {
    // Action payloads go to the service's delegate as they are; without a delegate they are
    // dropped.
    if (auto svc = service(); svc && svc->delegate()) svc->delegate()->webServiceOnJSAction(svc, data);
  } else if (function == "pushWindow") {
    if (auto dict = data.dictionary()) pushWnd(*dict);
  }
}

// Asks the service to push a new page; an empty or missing url does nothing, and method and title
// default to empty.
void MQPWebVC::pushWnd(const ns::Dictionary& data) {
  auto svc = service();
  const auto url = S::textOf(data["url"]);
  if (svc && url && !url->empty())
    svc->openWithUrl(*url, S::textOf(data["method"]).value_or(""), S::textOf(data["title"]).value_or(""), 0);
}

// Reads bridge.js from "<main bundle>/<bundleName>/bridge.js" at most once per process, then
// evaluates it in the current page.
void MQPWebVC::loadJSBridge() {
  auto svc = service();
  if (!svc || !webView_) return;
  if (!bridgeScript()) {
    std::string path = ns::Bundle::mainBundle()->bundlePath() + "/" + svc->bundleName() + "/bridge.js";
    if (auto bytes = ns::FileManager::defaultManager()->contentsAtPath(path)) bridgeScript() = std::string(bytes->begin(), bytes->end());
  }
  if (bridgeScript()) webView_->stringByEvaluatingJavaScriptFromString(*bridgeScript());
}

// Tracked only when both the error tag and the log text are non-empty.
void MQPWebVC::onWebErr(const std::string& error, const std::string& log) {
  if (!error.empty() && !log.empty()) MQPTrackManager::shared()->onTrackBizError(error, log);
}

// Goes back through web history first; on the first page the service decides what back means.
void MQPWebVC::back() {
  if (webView_ && webView_->canGoBack()) webView_->goBack();
  else if (auto svc = service()) svc->onServiceBack();
}

// Reloads the current page when it has an address; otherwise it loads the opening request again,
// e.g. after the first load failed.
void MQPWebVC::refresh() {
  if (!webView_) return;
  auto current = webView_->request();
  if (current && current->URL() && !current->URL()->absoluteString().empty()) webView_->reload();
  else if (urlRequest_) webView_->loadRequest(urlRequest_);
}

// An empty title, or a page without a title label, leaves the title unchanged.
void MQPWebVC::setPageTitle(const std::string& title) {
  auto label = std::dynamic_pointer_cast<ui::Label>(titleLabel_);
  if (title.empty() || !label) return;
  label->setText(title);
  label->sizeToFit();
}

void MQPWebVC::onExitWithResult(const std::optional<ns::Dictionary>& result) {
  // Queued, so a page that ends the cashier while it is being opened still closes it.
  std::weak_ptr<MQPWebService> weak = service_;
  // A weak pointer lets a service that is freed before the block runs drop the close.
  dispatch::async(dispatch::main(), [weak, result] {
    if (auto svc = weak.lock()) svc->closeWithResult(result);
  });
}

// Does nothing before the bar's buttons exist.
void MQPWebVC::showBackButton(bool show) {
  if (backButton_) backButton_->setHidden(!show);
}

void MQPWebVC::showRefreshButton(bool show) {
  if (refreshButton_) refreshButton_->setHidden(!show);
}
