#include "platform/web/WebView.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/core/Clock.h"
#include "platform/net/URLTransfer.h"

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Utf16.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CrossOrigin.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLError.h"
#include "platform/net/URLResponse.h"
#include "platform/system/DeviceProfile.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/web/LocalFiles.h"
#include "platform/web/Origin.h"

namespace ui {

namespace {

// The objects along the platform's key path to a page's script context.
class WebFrame : public objc::Object {
 public:
  OBJC_CLASS(WebFrame)
  std::weak_ptr<WebView> owner;
  std::shared_ptr<js::Context> javaScriptContext() const {
    auto w = owner.lock();
    return w ? w->javaScriptContext() : nullptr;
  }
};

class LegacyWebView : public objc::Object {
 public:
  OBJC_CLASS(LegacyWebView)
  std::shared_ptr<WebFrame> mainFrame = std::make_shared<WebFrame>();
};

class WebBrowserView : public View {
 public:
  OBJC_CLASS(WebBrowserView)
  WebBrowserView() : View(cg::Rect()) {}
  std::shared_ptr<LegacyWebView> webView = std::make_shared<LegacyWebView>();
};

// Hears the page on main and hands it to the web view.
// One per page: a page that has been replaced loses its listener and is heard no more.
class PageListener : public web::PageDelegate {
 public:
  explicit PageListener(std::weak_ptr<WebView> view) : view_(std::move(view)) {}
  void pageRequestsNavigation(const std::string& url, web::NavigationType type, bool mainFrame) override {
    if (auto v = view_.lock()) v->pageRequestsNavigation(url, type, mainFrame);
  }
  void pageDidFinishLoading() override {
    if (auto v = view_.lock()) v->pageDidFinishLoading(nullptr);
  }
  void pageDidFailLoading(const ns::ErrorRef& error) override {
    if (auto v = view_.lock()) v->pageDidFailLoading(error);
  }

 private:
  std::weak_ptr<WebView> view_;
};

// Loads a main document for the web view. Its request carries the document cap, which the
// loading engine holds on its own thread for every hop (a redirect's own body included), so a
// document over the cap ends there, however fast it comes, and before any of it waits in main's
// queue. The web view hears on main: redirects (new navigations its delegate may refuse; refused,
// the redirect's own answer is the document), then the whole document or the failure.
class Loader : public ns::URLTransferClient, public std::enable_shared_from_this<Loader> {
 public:
  Loader(std::weak_ptr<WebView> view, std::uint64_t generation) : view_(std::move(view)), generation_(generation) {}

  void transferWillRedirect(ns::URLTransfer& transfer, const ns::HTTPURLResponseRef&,
                            const ns::URLRequestRef& proposed) override {
    auto t = transfer.shared_from_this();
    std::weak_ptr<WebView> view = view_;
    dispatch::async(dispatch::main(), [view, t, proposed] {
      auto v = view.lock();
      if (!v || t->isCancelled()) return;
      auto d = v->delegate();
      bool follow = !d || d->webViewShouldStartLoadWithRequest(v, proposed, WebViewNavigationType::Other);
      // A redirect never leads to a local page, whatever the delegate says.
      if (follow && proposed && proposed->URL() && proposed->URL()->isFileURL()) {
        v->budget()->log()->note(ns::format("UIWebView: a redirect to a local file was not followed (%@)", proposed->URL()->absoluteString()));
        follow = false;
      }
      t->followRedirect(follow ? proposed : nullptr);
    });
  }
  void transferDidReceiveResponse(ns::URLTransfer&, const ns::URLResponseRef& response) override {
    response_ = response;
    body_.clear();
  }
  void transferDidReceiveData(ns::URLTransfer&, ns::Bytes&& data) override {
    body_.insert(body_.end(), data.begin(), data.end());
  }
  void transferDidFinish(ns::URLTransfer&) override {
    auto self = shared_from_this();
    dispatch::async(dispatch::main(), [self] {
      if (auto v = self->view_.lock()) v->loaderFinished(self->generation_, self->response_, self->body_);
    });
  }
  void transferDidFail(ns::URLTransfer&, const ns::ErrorRef& error) override { failOnMain(error); }

 private:
  void failOnMain(const ns::ErrorRef& error) {
    std::weak_ptr<WebView> view = view_;
    std::uint64_t generation = generation_;
    dispatch::async(dispatch::main(), [view, generation, error] {
      if (auto v = view.lock()) v->loaderFailed(generation, error);
    });
  }

  std::weak_ptr<WebView> view_;
  std::uint64_t generation_;
  ns::URLResponseRef response_;  // loading thread, until the end is handed to main
  ns::Bytes body_;
};

std::string defaultUserAgent() {
  auto p = sys::DeviceProfile::current();
  std::string version = p->systemVersion;
  std::replace(version.begin(), version.end(), '.', '_');
  std::string device = p->idiom == sys::Idiom::Pad ? "iPad; CPU OS " : "iPhone; CPU iPhone OS ";
  return "Mozilla/5.0 (" + device + version + " like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/" + p->osBuild;
}

}  // namespace

namespace detail {

namespace {

// Collects one page fetch on the loading thread: stops at a redirect to a scheme the page may
// not reach, applies the origin rules to redirects, and hands the outcome on once (to a callback
// that does not block). The answer cap travels on the request and is held by the loading engine.
class PageFetchClient : public ns::URLTransferClient {
 public:
  PageFetchClient(const web::FetchRequest& request, web::FetchDone done)
      : allowFile_(request.allowFile),
        corsRedirects_(request.corsRedirects),
        simple_(isSimple(request)),
        done_(std::move(done)) {}

  void transferWillRedirect(ns::URLTransfer& transfer, const ns::HTTPURLResponseRef& response,
                            const ns::URLRequestRef& proposed) override {
    ns::URLRef to = proposed ? proposed->URL() : nullptr;
    std::string scheme = to ? to->scheme().value_or("") : "";
    if (!(scheme == "http" || scheme == "https" || (allowFile_ && scheme == "file")))
      return fail(transfer, ns::makeURLError(ns::NSURLErrorUnsupportedURL, to));
    if (scheme == "file" && !web::localFileRefusal(*to).empty())
      return fail(transfer, ns::makeURLError(ns::NSURLErrorNoPermissionsToReadFile, to));
    ns::URLRef from = response ? response->URL() : nullptr;
    if (corsRedirects_ && from && to && web::originOf(*from) != web::originOf(*to)) {
      // From here on the request speaks for no origin: no cookies go, and the answer is read
      // only if it is open to anyone. What a plain form could not send would need the new
      // origin's leave first; it stops here instead.
      if (!simple_)
        return fail(transfer, ns::makeURLError(ns::NSURLErrorUnsupportedURL, to));
      crossed_ = true;
    }
    if (crossed_) {
      auto changed = proposed->mutableCopy();
      changed->setValue("null", "Origin");
      ns::dropCredentialFields(*changed);
      changed->setHTTPShouldHandleCookies(false);
      return transfer.followRedirect(changed);
    }
    transfer.followRedirect(proposed);
  }
  void transferDidReceiveResponse(ns::URLTransfer&, const ns::URLResponseRef& response) override {
    result_.url = response && response->URL() ? response->URL()->absoluteString() : std::string();
    result_.redirectedAcrossOrigins = crossed_;
    if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response)) {
      result_.status = static_cast<int>(http->statusCode());
      result_.headers = http->headerFields();
    } else {
      result_.status = 200;  // a file or data answer
    }
  }
  void transferDidReceiveData(ns::URLTransfer&, ns::Bytes&& data) override {
    result_.body.insert(result_.body.end(), data.begin(), data.end());
  }
  void transferDidFinish(ns::URLTransfer&) override { finish(); }
  void transferDidFail(ns::URLTransfer&, const ns::ErrorRef& error) override {
    result_.error = error;
    finish();
  }

 private:
  static bool isSimple(const web::FetchRequest& request) {
    auto names = web::unsafeHeaderNames(request.headers);
    std::erase(names, std::string("origin"));
    return web::isSimpleMethod(request.method) && names.empty();
  }
  void fail(ns::URLTransfer& transfer, const ns::ErrorRef& error) {
    transfer.cancel();
    result_.error = error;
    finish();
  }
  // Every call comes from the loading thread, one at a time.
  void finish() {
    if (finished_) return;
    finished_ = true;
    if (result_.error) {
      result_.body.clear();
      result_.status = 0;
    }
    auto done = std::move(done_);
    done(std::move(result_));
  }

  bool allowFile_;
  bool corsRedirects_;
  bool simple_;
  bool crossed_ = false;
  web::FetchDone done_;
  web::FetchResult result_;
  bool finished_ = false;
};

}  // namespace

web::FetchCancel fetchForPage(const web::FetchRequest& fetch, const std::string& userAgent, web::FetchDone done,
                              const std::shared_ptr<web::ConsoleLog>& log) {
  ns::URLRef url = ns::URL::URLWithString(fetch.url);
  if (!url) {
    web::FetchResult result;
    result.error = ns::makeURLError(ns::NSURLErrorBadURL, nullptr);
    done(std::move(result));
    return nullptr;
  }
  if (url->isFileURL()) {
    if (std::string why = web::localFileRefusal(*url); !why.empty()) {
      std::string line = ns::format("UIWebView: a page may not read %@ (%@)", url->absoluteString(), why);
      if (log)
        log->note(line);
      else
        ns::log(line);
      web::FetchResult result;
      result.error = ns::makeURLError(ns::NSURLErrorNoPermissionsToReadFile, url);
      done(std::move(result));
      return nullptr;
    }
  }
  auto request = ns::MutableURLRequest::requestWithURL(url);
  // The loading engine keeps places on the wire that pages cannot take.
  request->setPageLoad(true);
  request->setHTTPMethod(fetch.method.empty() ? "GET" : fetch.method);
  for (auto& [name, value] : fetch.headers) request->setValue(value, name);
  if (!request->valueForHTTPHeaderField("User-Agent")) request->setValue(userAgent, "User-Agent");
  if (!fetch.body.empty()) request->setHTTPBody(fetch.body);
  // A page could send its body to any origin itself: a redirect may take it on, as browsers do.
  request->setAllowsBodyAcrossOrigins(true);
  request->setHTTPShouldHandleCookies(fetch.credentials);
  request->setMaximumAnswerLength(static_cast<std::int64_t>(fetch.maxBodyBytes));
  auto client = std::make_shared<PageFetchClient>(fetch, std::move(done));
  auto transfer = ns::URLTransfer::create(request, client);
  if (fetch.totalSeconds > 0) transfer->setResourceTimeout(fetch.totalSeconds);
  if (!std::isnan(fetch.sentAt)) transfer->setAskedAt(fetch.sentAt);
  transfer->start();
  // Not the transfer itself: what the page keeps of a finished fetch is nothing.
  std::weak_ptr<ns::URLTransfer> weak = transfer;
  return [weak] {
    if (auto t = weak.lock()) t->cancel();
  };
}

}  // namespace detail

namespace {
web::WebViewBudget::Limits budgetLimits(const web::ContentLimits& content) {
  web::WebViewBudget::Limits limits;
  limits.log = content.console;
  limits.requests = content.requests;
  return limits;
}
}  // namespace

WebView::WebView(const cg::Rect& frame) : View(frame), budget_(web::WebViewBudget::make(budgetLimits(content_))) {
  scrollView_ = std::make_shared<ScrollView>(bounds());
  scrollView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  auto document = std::make_shared<WebBrowserView>();
  document->setFrame(bounds());
  document->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  documentView_ = document;
  setBackgroundColor(Color::whiteColor());
}

WebView::~WebView() {
  if (memoryWarningObserver_) ns::NotificationCenter::defaultCenter().removeObserver(memoryWarningObserver_.get());
  if (transfer_) transfer_->cancel();
  if (page_) page_->close();
}

void WebView::setContentLimits(const web::ContentLimits& limits) {
  content_ = limits;
  budget_->setLimits(content_.console, content_.requests);
}

void WebView::note(const std::string& line) const { budget_->log()->note(line); }

void WebView::didReceiveMemoryWarning() {
  if (!page_) {
    js::HeapPool::trim();
    return;
  }
  // On the page's own thread, after what it is running: main never waits for the page.
  page_->perform([](js::Context& context) {
    context.collectGarbage();
    js::HeapPool::trim();
  });
}

std::string WebView::userAgent() {
  if (auto ua = ns::UserDefaults::standardUserDefaults()->stringForKey("UserAgent"); ua && !ua->empty()) return *ua;
  return defaultUserAgent();
}

std::shared_ptr<js::Context> WebView::javaScriptContext() const { return page_ ? page_->context() : nullptr; }

void WebView::attachDocumentView() {
  // Done on first use: the views need the web view's shared self. The page goes below
  // anything the owner added meanwhile, where a web view keeps its content.
  if (scrollView_->superview()) return;
  std::weak_ptr<WebView> weak = sharedFromThis<WebView>();
  memoryWarningObserver_ = ns::NotificationCenter::defaultCenter().addObserverForName(
      UIApplicationDidReceiveMemoryWarningNotification, nullptr, nullptr, [weak](const ns::Notification&) {
        if (auto self = weak.lock()) self->didReceiveMemoryWarning();
      });
  insertSubviewAtIndex(scrollView_, 0);
  scrollView_->addSubview(std::static_pointer_cast<View>(documentView_));
  std::static_pointer_cast<WebBrowserView>(documentView_)->webView->mainFrame->owner = sharedFromThis<WebView>();
}

bool WebView::askShouldStart(const ns::URLRequestRef& request, WebViewNavigationType type) {
  auto d = delegate_.lock();
  return !d || d->webViewShouldStartLoadWithRequest(sharedFromThis<WebView>(), request, type);
}

void WebView::interruptLoad() {
  if (transfer_) {
    transfer_->cancel();
    transfer_.reset();
  }
  if (loading_) {
    // The load that was under way ends as cancelled.
    loading_ = false;
    ns::URLRef url = request_ ? request_->URL() : nullptr;
    if (auto d = delegate_.lock()) d->webViewDidFailLoadWithError(sharedFromThis<WebView>(), ns::makeURLError(ns::NSURLErrorCancelled, url));
  }
}

void WebView::loadRequest(const ns::URLRequestRef& request) {
  UI_ASSERT_MAIN();
  start(request, WebViewNavigationType::Other, true, true);
}

void WebView::start(const ns::URLRequestRef& request, WebViewNavigationType type, bool askDelegate, bool addToHistory) {
  if (!request || !request->URL()) {
    note("UIWebView: a load without a URL was ignored");
    return;
  }
  attachDocumentView();
  if (askDelegate && !askShouldStart(request, type)) return;
  if (!mayOpen(request->URL(), false)) return;
  interruptLoad();
  request_ = request;
  loading_ = true;
  std::uint64_t generation = ++generation_;
  if (addToHistory) {
    if (!history_.empty()) history_.resize(historyIndex_ + 1);
    history_.push_back(request);
    historyIndex_ = history_.size() - 1;
  }
  std::weak_ptr<WebView> weak = sharedFromThis<WebView>();
  // The delegate hears of the start once the load is under way, on the next turn.
  ns::RunLoop::current()->perform([weak, generation] {
    auto self = weak.lock();
    if (!self || self->generation_ != generation || !self->loading_) return;
    if (auto d = self->delegate_.lock()) d->webViewDidStartLoad(self);
  });
  ns::URLRef url = request->URL();
  if (url->absoluteString() == "about:blank") {
    ns::RunLoop::current()->perform([weak, generation, url] {
      auto self = weak.lock();
      if (self && self->generation_ == generation) self->showDocument(url, "");
    });
    return;
  }
  auto loading = request->mutableCopy();
  if (!loading->valueForHTTPHeaderField("User-Agent")) loading->setValue(userAgent(), "User-Agent");
  loading->setMaximumAnswerLength(static_cast<std::int64_t>(content_.documentBytes));
  loading->setPageLoad(true);
  transfer_ = ns::URLTransfer::create(loading, std::make_shared<Loader>(weak, generation));
  transfer_->setURLCache(ns::URLCache::sharedURLCache());
  transfer_->start();
}

bool WebView::mayOpen(const ns::URLRef& url, bool base) {
  if (!url || !url->isFileURL()) return true;
  std::string why = web::bundlePageRefusal(*url, base);
  if (why.empty()) return true;
  note(ns::format("UIWebView: %@ is not opened as a page (%@: only the app's own bundle opens local pages)", url->absoluteString(), why));
  // The page shown stays; the owner hears that this load failed (and stops its spinner), on the
  // next turn as for any load, unless another load has begun meanwhile.
  std::weak_ptr<WebView> weak = sharedFromThis<WebView>();
  std::uint64_t generation = generation_;
  ns::RunLoop::current()->perform([weak, generation, url] {
    auto self = weak.lock();
    if (!self || self->generation_ != generation) return;
    if (auto d = self->delegate_.lock()) d->webViewDidFailLoadWithError(self, ns::makeURLError(ns::NSURLErrorNoPermissionsToReadFile, url));
  });
  return false;
}

void WebView::loadHTMLString(const std::string& html, const ns::URLRef& baseURL) {
  UI_ASSERT_MAIN();
  ns::URLRef url = baseURL ? baseURL : ns::URL::URLWithString("about:blank");
  auto request = ns::URLRequest::requestWithURL(url);
  attachDocumentView();
  if (!askShouldStart(request, WebViewNavigationType::Other)) return;
  if (!mayOpen(url, true)) return;
  interruptLoad();
  request_ = request;
  loading_ = true;
  std::uint64_t generation = ++generation_;
  std::weak_ptr<WebView> weak = sharedFromThis<WebView>();
  ns::RunLoop::current()->perform([weak, generation, url, html] {
    auto self = weak.lock();
    if (!self || self->generation_ != generation || !self->loading_) return;
    if (auto d = self->delegate_.lock()) d->webViewDidStartLoad(self);
    if (self->generation_ == generation) self->showDocument(url, html);
  });
}

void WebView::loadData(const ns::Bytes& data, const std::string&, const std::string&, const ns::URLRef& baseURL) {
  loadHTMLString(ns::sanitizeUTF8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())), baseURL);
}

void WebView::loaderFinished(std::uint64_t generation, const ns::URLResponseRef& response, const ns::Bytes& body) {
  if (generation != generation_) return;
  transfer_.reset();
  ns::URLRef url = response && response->URL() ? response->URL() : (request_ ? request_->URL() : nullptr);
  // Whatever came back is shown: an error page is still a page; bytes that are not text are
  // read as text as far as they go.
  showDocument(url, ns::sanitizeUTF8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size())));
}

void WebView::logFailure(const ns::ErrorRef& error) const {
  // Without the address's query: pay and login pages carry tokens there.
  note(ns::requestFailureLine("UIWebView", request_ ? request_->URL() : nullptr, error));
}

void WebView::loaderFailed(std::uint64_t generation, const ns::ErrorRef& error) {
  if (generation != generation_) return;
  transfer_.reset();
  loading_ = false;
  logFailure(error);
  if (auto d = delegate_.lock()) d->webViewDidFailLoadWithError(sharedFromThis<WebView>(), error);
}

void WebView::showDocument(const ns::URLRef& url, std::string html) {
  if (page_) page_->close();
  pageDelegate_ = std::make_shared<PageListener>(sharedFromThis<WebView>());
  web::PageOptions options;
  std::string ua = userAgent();
  options.userAgent = ua;
  std::shared_ptr<web::ConsoleLog> log = budget_->log();
  options.fetcher = [ua, log](const web::FetchRequest& r, web::FetchDone done) {
    return detail::fetchForPage(r, ua, std::move(done), log);
  };
  options.limits = limits_;
  options.content = content_;
  options.budget = budget_;
  page_ = std::make_shared<web::Page>(url, std::move(html), options, pageDelegate_);
  page_->start();
}

void WebView::pageDidFinishLoading(const web::Page*) {
  if (!page_ || !loading_) return;
  loading_ = false;
  if (auto d = delegate_.lock()) d->webViewDidFinishLoad(sharedFromThis<WebView>());
}

void WebView::pageDidFailLoading(const ns::ErrorRef& error) {
  if (!page_ || !loading_) return;
  loading_ = false;
  logFailure(error);
  if (auto d = delegate_.lock()) d->webViewDidFailLoadWithError(sharedFromThis<WebView>(), error);
}

void WebView::pageRequestsNavigation(const std::string& url, web::NavigationType type, bool mainFrame) {
  ns::URLRef target = ns::URL::URLWithString(url);
  if (!target) {
    note(ns::format("UIWebView: the page asked for an unreadable address: %@", url));
    return;
  }
  auto request = ns::URLRequest::requestWithURL(target);
  auto navigation = static_cast<WebViewNavigationType>(static_cast<int>(type));
  if (!askShouldStart(request, navigation)) return;  // refused: the page stays as it is
  // A local page may read the device's files; only a local page may lead to another one.
  auto isFile = [](const ns::URLRef& u) {
    std::string scheme = u ? u->scheme().value_or("") : "";
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "file";
  };
  if (isFile(target) && !(page_ && isFile(page_->url()))) {
    note(ns::format("UIWebView: a page of %@ may not navigate to a local file (%@)",
                    page_ && page_->url() ? page_->url()->scheme().value_or("") : std::string("no address"), url));
    return;
  }
  // Frames are not shown, so a frame's document is not fetched; the delegate has decided.
  if (!mainFrame) return;
  start(request, navigation, false, true);
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  UI_ASSERT_MAIN();
  return page_ ? page_->evaluate(script) : std::string();
}

void WebView::reload() {
  if (!request_) return;
  start(request_, WebViewNavigationType::Reload, true, false);
}

void WebView::stopLoading() {
  if (transfer_) {
    transfer_->cancel();
    transfer_.reset();
  }
  loading_ = false;
}

bool WebView::canGoBack() const { return !history_.empty() && historyIndex_ > 0; }
bool WebView::canGoForward() const { return !history_.empty() && historyIndex_ + 1 < history_.size(); }

void WebView::goBack() {
  if (!canGoBack()) return;
  --historyIndex_;
  start(history_[historyIndex_], WebViewNavigationType::BackForward, true, false);
}

void WebView::goForward() {
  if (!canGoForward()) return;
  ++historyIndex_;
  start(history_[historyIndex_], WebViewNavigationType::BackForward, true, false);
}

OBJC_REGISTER_NAMED(WebFrame, "WebFrame", "NSObject") {
  cls.property("javaScriptContext", "@\"JSContext\"", [](const WebFrame& f) {
    return ns::Value(std::static_pointer_cast<objc::Object>(f.javaScriptContext()));
  });
}
OBJC_REGISTER_NAMED(LegacyWebView, "WebView", "NSObject") { cls.readonlyProperty("mainFrame", &LegacyWebView::mainFrame); }
OBJC_REGISTER_NAMED(WebBrowserView, "UIWebBrowserView", "UIView") { cls.readonlyProperty("webView", &WebBrowserView::webView); }

OBJC_REGISTER_NAMED(WebView, "UIWebView", "UIView") {
  cls.property("documentView", "@\"UIWebBrowserView\"", [](const WebView& w) { return ns::Value(w.documentView()); });
  detail::accessor(cls, "scalesPageToFit", &WebView::scalesPageToFit, &WebView::setScalesPageToFit);
  detail::accessor(cls, "allowsInlineMediaPlayback", &WebView::allowsInlineMediaPlayback, &WebView::setAllowsInlineMediaPlayback);
  detail::accessor(cls, "mediaPlaybackRequiresUserAction", &WebView::mediaPlaybackRequiresUserAction,
                   &WebView::setMediaPlaybackRequiresUserAction);
  detail::accessor(cls, "keyboardDisplayRequiresUserAction", &WebView::keyboardDisplayRequiresUserAction,
                   &WebView::setKeyboardDisplayRequiresUserAction);
  detail::accessor(cls, "dataDetectorTypes", &WebView::dataDetectorTypes, &WebView::setDataDetectorTypes);
  detail::accessor(cls, "loading", &WebView::isLoading);
  detail::accessor(cls, "scrollView", &WebView::scrollView);
  // Layout files name the delegate as an outlet to any object that is a web-view delegate.
  cls.property("delegate", "@",
               [](const WebView& w) { return ns::Value(std::dynamic_pointer_cast<objc::Object>(w.delegate())); },
               [](WebView& w, const ns::Value& v) {
                 auto d = std::dynamic_pointer_cast<WebViewDelegate>(v.object());
                 if (!d && !v.isNil()) return objc::SetFailure::WrongKind;
                 w.setDelegate(d);
                 return objc::SetFailure::None;
               });
}

}  // namespace ui
