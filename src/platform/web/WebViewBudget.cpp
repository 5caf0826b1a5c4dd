/*
 * Shares what all of one web view's pages draw on: a console log, a request queue and a script
 * heap pool. It also queues page navigations for the main thread and holds back new script threads
 * until closed pages' threads have ended. The counters, the pending navigation and the parked
 * starts all sit under `mutex_`, and callables are always run outside it.
 */
#include "platform/web/WebViewBudget.h"

#include <utility>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace web {

// Returned in a shared_ptr so the `weak_from_this` in `navigate` and the `shared_from_this` in
// `scriptThreadEnded` work.
std::shared_ptr<WebViewBudget> WebViewBudget::make(const Limits& limits) {
  return std::shared_ptr<WebViewBudget>(new WebViewBudget(limits));
}

const std::shared_ptr<js::HeapPool>& WebViewBudget::hostHeaps() {
  // Never destroyed: script threads still inside the bounded exit wait use it.
  static const auto* pool = new std::shared_ptr<js::HeapPool>(std::make_shared<js::HeapPool>(kHostHeapBytes));
  return *pool;
}

WebViewBudget::WebViewBudget(const Limits& limits)
    : log_(std::make_shared<ConsoleLog>(limits.log)),
      requests_(std::make_shared<RequestQueue>(limits.requests)),
      heaps_(limits.heaps ? limits.heaps : hostHeaps()) {}

void WebViewBudget::setLimits(const ConsoleLog::Limits& log, const RequestQueue::Limits& requests) {
  log_->setLimits(log);
  requests_->setLimits(requests);
}

// Only the latest navigation is kept; a pending one is replaced and never runs. Example: three
// calls before main gets to it make `asked_` 3 but post only once, and `run_` becomes 1 with only
// the third navigation run.
void WebViewBudget::navigate(std::function<void()> go) {
  bool post;
  std::function<void()> overtaken;  // let go of outside the lock
  {
    std::lock_guard lock(mutex_);
    ++asked_;
    post = !navigation_;
    overtaken = std::exchange(navigation_, std::move(go));
  }
  if (!post) return;
  std::weak_ptr<WebViewBudget> weak = weak_from_this();
  // Held weakly, so a budget released before main gets to it is not kept alive and nothing runs.
  dispatch::async(dispatch::main(), [weak] {
    if (auto self = weak.lock()) self->runNavigation();
  });
}

void WebViewBudget::runNavigation() {
  std::function<void()> go;
  {
    std::lock_guard lock(mutex_);
    go = std::exchange(navigation_, nullptr);
    if (go) ++run_;
  }
  if (go) go();
}

std::size_t WebViewBudget::navigationsAsked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

std::size_t WebViewBudget::navigationsRun() const {
  std::lock_guard lock(mutex_);
  return run_;
}

// While any closed page's thread is still ending, the start is parked under its page. A second
// start for the same page replaces the first.
void WebViewBudget::startScriptThread(const void* page, std::function<bool()> start) {
  {
    std::lock_guard lock(mutex_);
    if (endingThreads_ > 0) {
      waitingStarts_[page] = std::move(start);
      return;
    }
    ++threads_;  // counted before it starts: it may end (closed at once) before start() returns
  }
  if (!start()) {
    std::lock_guard lock(mutex_);
    --threads_;
  }
}

// A page that had a thread counts as ending until `scriptThreadEnded`, which keeps new starts
// parked.
void WebViewBudget::pageClosed(const void* page, bool hadThread) {
  std::function<bool()> dropped;  // let go of outside the lock
  std::lock_guard lock(mutex_);
  if (auto it = waitingStarts_.find(page); it != waitingStarts_.end()) {
    dropped = std::move(it->second);
    waitingStarts_.erase(it);
  }
  if (hadThread) ++endingThreads_;
}

void WebViewBudget::scriptThreadEnded() {
  {
    std::lock_guard lock(mutex_);
    if (threads_ > 0) --threads_;
    if (endingThreads_ > 0) --endingThreads_;
    if (endingThreads_ > 0 || waitingStarts_.empty()) return;
  }
  // Not on the ending thread: the next page's thread starts from main.
  auto self = shared_from_this();
  dispatch::async(dispatch::main(), [self] { self->startWaitingScriptThreads(); });
}

void WebViewBudget::startWaitingScriptThreads() {
  std::map<const void*, std::function<bool()>> starts;
  {
    std::lock_guard lock(mutex_);
    if (endingThreads_ > 0) return;  // another page went meanwhile: its thread ends first
    starts.swap(waitingStarts_);
    // Counted before starting, as in `startScriptThread`.
    threads_ += starts.size();
  }
  for (auto& [_, start] : starts)
    if (!start()) {
      std::lock_guard lock(mutex_);
      --threads_;
    }
}

std::size_t WebViewBudget::scriptThreads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

std::size_t WebViewBudget::pagesWaitingForScriptThread() const {
  std::lock_guard lock(mutex_);
  return waitingStarts_.size();
}

}  // namespace web
