// ui::WebView shows web pages: a load asks the delegate first (on main), fetches the document
// through the platform's URL loading (the same trust rules as every other request), reports
// the start, builds a web::Page whose scripts run on its own script thread, and reports the
// finish (or the failure, with the URL error) on main. Navigations the page starts itself
// (location, frames) come back through the delegate, which can refuse them. The page's script
// context is reached as the platform reaches it, by the key path
// "documentView.webView.mainFrame.javaScriptContext".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"
#include "platform/ui/ScrollView.h"
#include "platform/web/JSContext.h"
#include "platform/web/Page.h"

namespace ns {
class URLTransfer;
}

namespace ui {

class WebView;
using WebViewRef = std::shared_ptr<WebView>;

enum class WebViewNavigationType { LinkClicked = 0, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

enum WebDataDetectorTypes : unsigned long {
  DataDetectorTypeNone = 0,
  DataDetectorTypePhoneNumber = 1 << 0,
  DataDetectorTypeLink = 1 << 1,
  DataDetectorTypeAddress = 1 << 2,
  DataDetectorTypeCalendarEvent = 1 << 3,
  DataDetectorTypeAll = ~0ul,
};

// The web view's delegate; every call comes on the main thread.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool webViewShouldStartLoadWithRequest(const WebViewRef& webView, const ns::URLRequestRef& request,
                                                 WebViewNavigationType navigationType) {
    return true;
  }
  virtual void webViewDidStartLoad(const WebViewRef& webView) {}
  virtual void webViewDidFinishLoad(const WebViewRef& webView) {}
  virtual void webViewDidFailLoadWithError(const WebViewRef& webView, const ns::ErrorRef& error) {}
};

class WebView : public View {
 public:
  OBJC_CLASS(WebView)
  WebView() : WebView(cg::Rect()) {}
  explicit WebView(const cg::Rect& frame);
  ~WebView() override;

  // ---- loading ----
  void loadRequest(const ns::URLRequestRef& request);
  // Shows the HTML as a document at baseURL (about:blank when null).
  void loadHTMLString(const std::string& html, const ns::URLRef& baseURL);
  void loadData(const ns::Bytes& data, const std::string& mimeType, const std::string& textEncodingName,
                const ns::URLRef& baseURL);
  void reload();
  void stopLoading();
  bool canGoBack() const;
  bool canGoForward() const;
  void goBack();
  void goForward();
  bool isLoading() const { return loading_; }
  // The request of the document shown (or being loaded).
  ns::URLRequestRef request() const { return request_; }

  // Runs script in the page from main and answers String() of its value; "" when there is no
  // page, on a script error, or when the page's script stayed busy too long. A leading
  // "javascript:" reads as a statement label.
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<WebViewDelegate>& d) { delegate_ = d; }

  std::shared_ptr<ScrollView> scrollView() const { return scrollView_; }

  // ---- options, kept as the platform keeps them ----
  bool scalesPageToFit() const { return scalesPageToFit_; }
  void setScalesPageToFit(bool s) { scalesPageToFit_ = s; }
  bool allowsInlineMediaPlayback() const { return inlineMedia_; }
  void setAllowsInlineMediaPlayback(bool a) { inlineMedia_ = a; }
  bool mediaPlaybackRequiresUserAction() const { return mediaNeedsAction_; }
  void setMediaPlaybackRequiresUserAction(bool m) { mediaNeedsAction_ = m; }
  bool mediaPlaybackAllowsAirPlay() const { return airPlay_; }
  void setMediaPlaybackAllowsAirPlay(bool a) { airPlay_ = a; }
  bool keyboardDisplayRequiresUserAction() const { return keyboardNeedsAction_; }
  void setKeyboardDisplayRequiresUserAction(bool k) { keyboardNeedsAction_ = k; }
  bool suppressesIncrementalRendering() const { return suppressesIncremental_; }
  void setSuppressesIncrementalRendering(bool s) { suppressesIncremental_ = s; }
  bool allowsLinkPreview() const { return linkPreview_; }
  void setAllowsLinkPreview(bool a) { linkPreview_ = a; }
  unsigned long dataDetectorTypes() const { return dataDetectors_; }
  void setDataDetectorTypes(unsigned long t) { dataDetectors_ = t; }

  // How long an evaluation from main waits for a busy page script before giving up, how long
  // one entry into script may run, and other engine limits, for the pages loaded from now on.
  const js::Context::Limits& scriptLimits() const { return limits_; }
  void setScriptLimits(const js::Context::Limits& limits) { limits_ = limits; }

  // Size caps and the synchronous-request limit for the pages loaded from now on. The log and
  // request limits are the web view's: they hold from now on for the page shown too, and what
  // the pages have written and have under way stays counted.
  const web::ContentLimits& contentLimits() const { return content_; }
  void setContentLimits(const web::ContentLimits& limits);

  // What all the pages this web view loads draw on together: the log lines they write or bring
  // about (the owner logs its own lines about a page's doings there too), their requests, the
  // navigation waiting for main and their script heaps.
  const std::shared_ptr<web::WebViewBudget>& budget() const { return budget_; }

  // The loaded page (nullptr before the first document arrives).
  std::shared_ptr<web::Page> page() const { return page_; }
  // The page's script context, or nullptr.
  std::shared_ptr<js::Context> javaScriptContext() const;
  // The user agent pages see: the registered "UserAgent" default when set, else the device's.
  static std::string userAgent();

  // The document view of the key path (it answers "webView").
  objc::ObjectRef documentView() const { return documentView_; }

  // Internal, from the page and the loader (on main).
  void pageRequestsNavigation(const std::string& url, web::NavigationType type, bool mainFrame);
  void pageDidFinishLoading(const web::Page* page);
  void pageDidFailLoading(const ns::ErrorRef& error);
  void loaderFinished(std::uint64_t generation, const ns::URLResponseRef& response, const ns::Bytes& body);
  void loaderFailed(std::uint64_t generation, const ns::ErrorRef& error);

 private:
  void start(const ns::URLRequestRef& request, WebViewNavigationType type, bool askDelegate, bool addToHistory);
  void showDocument(const ns::URLRef& url, std::string html);
  void interruptLoad();
  // Says in the log why the load failed (untrusted certificate, over the document cap, ...).
  void logFailure(const ns::ErrorRef& error) const;
  bool askShouldStart(const ns::URLRequestRef& request, WebViewNavigationType type);
  // False (with one log line, and the load's failure for the delegate) for a local address
  // outside the app's bundle: a page there would run as a local page. `base`: the address is the
  // base of a document given as text.
  bool mayOpen(const ns::URLRef& url, bool base);
  void attachDocumentView();
  // A host line a page may bring about, within the pages' log budget.
  void note(const std::string& line) const;
  // Lets the page shown give back what it can when memory runs short.
  void didReceiveMemoryWarning();

  std::weak_ptr<WebViewDelegate> delegate_;
  std::shared_ptr<ScrollView> scrollView_;
  objc::ObjectRef documentView_;
  std::shared_ptr<web::Page> page_;
  std::shared_ptr<web::PageDelegate> pageDelegate_;
  std::shared_ptr<ns::URLTransfer> transfer_;
  ns::URLRequestRef request_;
  std::vector<ns::URLRequestRef> history_;
  std::size_t historyIndex_ = 0;
  bool loading_ = false;
  std::uint64_t generation_ = 0;
  js::Context::Limits limits_;
  web::ContentLimits content_;
  std::shared_ptr<web::WebViewBudget> budget_;
  std::shared_ptr<objc::Object> memoryWarningObserver_;
  bool scalesPageToFit_ = false;
  bool inlineMedia_ = false;
  bool mediaNeedsAction_ = true;
  bool airPlay_ = true;
  bool keyboardNeedsAction_ = true;
  bool suppressesIncremental_ = false;
  bool linkPreview_ = false;
  unsigned long dataDetectors_ = DataDetectorTypeNone;
};

namespace detail {
// Pages fetch their scripts and requests with the platform's URL loading: the engine's own thread
// carries the transfer and `done` hears the outcome there. The answer cancels the transfer; a
// refusal is logged within `log` (when given).
web::FetchCancel fetchForPage(const web::FetchRequest& request, const std::string& userAgent, web::FetchDone done,
                              const std::shared_ptr<web::ConsoleLog>& log = nullptr);
}  // namespace detail

}  // namespace ui
