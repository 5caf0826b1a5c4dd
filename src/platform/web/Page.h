// web::Page is one loaded document: its parsed DOM, its script context and its script thread.
// Building the page, running its scripts, its timers and its requests all happen on the script
// thread; what the owner must decide (navigations) and learn (finished) reaches it on main.
#pragma once

#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/URL.h"
#include "platform/web/ConsoleLog.h"
#include "platform/web/JSContext.h"
#include "platform/web/RequestQueue.h"
#include "platform/web/WebViewBudget.h"

namespace web {

// The web view's navigation kinds, in the platform's order.
enum class NavigationType { LinkClicked = 0, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// A request a page makes (external scripts, XMLHttpRequest), and what came back.
struct FetchRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  ns::Bytes body;
  bool allowFile = false;         // a redirect may lead to a local file (file pages only)
  bool credentials = true;        // cookies go with it (not for requests to another origin)
  std::size_t maxBodyBytes = 0;   // a longer answer fails with -1103; 0: the loader's default
  double totalSeconds = 0;        // the whole load must end in time (platform clock); 0: no limit
  // When the page sent it (platform clock): the time limit counts from there, so a request that
  // waited for its turn has that much less. NaN: from when the load starts.
  double sentAt = std::numeric_limits<double>::quiet_NaN();
  // A request under the page's origin rules: once a redirect leads to another origin than the
  // one redirecting, it goes on with "Origin: null" and without credentials, and one a plain form
  // could not send stops there.
  bool corsRedirects = false;
};
struct FetchResult {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  ns::Bytes body;
  ns::ErrorRef error;
  std::string url;  // where the answer came from, after redirects (empty: the requested URL)
  bool redirectedAcrossOrigins = false;  // the answer is readable only as the null origin's
};

// Sizes and times that bound what a page can make the host keep or wait for.
struct ContentLimits {
  std::size_t documentBytes = 16u << 20;  // the page itself
  int documentDepth = 4096;               // element nesting of the page
  std::size_t scriptBytes = 16u << 20;    // one external script
  std::size_t requestBytes = 16u << 20;   // one XMLHttpRequest answer
  double requestSeconds = 30;             // any request or script load, start to end
  std::size_t documentNodes = 100000;     // elements and texts of the page as parsed
  std::size_t pendingTimers = 10000;      // timers set and not yet fired or cleared
  int scriptTimeouts = 3;                 // turns out of time before the page's timers and requests stop
  RequestQueue::Limits requests;          // requests under way and waiting
  // One request's URL and header block (names, values, ": " and line ends), as servers cap them;
  // beyond them the request is refused in the page.
  std::size_t requestURLBytes = 64u << 10;
  std::size_t requestHeaderBytes = 256u << 10;
  std::size_t navigationURLBytes = 64u << 10;  // an address a page navigates to, as written and resolved
  ConsoleLog::Limits console;             // what the pages may write to the host log
};
// Starts a fetch and calls `done` once with the outcome, from any thread; `done` must not block.
// Every fetch ends (its request's time limit, else the idle time-out). The answer stops it:
// after it returns `done` is not called (a call already under way completes).
using FetchDone = std::function<void(FetchResult)>;
using FetchCancel = std::function<void()>;
using Fetcher = std::function<FetchCancel(const FetchRequest&, FetchDone)>;

// What a page tells its owner, always on the main thread.
class PageDelegate {
 public:
  virtual ~PageDelegate() = default;
  virtual void pageRequestsNavigation(const std::string& url, NavigationType type, bool mainFrame) = 0;
  virtual void pageDidFinishLoading() = 0;
  // The document was refused (too large, too deeply nested, or too costly to parse).
  virtual void pageDidFailLoading(const ns::ErrorRef& error) {}
};

struct PageOptions {
  std::string userAgent;
  Fetcher fetcher;
  js::Context::Limits limits;
  ContentLimits content{};
  // What the page draws on with the other pages of its web view; none: a budget of its own, made
  // from `content` (and the heap's own cap).
  std::shared_ptr<WebViewBudget> budget = nullptr;
};

class Page : public std::enable_shared_from_this<Page> {
 public:
  Page(ns::URLRef url, std::string html, PageOptions options, std::weak_ptr<PageDelegate> delegate);
  ~Page();

  // Parses the document and runs its scripts on the script thread, then tells the delegate. The
  // thread starts once the threads of the web view's pages that have gone have ended.
  void start();
  // Stops timers and requests (those under way are cancelled and give back their places); the
  // script thread ends, and the script heap goes once no caller holds its context.
  void close();

  const ns::URLRef& url() const { return url_; }
  std::shared_ptr<js::Context> context() const;
  bool isLoaded() const;
  std::string title() const;

  // Runs script in the page from the calling thread (normally main) and returns String() of
  // the result, or "" when there is no context yet, on error, or when the page is stuck.
  std::string evaluate(const std::string& script);

  // Work for the page's own script thread, run there in the order given once the document is
  // built; the calling thread never waits for the page. Nothing runs after close().
  void perform(std::function<void(js::Context&)> work);
  // Queues script to run on the script thread (as perform() does). Scripts the page had not
  // begun when it was closed stay with it: takeUnrunScripts() hands them back (only once the
  // page is closed), so that they can go to another page rather than be lost.
  void post(std::string script);
  std::vector<std::string> takeUnrunScripts();

  // The natives under the page's built-in script (timers, requests, console, navigations), which
  // no script of the page can reach; given out for tests of their own checks, which export them
  // again. Null until the page is built.
  std::shared_ptr<js::ExportedObject> bindingsForTesting() const;

 private:
  // Starts the script thread (once the web view's pages that have gone have ended theirs); false
  // when the page has closed meanwhile.
  bool startThread();
  void runOldestPosted(ns::Thread& thread);
  void build();
  void runScripts();
  void scheduleTimer(int id, double seconds, bool repeats);
  void clearTimer(int id);
  ns::Value sendRequest(const std::vector<ns::Value>& args);
  // Logs the first request the page is refused and throws `why` into the page.
  [[noreturn]] void refuseRequest(const std::string& url, const std::string& why);
  void requestNavigation(const std::string& target, NavigationType type, bool mainFrame);
  std::string resolve(const std::string& reference) const;
  // Fetches for the page under its origin rules; a refusal answers status 0 and an error.
  void fetch(FetchRequest request, bool readableAcrossOrigins, FetchDone done);
  // The same, waiting on the calling (script) thread.
  FetchResult fetchAndWait(FetchRequest request, bool readableAcrossOrigins);
  // One transfer through the fetcher, cancelled (its `done` hearing -999) if the page closes first.
  void transfer(const FetchRequest& request, FetchDone done);
  void forgetTransfer(std::uint64_t id);
  // A place in the web view's request queue the page's request holds while under way: 0 when
  // the page has closed (the place is not taken). Given back once, by the answer or by close().
  std::uint64_t holdPlace(const std::string& host, std::size_t bytes);
  void givePlaceBack(std::uint64_t place);
  void scriptFailed(const std::string& error);

  ns::URLRef url_;
  std::string html_;
  PageOptions options_;
  std::weak_ptr<PageDelegate> delegate_;
  std::shared_ptr<ns::Thread> thread_;
  mutable std::mutex mutex_;
  std::shared_ptr<js::Context> context_;
  std::shared_ptr<js::ExportedObject> bindings_;
  std::map<int, std::shared_ptr<ns::Timer>> timers_;
  std::size_t immediateTimers_ = 0;  // zero-delay timers posted and not yet fired
  bool timersRefused_ = false;       // the refusal was logged (once a page)
  bool requestsRefused_ = false;     // a request refusal was logged (once a page)
  int timeouts_ = 0;                 // script turns that ran out of time, over the page's life
  bool halted_ = false;              // no more timers or request callbacks run
  std::shared_ptr<WebViewBudget> budget_;
  std::shared_ptr<RequestQueue> requests_;  // the web view's
  std::shared_ptr<ConsoleLog> console_;     // the web view's
  struct Transfer;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> transfers_;  // fetches under way
  std::uint64_t nextTransfer_ = 0;
  struct Place {
    std::string host;
    std::size_t bytes;
  };
  std::map<std::uint64_t, Place> places_;  // queue places the page's requests hold
  std::uint64_t nextPlace_ = 0;
  std::vector<ns::Value> scripts_;
  bool loaded_ = false;
  bool closed_ = false;
  ns::ErrorRef refused_;
  std::deque<std::string> posted_;  // post()ed scripts the script thread has not begun
};

}  // namespace web
