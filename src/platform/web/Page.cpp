#include "platform/web/Page.h"

#include <cmath>
#include <stdexcept>

#include "platform/core/Clock.h"

#include "platform/core/Log.h"
#include "platform/core/LogText.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/HTTPToken.h"
#include "platform/net/URLError.h"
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

// The key under which a request waits its turn: the host (with scheme and port) it goes to.
std::string hostKey(const std::string& url) {
  auto u = ns::URL::URLWithString(url);
  return u ? originOf(*u) : url;
}
}  // namespace

Page::Page(ns::URLRef url, std::string html, PageOptions options, std::weak_ptr<PageDelegate> delegate)
    : url_(std::move(url)),
      html_(std::move(html)),
      options_(std::move(options)),
      delegate_(std::move(delegate)),
      requests_(std::make_shared<RequestQueue>(options_.content.requests)),
      console_(std::make_shared<ConsoleLog>(options_.content.console)) {}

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
  if (!thread) return;
  std::weak_ptr<Page> weak = shared_from_this();
  // One task per script, each taking the oldest: the order holds, and a script is either begun
  // here or still queued when the page closes.
  thread->perform([weak] {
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

void Page::start() {
  thread_ = ns::Thread::runLoopThread("WebThread");
  std::weak_ptr<Page> weak = shared_from_this();
  thread_->perform([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->build();
    self->runScripts();
  });
}

void Page::close() {
  std::map<int, std::shared_ptr<ns::Timer>> timers;
  std::shared_ptr<ns::Thread> thread;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    timers.swap(timers_);
    thread = thread_;
  }
  for (auto& [_, t] : timers) t->invalidate();
  requests_->clear();
  // A script still running ends now, and so does the thread once it returns to its loop.
  if (auto ctx = context()) ctx->interrupt();
  if (thread)
    if (auto loop = thread->runLoop()) loop->stop();
}

void Page::build() {
  auto ctx = std::make_shared<js::Context>(options_.limits);
  std::weak_ptr<Page> weak = shared_from_this();
  std::shared_ptr<ConsoleLog> console = console_;
  ctx->setExceptionHandler([weak, console](const std::string& error) {
    console->note("[web] script error: " + error);
    if (auto self = weak.lock()) self->scriptFailed(error);
  });
  auto natives = std::make_shared<js::BlockExport>();
  // A console line is cut by the log; what crosses over is bounded before it is copied (the page
  // script cuts its text to the entry's length, a UTF-16 unit being at most three bytes).
  natives->method(
      "log",
      [console](const std::vector<ns::Value>& a) {
        console->write(a.size() > 0 && a[0].isString() ? a[0].str() : std::string("log"),
                       a.size() > 1 ? (a[1].isString() ? a[1].str() : a[1].description()) : std::string());
        return ns::Value();
      },
      3 * ns::kLogEntryBytes + 64);
  natives->method("setTimer", [weak](const std::vector<ns::Value>& a) {
    if (auto self = weak.lock(); self && a.size() >= 3 && a[0].number() && a[1].number())
      self->scheduleTimer(a[0].number()->intValue(), a[1].number()->doubleValue() / 1000.0, a[2].number() && a[2].number()->boolValue());
    return ns::Value();
  });
  natives->method("clearTimer", [weak](const std::vector<ns::Value>& a) {
    if (auto self = weak.lock(); self && !a.empty() && a[0].number()) self->clearTimer(a[0].number()->intValue());
    return ns::Value();
  });
  natives->method("navigate", [weak](const std::vector<ns::Value>& a) {
    if (auto self = weak.lock(); self && !a.empty())
      self->requestNavigation(a[0].str(), a.size() > 1 && a[1].str() == "reload" ? NavigationType::Reload : NavigationType::Other,
                              a.size() < 3 || !a[2].number() || a[2].number()->boolValue());
    return ns::Value();
  });
  natives->method("request", [weak](const std::vector<ns::Value>& a) {
    auto self = weak.lock();
    return self ? self->sendRequest(a) : ns::Value();
  });
  ctx->setObject("__native", natives);
  ctx->evaluateScript(pageScript(), "page.js");
  std::string refusal =
      documentRefusal(html_, options_.content.documentBytes, options_.content.documentDepth, options_.content.documentNodes);
  ParsedDocument doc;
  if (refusal.empty()) {
    doc = parseHTML(html_, options_.content.documentNodes);
    refusal = doc.refusal;
  }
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
  std::lock_guard lock(mutex_);
  context_ = ctx;
  scripts_ = doc.scripts.values();
  if (!refusal.empty()) {
    ns::Log("[web] document refused: %@", refusal);
    refused_ = ns::Error::make(ns::NSURLErrorDomain, ns::NSURLErrorDataLengthExceedsMaximum, refusal);
  }
}

void Page::fetch(FetchRequest request, bool readableAcrossOrigins, FetchDone done) const {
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
  Fetcher fetcher = options_.fetcher;
  // Sends the request itself and checks that the page may read what came back.
  std::shared_ptr<ConsoleLog> console = console_;
  auto send = [fetcher, origin, readableAcrossOrigins, target, done, console](FetchRequest request) {
    std::string url = request.url;
    fetcher(request, [origin, readableAcrossOrigins, target, done, url, console](FetchResult result) {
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
    fetcher(preflight, [request, origin, unsafe, names, target, send, done, console](FetchResult answer) {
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

FetchResult Page::fetchAndWait(FetchRequest request, bool readableAcrossOrigins) const {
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
  ns::Log("[web] the page's script ran out of time %d times; its timers and requests are stopped", timeouts);
  for (auto& [_, t] : timers) t->invalidate();
  requests_->clear();
}

void Page::runScripts() {
  auto ctx = context();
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
      if (!timersRefused_) ns::Log("[web] timer refused: the page has %zu timers pending", options_.content.pendingTimers);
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
  if (headers)
    for (auto& [k, v] : *headers) headerBytes += k.str().size() + (v.isString() ? v.str().size() : v.description().size()) + 4;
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
  if (headers)
    for (auto& [k, v] : *headers) req.headers.emplace_back(k.str(), v.description());
  const std::string& body = r["body"].str();
  req.body.assign(body.begin(), body.end());
  req.maxBodyBytes = options_.content.requestBytes;
  req.totalSeconds = options_.content.requestSeconds;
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
  auto deliver = [weak, id, host, bytes](FetchResult result) {
    auto self = weak.lock();
    if (!self) return;
    self->thread_->perform([weak, id, host, bytes, result] {
      auto page = weak.lock();
      if (!page) return;
      bool halted;
      {
        std::lock_guard lock(page->mutex_);
        halted = page->halted_;
      }
      if (!halted)
        if (auto ctx = page->context()) ctx->callFunction("__requestDone", {id, resultValue(result)});
      page->requests_->finished(host, bytes);
    });
  };
  auto job = [weak, req, deliver] {
    if (auto self = weak.lock()) self->fetch(req, false, deliver);
  };
  if (!requests_->submit(host, bytes, job))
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
  if (first) ns::Log("[web] request refused: %@ (%@); later refusals of this page are not logged", hostKey(url.substr(0, 2048)), why);
  throw std::runtime_error(why);
}

void Page::requestNavigation(const std::string& target, NavigationType type, bool mainFrame) {
  std::string url = resolve(target);
  if (url.empty()) {
    console_->note("[web] navigation to an invalid address ignored: " + target);
    return;
  }
  std::weak_ptr<PageDelegate> delegate = delegate_;
  dispatch::async(dispatch::main(), [delegate, url, type, mainFrame] {
    if (auto d = delegate.lock()) d->pageRequestsNavigation(url, type, mainFrame);
  });
}

}  // namespace web
