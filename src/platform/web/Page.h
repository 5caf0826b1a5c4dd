// web::Page is one loaded document: its parsed DOM, its script context and its script thread.
// Building the page, running its scripts, its timers and its requests all happen on the script
// thread; what the owner must decide (navigations) and learn (finished) reaches it on main.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/URL.h"
#include "platform/web/JSContext.h"

namespace web {

// The web view's navigation kinds, in the platform's order.
enum class NavigationType { LinkClicked = 0, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// A request a page makes (external scripts, XMLHttpRequest), and what came back.
struct FetchRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  ns::Bytes body;
};
struct FetchResult {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  ns::Bytes body;
  ns::ErrorRef error;
};
// Blocking fetch, called on the script thread.
using Fetcher = std::function<FetchResult(const FetchRequest&)>;

// What a page tells its owner, always on the main thread.
class PageDelegate {
 public:
  virtual ~PageDelegate() = default;
  virtual void pageRequestsNavigation(const std::string& url, NavigationType type, bool mainFrame) = 0;
  virtual void pageDidFinishLoading() = 0;
};

struct PageOptions {
  std::string userAgent;
  Fetcher fetcher;
  js::Context::Limits limits;
};

class Page : public std::enable_shared_from_this<Page> {
 public:
  Page(ns::URLRef url, std::string html, PageOptions options, std::weak_ptr<PageDelegate> delegate);
  ~Page();

  // Parses the document and runs its scripts on the script thread, then tells the delegate.
  void start();
  // Stops timers and requests; the script thread ends. The context stays readable.
  void close();

  const ns::URLRef& url() const { return url_; }
  std::shared_ptr<js::Context> context() const;
  bool isLoaded() const;
  std::string title() const;

  // Runs script in the page from the calling thread (normally main) and returns String() of
  // the result, or "" when there is no context yet, on error, or when the page is stuck.
  std::string evaluate(const std::string& script);

 private:
  void build();
  void runScripts();
  void scheduleTimer(int id, double seconds, bool repeats);
  void clearTimer(int id);
  ns::Value sendRequest(const std::vector<ns::Value>& args);
  void requestNavigation(const std::string& target, NavigationType type, bool mainFrame);
  std::string resolve(const std::string& reference) const;

  ns::URLRef url_;
  std::string html_;
  PageOptions options_;
  std::weak_ptr<PageDelegate> delegate_;
  std::shared_ptr<ns::Thread> thread_;
  mutable std::mutex mutex_;
  std::shared_ptr<js::Context> context_;
  std::map<int, std::shared_ptr<ns::Timer>> timers_;
  std::vector<ns::Value> scripts_;
  bool loaded_ = false;
  bool closed_ = false;
};

// The parsed document as the page script builds its DOM from it: elements as
// {"tag", "attrs", "children"}, text as strings; and the scripts in document order.
struct ParsedDocument {
  ns::Value tree;
  ns::Array scripts;  // {"src"} or {"text"}
  std::string title;
};
ParsedDocument parseHTML(const std::string& html);

}  // namespace web
