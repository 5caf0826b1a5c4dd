#include "platform/web/Page.h"

#include <cmath>
#include <stdexcept>

#include "platform/core/Clock.h"
#include "platform/core/ExitProducers.h"

#include "platform/core/Log.h"
#include "platform/core/LogText.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/HTTPToken.h"
#include "platform/net/URLError.h"
#include "platform/net/URLRequest.h"
#include "platform/web/HtmlParser.h"
#include "platform/web/Origin.h"
#include "platform/web/PageScript.h"

namespace web {

namespace {
std::string text(const ns::Bytes& b) { return std::string(b.begin(), b.end()); }

ns::Value resultValue(const FetchResult& r) {
  ns::Dictionary headers;
  for (auto& [k, v] : r.headers) headers.setObject(v, k);
  ns::Dictionary out{{"status", r.error ? 0 : r.status}, {"headers", headers}, {"body", r.error ? std::string() : text(r.body)}};
  if (r.error) out.setObject(r.error->localizedDescription(), "error");
  return out;
}

FetchResult refusal(ConsoleLog& log, const std::string& url, long code, const std::string& why) {
  log.note(ns::format("[web] request refused: %@ (%@)", url, why));
  FetchResult r;
  r.error = ns::Error::make(ns::NSURLErrorDomain, code, why);
  return r;
}

// A method is an HTTP token (so nothing can be smuggled into the request line), and never one
// that would turn the connection into a tunnel or echo the request back.
std::string methodRefusal(const std::string& method) {
  if (method.empty()) return "an empty method";
  if (!ns::isHTTPToken(method)) return "a method that is not a token";
  std::string upper = method;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK") return "the method " + upper;
  return "";
}

FetchResult cancelled(const std::string& url) {
  FetchResult r;
  r.error = ns::Error::make(ns::NSURLErrorDomain, ns::NSURLErrorCancelled, "the page has closed");
  r.url = url;
  return r;
}

// The key under which a request waits its turn: the host (with scheme and port) it goes to.
std::string hostKey(const std::string& url) {
  auto u = ns::URL::URLWithString(url);
  return u ? originOf(*u) : url;
}
}  // namespace

// One fetch under way: its outcome goes to `done` exactly once, from the fetcher or from close().
struct Page::Transfer {
  std::mutex mutex;
  FetchDone done;
  FetchCancel cancel;
  bool over = false;
  void finish(FetchResult result) {
    FetchDone d;
    {
      std::lock_guard lock(mutex);
      if (over) return;
      over = true;
      d = std::move(done);
      cancel = nullptr;
    }
    d(std::move(result));
  }
  void abort(const std::string& url) {
    FetchDone d;
    FetchCancel c;
    {
      std::lock_guard lock(mutex);
      if (over) return;
      over = true;
      d = std::move(done);
      c = std::move(cancel);
    }
    if (c) c();
    d(cancelled(url));
  }
};

Page::Page(ns::URLRef url, std::string html, PageOptions options, std::weak_ptr<PageDelegate> delegate)
    : url_(std::move(url)),
      html_(std::move(html)),
      options_(std::move(options)),
      delegate_(std::move(delegate)),
      budget_(options_.budget ? options_.budget : WebViewBudget::make({options_.content.console, options_.content.requests})),
      requests_(budget_->requests()),
      console_(budget_->log()) {}

Page::~Page() { close(); }

std::shared_ptr<js::Context> Page::context() const {
  std::lock_guard lock(mutex_);
  return context_;
}

bool Page::isLoaded() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

std::string Page::title() const {
  auto ctx = context();
  return ctx ? ctx->evaluateToString("document.title") : "";
}

std::string Page::evaluate(const std::string& script) {
  auto ctx = context();
  if (!ctx) return "";
  return ctx->evaluateToString(script);
}

void Page::perform(std::function<void(js::Context&)> work) {
  std::shared_ptr<ns::Thread> thread;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    thread = thread_;
  }
  if (!thread) return;
  std::weak_ptr<Page> weak = shared_from_this();
  thread->perform([weak, work = std::move(work)] {
    auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<js::Context> ctx;
    {
      std::lock_guard lock(self->mutex_);
      if (self->closed_) return;
      ctx = self->context_;
    }
    if (ctx) work(*ctx);
  });
}

void Page::post(std::string script) {
  std::shared_ptr<ns::Thread> thread;
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(script));
    if (closed_) return;
    thread = thread_;
  }
  // (Before the thread starts, the script waits for it: the thread runs what was posted first.)
  if (thread) runOldestPosted(*thread);
}

void Page::runOldestPosted(ns::Thread& thread) {
  std::weak_ptr<Page> weak = shared_from_this();
  // One task per script, each taking the oldest: the order holds, and a script is either begun
  // here or still queued when the page closes.
  thread.perform([weak] {
    auto self = weak.lock();
    if (!self) return;
    std::string next;
    std::shared_ptr<js::Context> ctx;
    {
      std::lock_guard lock(self->mutex_);
      if (self->closed_ || self->posted_.empty() || !self->context_) return;
      next = std::move(self->posted_.front());
      self->posted_.pop_front();
      ctx = self->context_;
    }
    ctx->evaluateScript(next, "event");
  });
}

std::shared_ptr<js::ExportedObject> Page::bindingsForTesting() const {
  std::lock_guard lock(mutex_);
  return bindings_;
}

std::vector<std::string> Page::takeUnrunScripts() {
  std::lock_guard lock(mutex_);
  if (!closed_) return {};
  std::vector<std::string> out(std::make_move_iterator(posted_.begin()), std::make_move_iterator(posted_.end()));
  posted_.clear();
  return out;
}

std::string Page::resolve(const std::string& reference) const {
  auto u = ns::URL::URLWithString(reference, url_);
  return u ? u->absoluteString() : std::string();
}

namespace {
// Tells the web view's budget that the script thread has ended, as the thread's last act (when
// its thread-local objects go), so the next page's thread starts after this one has gone.
// The process's exit waits for this too: the thread's timers log, and the exit frees the log.
struct ScriptThreadEnd {
  std::shared_ptr<WebViewBudget> budget;
  int exitProducer = 0;
  ~ScriptThreadEnd() {
    if (budget) budget->scriptThreadEnded();
    core::exitProducerEnded(exitProducer);
  }
};
}  // namespace

void Page::start() {
  std::weak_ptr<Page> weak = shared_from_this();
  budget_->startScriptThread(this, [weak] {
    auto self = weak.lock();
    return self && self->startThread();
  });
}

bool Page::startThread() {
  std::lock_guard lock(mutex_);
  if (closed_ || thread_) return false;
  std::weak_ptr<Page> weak = shared_from_this();
  // Set before the thread starts, which reads it.
  auto producer = std::make_shared<int>(0);
  auto thread = std::make_shared<ns::Thread>([budget = budget_, producer] {
    core::exitProducerRunsHere(*producer);
    thread_local ScriptThreadEnd end;
    end.budget = budget;
    end.exitProducer = *producer;
    ns::RunLoop::current()->run();
  });
  // An exit under way closes the page and waits for its thread (and joins it); once it has
  // begun, none starts.
  *producer = core::addExitProducer(
      [weak] {
        if (auto self = weak.lock()) self->close();
      },
      [thread](double seconds) { return thread->join(seconds); });
  if (!*producer) return false;
  thread_ = thread;
  thread_->setName("WebThread");
  thread_->start();
  thread_->perform([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->build();
    self->runScripts();
  });
  for (std::size_t i = 0; i < posted_.size(); ++i) runOldestPosted(*thread_);
  return true;
}

void Page::close() {
  std::map<int, std::shared_ptr<ns::Timer>> timers;
  std::shared_ptr<ns::Thread> thread;
  std::shared_ptr<js::Context> ctx;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> transfers;
  std::map<std::uint64_t, Place> places;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    timers.swap(timers_);
    thread = thread_;
    // The heap goes with the last turn that holds it (or here): a page that has gone keeps no memory.
    ctx = std::move(context_);
    transfers.swap(transfers_);
    places.swap(places_);
  }
  for (auto& [_, t] : timers) t->invalidate();
  // What the page has waiting, under way and in the web view's queue goes with it, so the next
  // page (or another web view's) finds the places free.
  requests_->clear(this);
  for (auto& [_, t] : transfers) t->abort(url_ ? url_->absoluteString() : std::string());
  for (auto& [_, p] : places) requests_->finished(p.host, p.bytes);
  // The web view's next page waits for this page's thread to end.
  budget_->pageClosed(this, thread != nullptr);
  // A script still running ends now, and so does the thread once it returns to its loop.
  if (ctx) ctx->interrupt();
  ctx.reset();
  if (thread)
    if (auto loop = thread->runLoop()) loop->stop();
}

void Page::transfer(const FetchRequest& request, FetchDone done) {
  auto t = std::make_shared<Transfer>();
  t->done = std::move(done);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (!closed_ && options_.fetcher) {
      id = ++nextTransfer_;
      transfers_[id] = t;
    }
  }
  if (!id) return t->finish(cancelled(request.url));
  std::weak_ptr<Page> weak = weak_from_this();
  FetchCancel cancel = options_.fetcher(request, [weak, id, t](FetchResult result) {
    if (auto self = weak.lock()) self->forgetTransfer(id);
    t->finish(std::move(result));
  });
  bool over;
  {
    std::lock_guard lock(t->mutex);
    over = t->over;
    if (!over) t->cancel = cancel;
  }
  // Closed while the fetch was being started: it stops now.
  if (over && cancel) cancel();
}

void Page::forgetTransfer(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  transfers_.erase(id);
}

std::uint64_t Page::holdPlace(const std::string& host, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (closed_) return 0;
  places_[++nextPlace_] = {host, bytes};
  return nextPlace_;
}

void Page::givePlaceBack(std::uint64_t place) {
  Place p;
  {
    std::lock_guard lock(mutex_);
    auto it = places_.find(place);
    if (it == places_.end()) return;  // close() gave it back
    p = std::move(it->second);
    places_.erase(it);
  }
  requests_->finished(p.host, p.bytes);
}

void Page::build() {
  js::Context::Limits limits = options_.limits;
  if (!limits.pool) limits.pool = budget_->heaps();
  auto ctx = std::make_shared<js::Context>(limits);
  std::weak_ptr<Page> weak = shared_from_this();
  std::shared_ptr<ConsoleLog> console = console_;
  ctx->setExceptionHandler([weak, console](const std::string& error) {
    console->note("[web] script error: " + error);
    if (auto self = weak.lock()) self->scriptFailed(error);
  });
  // The natives of the page's built-in script. Each takes texts, numbers and flags only, a few of
  // them: a call whose arguments carry more is refused as the conversion reaches the bound.
  constexpr std::size_t kFewValues = 8;
  auto natives = std::make_shared<js::BlockExport>();
  // A console line is cut by the log; what crosses over is bounded before it is copied (the page
  // script cuts its text to the entry's length, a UTF-16 unit being at most three bytes).
  natives->method(
      "log",
      [console](const std::vector<ns::Value>& a) {
        if (a.size() > 1 && a[1].isString()) console->write(a[0].isString() ? a[0].str() : std::string("log"), a[1].str());
        return ns::Value();
      },
      3 * ns::kLogEntryBytes + 64, kFewValues);
  natives->method(
      "setTimer",
      [weak](const std::vector<ns::Value>& a) {
        if (auto self = weak.lock(); self && a.size() >= 3 && a[0].number() && a[1].number())
          self->scheduleTimer(a[0].number()->intValue(), a[1].number()->doubleValue() / 1000.0, a[2].number() && a[2].number()->boolValue());
        return ns::Value();
      },
      64, kFewValues);
  natives->method(
      "clearTimer",
      [weak](const std::vector<ns::Value>& a) {
        if (auto self = weak.lock(); self && !a.empty() && a[0].number()) self->clearTimer(a[0].number()->intValue());
        return ns::Value();
      },
      64, kFewValues);
  // An address over the cap is refused before it is copied out of the page.
  natives->method(
      "navigate",
      [weak](const std::vector<ns::Value>& a) {
        if (auto self = weak.lock(); self && !a.empty())
          self->requestNavigation(a[0].str(), a.size() > 1 && a[1].str() == "reload" ? NavigationType::Reload : NavigationType::Other,
                                  a.size() < 3 || !a[2].number() || a[2].number()->boolValue());
        return ns::Value();
      },
      3 * options_.content.navigationURLBytes + 64, kFewValues);
  // A request carries its URL, its header block (a header takes at least 4 bytes: ": " and the
  // line end) and its body, which is held to what all the page's requests may carry.
  natives->method(
      "request",
      [weak](const std::vector<ns::Value>& a) {
        auto self = weak.lock();
        return self ? self->sendRequest(a) : ns::Value();
      },
      3 * (options_.content.requestURLBytes + options_.content.requestHeaderBytes) + options_.content.requests.bytes + 4096,
      options_.content.requestHeaderBytes / 4 + 2 * kFewValues);
  // Handed to the built-in script, which keeps them in its closure and takes the global away
  // before any script of the page runs.
  ctx->setObject("__native", natives);
  ctx->evaluateScript(pageScript(), "page.js");
  ParsedDocument doc = checkAndParseHTML(html_, options_.content.documentBytes, options_.content.documentDepth,
                                         options_.content.documentNodes);
  std::string refusal = doc.refusal;
  html_.clear();
  html_.shrink_to_fit();
  ctx->callFunction("__beginDocument", {url_ ? url_->absoluteString() : std::string("about:blank"), options_.userAgent,
                                       ns::Dictionary{{"url", options_.content.requestURLBytes},
                                                      {"headers", options_.content.requestHeaderBytes},
                                                      {"log", ns::kLogEntryBytes}}});
  // The nodes go over in slices, each well inside one conversion's budget.
  constexpr std::size_t kSlice = 4096;
  const auto& nodes = doc.nodes.values();
  for (std::size_t at = 0; at < nodes.size(); at += kSlice) {
    std::vector<ns::Value> slice(nodes.begin() + static_cast<std::ptrdiff_t>(at),
                                 nodes.begin() + static_cast<std::ptrdiff_t>(std::min(nodes.size(), at + kSlice)));
    ctx->callFunction("__addNodes", {ns::Array(std::move(slice))});
  }
  if (!refusal.empty()) console_->note("[web] document refused: " + refusal);
  std::lock_guard lock(mutex_);
  if (closed_) return;  // the heap goes with this turn
  context_ = ctx;
  bindings_ = natives;
  scripts_ = doc.scripts.values();
  if (!refusal.empty()) refused_ = ns::Error::make(ns::NSURLErrorDomain, ns::NSURLErrorDataLengthExceedsMaximum, refusal);
}

void Page::fetch(FetchRequest request, bool readableAcrossOrigins, FetchDone done) {
  ns::URLRef target = ns::URL::URLWithString(request.url);
  if (request.url.empty() || !target || !options_.fetcher)
    return done(refusal(*console_, request.url, ns::NSURLErrorUnsupportedURL, "unsupported URL"));
  if (std::string why = methodRefusal(request.method); !why.empty())
    return done(refusal(*console_, request.url, ns::NSURLErrorUnsupportedURL, "a page may not send " + why));
  if (!mayFetch(url_.get(), *target))
    return done(refusal(*console_, request.url,
                        target->scheme() == "file" ? ns::NSURLErrorNoPermissionsToReadFile : ns::NSURLErrorUnsupportedURL,
                        "a page of " + (url_ ? originOf(*url_) : std::string("null")) + " may not load this address"));
  std::string origin = url_ ? originOf(*url_) : "null";
  request.allowFile = url_ && url_->scheme() == "file";
  request.corsRedirects = !readableAcrossOrigins;
  bool crossOrigin = originOf(*target) != origin || origin == "null";
  std::weak_ptr<Page> weak = weak_from_this();
  // Sends the request itself and checks that the page may read what came back.
  std::shared_ptr<ConsoleLog> console = console_;
  auto send = [weak, origin, readableAcrossOrigins, target, done, console](FetchRequest request) {
    std::string url = request.url;
    auto self = weak.lock();
    if (!self) return done(cancelled(url));
    self->transfer(request, [origin, readableAcrossOrigins, target, done, url, console](FetchResult result) {
      if (!readableAcrossOrigins && !result.error) {
        ns::URLRef answered = result.url.empty() ? target : ns::URL::URLWithString(result.url);
        // After a redirect to another origin the answer must be open to anyone (or to "null").
        std::string reader = result.redirectedAcrossOrigins ? std::string("null") : origin;
        if (!answered || !mayRead(reader, *answered, result.headers))
          return done(refusal(*console, url, ns::NSURLErrorUnknown, "the answer of another origin does not allow " + reader + " to read it"));
      }
      done(std::move(result));
    });
  };
  // What a plain form could not send to another origin goes only once that origin has said yes.
  std::vector<std::string> unsafe = unsafeHeaderNames(request.headers);
  bool askFirst = crossOrigin && !readableAcrossOrigins && (!isSimpleMethod(request.method) || !unsafe.empty());
  if (crossOrigin) {
    request.headers.emplace_back("Origin", origin);
    request.credentials = false;
  }
  if (askFirst) {
    std::string names;
    for (auto& n : unsafe) names += (names.empty() ? "" : ",") + n;
    FetchRequest preflight{"OPTIONS", request.url, {{"Origin", origin}, {"Access-Control-Request-Method", request.method}}, {}};
    if (!names.empty()) preflight.headers.emplace_back("Access-Control-Request-Headers", names);
    preflight.credentials = false;
    preflight.maxBodyBytes = 64 << 10;
    preflight.totalSeconds = request.totalSeconds;
    preflight.sentAt = request.sentAt;
    transfer(preflight, [request, origin, unsafe, names, target, send, done, console](FetchResult answer) {
      bool redirected = !answer.url.empty() && answer.url != target->absoluteString();  // no redirects here
      if (answer.error || answer.status < 200 || answer.status >= 300 || redirected ||
          !preflightAllows(origin, request.method, unsafe, answer.headers))
        return done(refusal(*console, request.url, ns::NSURLErrorUnknown,
                            "the other origin does not allow " + origin + " to send " + request.method +
                                (names.empty() ? std::string() : " with " + names)));
      send(request);
    });
    return;
  }
  send(std::move(request));
}

FetchResult Page::fetchAndWait(FetchRequest request, bool readableAcrossOrigins) {
  struct Outcome {
    core::Condition done;
    bool finished = false;
    FetchResult result;
  };
  auto outcome = std::make_shared<Outcome>();
  fetch(std::move(request), readableAcrossOrigins, [outcome](FetchResult result) {
    {
      std::lock_guard lock(outcome->done.mutex());
      outcome->result = std::move(result);
      outcome->finished = true;
    }
    outcome->done.notifyAll();
  });
  std::unique_lock lock(outcome->done.mutex());
  while (!outcome->finished) outcome->done.wait(lock);
  return std::move(outcome->result);
}

void Page::scriptFailed(const std::string& error) {
  if (error.find("execution timeout") == std::string::npos) return;
  std::map<int, std::shared_ptr<ns::Timer>> timers;
  int timeouts;
  {
    std::lock_guard lock(mutex_);
    if (halted_ || ++timeouts_ < options_.content.scriptTimeouts) return;
    halted_ = true;
    timeouts = timeouts_;
    timers.swap(timers_);
  }
  // A page that keeps running out of time would keep its thread (and a core) busy for good.
  console_->note(ns::format("[web] the page's script ran out of time %d times; its timers and requests are stopped", timeouts));
  for (auto& [_, t] : timers) t->invalidate();
  requests_->clear(this);
}

void Page::runScripts() {
  auto ctx = context();
  if (!ctx) return;  // closed before it was built
  std::vector<ns::Value> scripts;
  ns::ErrorRef refused;
  {
    std::lock_guard lock(mutex_);
    scripts = scripts_;
    refused = refused_;
  }
  if (refused) {
    std::weak_ptr<PageDelegate> delegate = delegate_;
    dispatch::async(dispatch::main(), [delegate, refused] {
      if (auto d = delegate.lock()) d->pageDidFailLoading(refused);
    });
    return;
  }
  for (auto& s : scripts) {
    if (s["src"].isString()) {
      std::string src = resolve(s["src"].str());
      FetchResult r;
      FetchRequest request{"GET", src, {}, {}};
      request.maxBodyBytes = options_.content.scriptBytes;
      request.totalSeconds = options_.content.requestSeconds;
      // Scripts of other origins run (as browsers run them); only the scheme rules apply.
      if (!src.empty()) r = fetchAndWait(request, true);
      if (src.empty() || r.error || r.status < 200 || r.status >= 300) {
        console_->note(ns::format("[web] could not load script %@ (%@)", s["src"],
                                  r.error ? ns::Value(r.error->localizedDescription()) : ns::Value(r.status)));
        continue;
      }
      ctx->evaluateScript(text(r.body), src);
    } else {
      ctx->evaluateScript(s["text"].str(), url_ ? url_->absoluteString() : "inline");
    }
  }
  ctx->callFunction("__connectFrames", {});
  ctx->callFunction("__finishLoading", {});
  {
    std::lock_guard lock(mutex_);
    loaded_ = true;
  }
  std::weak_ptr<PageDelegate> delegate = delegate_;
  dispatch::async(dispatch::main(), [delegate] {
    if (auto d = delegate.lock()) d->pageDidFinishLoading();
  });
}

void Page::scheduleTimer(int id, double seconds, bool repeats) {
  std::shared_ptr<ns::Thread> thread;
  bool immediate = seconds <= 0 && !repeats;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || halted_) return;
    // Every pending timer is kept outside the script heap: their number is bounded here.
    if (timers_.size() + immediateTimers_ >= options_.content.pendingTimers) {
      if (!timersRefused_)
        console_->note(ns::format("[web] timer refused: the page has %zu timers pending", options_.content.pendingTimers));
      timersRefused_ = true;
      throw std::runtime_error("too many pending timers (a page may have " + std::to_string(options_.content.pendingTimers) + ")");
    }
    thread = thread_;
    if (thread && immediate) ++immediateTimers_;
  }
  if (!thread) return;
  std::weak_ptr<Page> weak = shared_from_this();
  auto fire = [weak, id, repeats, immediate] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      if (immediate) --self->immediateTimers_;
      else if (!repeats) self->timers_.erase(id);
      if (self->halted_) return;
    }
    if (auto ctx = self->context()) ctx->callFunction("__fireTimer", {id});
  };
  if (immediate) {
    thread->perform(fire);
    return;
  }
  // Repeating timers are clamped, as browsers do, so an interval of 0 cannot spin.
  auto timer = ns::Timer::timer(std::max(seconds, repeats ? 0.004 : 0.0), repeats, [fire](const std::shared_ptr<ns::Timer>&) { fire(); });
  {
    std::lock_guard lock(mutex_);
    timers_[id] = timer;
  }
  if (auto loop = thread->runLoop()) loop->addTimer(timer, ns::NSDefaultRunLoopMode);
}

void Page::clearTimer(int id) {
  std::shared_ptr<ns::Timer> t;
  {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    t = it->second;
    timers_.erase(it);
  }
  t->invalidate();
}

ns::Value Page::sendRequest(const std::vector<ns::Value>& args) {
  if (args.empty() || !args[0].isDictionary()) return ns::Value();
  {
    std::lock_guard lock(mutex_);
    if (halted_) throw std::runtime_error("the page's requests are stopped (it ran out of time too often)");
  }
  const ns::Value& r = args[0];
  // Sized before anything is copied: the URL and the header block as the request line and the
  // header lines will carry them.
  ns::Value urlValue = r["url"];
  const std::string& rawURL = urlValue.str();
  std::string method = r["method"].str("GET");
  std::size_t headerBytes = 0;
  auto headers = r["headers"].dictionary();
  // A header value is a text (XMLHttpRequest makes it one, as String() does); anything else is
  // refused rather than described, which could cost far more than the value's size.
  if (headers)
    for (auto& [k, v] : *headers) {
      if (!v.isString()) refuseRequest(rawURL, "a request header's value is not a text");
      headerBytes += k.str().size() + v.str().size() + 4;
    }
  if (rawURL.size() > options_.content.requestURLBytes)
    refuseRequest(rawURL, "the request's URL is too long (a page may send " + std::to_string(options_.content.requestURLBytes) + " bytes)");
  if (headerBytes > options_.content.requestHeaderBytes)
    refuseRequest(rawURL, "the request's headers are too large (a page may send " +
                              std::to_string(options_.content.requestHeaderBytes) + " bytes)");
  FetchRequest req;
  req.method = method;
  req.url = resolve(rawURL);
  if (req.url.size() > options_.content.requestURLBytes)
    refuseRequest(req.url, "the request's URL is too long (a page may send " + std::to_string(options_.content.requestURLBytes) + " bytes)");
  // Which codings an answer may come in is the loader's to say, as in browsers: it asks only for
  // the ones it reads, so a page's own Accept-Encoding is dropped.
  if (headers)
    for (auto& [k, v] : *headers)
      if (!ns::headerNameEquals(k.str(), "Accept-Encoding")) req.headers.emplace_back(k.str(), v.str());
  const std::string& body = r["body"].str();
  req.body.assign(body.begin(), body.end());
  req.maxBodyBytes = options_.content.requestBytes;
  req.totalSeconds = options_.content.requestSeconds;
  req.sentAt = core::Clock::current().now();
  bool async = r["async"].number() && r["async"].number()->boolValue();
  if (!async) return resultValue(fetchAndWait(req, false));
  // An asynchronous request holds no thread while it waits: it waits its turn in the page's
  // queue, then the URL engine carries it, and its answer comes back to the script thread, where
  // its place (and what it carries) is given up only once the page has it (so answers never pile
  // up unread).
  std::size_t bytes = req.method.size() + req.url.size() + headerBytes + req.body.size();
  int id = r["id"].number() ? r["id"].number()->intValue() : 0;
  std::string host = hostKey(req.url);
  std::weak_ptr<Page> weak = shared_from_this();
  auto deliver = [weak, id](std::uint64_t place, FetchResult result) {
    auto self = weak.lock();
    if (!self) return;
    self->thread_->perform([weak, id, place, result = std::move(result)] {
      auto page = weak.lock();
      if (!page) return;
      bool live;
      {
        std::lock_guard lock(page->mutex_);
        live = !page->halted_ && !page->closed_;
      }
      if (live)
        if (auto ctx = page->context()) ctx->callFunction("__requestDone", {id, resultValue(result)});
      page->givePlaceBack(place);
    });
  };
  std::shared_ptr<RequestQueue> queue = requests_;
  // Its turn may come on any thread, after the page has gone: then the place goes back at once.
  auto job = [weak, req, deliver, queue, host, bytes] {
    auto self = weak.lock();
    std::uint64_t place = self ? self->holdPlace(host, bytes) : 0;
    if (!place) return queue->finished(host, bytes);
    self->fetch(req, false, [deliver, place](FetchResult result) { deliver(place, std::move(result)); });
  };
  if (!requests_->submit(this, host, bytes, job))
    refuseRequest(req.url, "too many requests waiting (a page may have " + std::to_string(options_.content.requests.waiting) +
                               ", carrying " + std::to_string(options_.content.requests.bytes) + " bytes in all)");
  return ns::Value();
}

void Page::refuseRequest(const std::string& url, const std::string& why) {
  bool first;
  {
    std::lock_guard lock(mutex_);
    first = !requestsRefused_;
    requestsRefused_ = true;
  }
  // Once a page: a page refused in a loop would fill the log.
  if (first)
    console_->note(ns::format("[web] request refused: %@ (%@); later refusals of this page are not logged", hostKey(url.substr(0, 2048)), why));
  throw std::runtime_error(why);
}

void Page::requestNavigation(const std::string& target, NavigationType type, bool mainFrame) {
  const std::size_t cap = options_.content.navigationURLBytes;
  std::string url = target.size() > cap ? std::string() : resolve(target);
  if (target.size() > cap || url.size() > cap) {
    console_->note(ns::format("[web] navigation refused: the address is too long (a page may navigate to %zu bytes)", cap));
    return;
  }
  if (url.empty()) {
    console_->note("[web] navigation to an invalid address ignored: " + target);
    return;
  }
  // Only the newest navigation the web view's pages ask for waits for main.
  std::weak_ptr<PageDelegate> delegate = delegate_;
  budget_->navigate([delegate, url = std::move(url), type, mainFrame] {
    if (auto d = delegate.lock()) d->pageRequestsNavigation(url, type, mainFrame);
  });
}

}  // namespace web
