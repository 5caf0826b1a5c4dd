// What every page a web view loads draws on. The web view owns it and outlives its pages, so a
// page that reloads or navigates finds what the pages before it used, never a fresh allowance:
// the bytes pages write to the log (with every host line they bring about), their requests under
// way and waiting, the navigation they asked for that main has not taken yet (only the newest
// matters), the memory of their script heaps (one pool for every web view of the host), and their
// script threads (a page's starts only once the threads of the pages that have gone have ended).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <string>

#include "platform/web/ConsoleLog.h"
#include "platform/web/JSContext.h"
#include "platform/web/RequestQueue.h"

namespace web {

class WebViewBudget : public std::enable_shared_from_this<WebViewBudget> {
 public:
  struct Limits {
    ConsoleLog::Limits log;
    RequestQueue::Limits requests;
    // What the script heaps of the pages draw on together (one page still has its own cap): by
    // default the host's pool, which every web view shares.
    std::shared_ptr<js::HeapPool> heaps = hostHeaps();
  };
  static std::shared_ptr<WebViewBudget> make(const Limits& limits);
  // The script heaps of all the host's pages, whatever web view shows them.
  static const std::shared_ptr<js::HeapPool>& hostHeaps();
  static constexpr std::size_t kHostHeapBytes = 320u << 20;

  // New log and request limits, for the pages shown now too; what was spent stays spent.
  void setLimits(const ConsoleLog::Limits& log, const RequestQueue::Limits& requests);

  const std::shared_ptr<ConsoleLog>& log() const { return log_; }
  const std::shared_ptr<RequestQueue>& requests() const { return requests_; }
  const std::shared_ptr<js::HeapPool>& heaps() const { return heaps_; }

  // Runs `go` on main. While one navigation waits for main, a newer one takes its place: a page
  // asking for navigations in a loop keeps one waiting, whatever main is doing.
  void navigate(std::function<void()> go);
  // Navigations asked for and those main has run (the others were overtaken).
  std::size_t navigationsAsked() const;
  std::size_t navigationsRun() const;

  // Runs `start` (which starts the page's script thread and says so, or answers false for a page
  // that has closed) at once, or, while threads of pages that have gone are still ending, on main
  // once the last has ended: pages replaced in a loop never run side by side.
  void startScriptThread(const void* page, std::function<bool()> start);
  // The page has closed: its thread (when it has one) must end before another page's starts; a
  // start it was waiting for is dropped.
  void pageClosed(const void* page, bool hadThread);
  // From a page's script thread as it ends.
  void scriptThreadEnded();
  // Script threads of the pages shown and of pages that have gone and not yet ended.
  std::size_t scriptThreads() const;
  std::size_t pagesWaitingForScriptThread() const;

 private:
  explicit WebViewBudget(const Limits& limits);
  void runNavigation();
  void startWaitingScriptThreads();

  std::shared_ptr<ConsoleLog> log_;
  std::shared_ptr<RequestQueue> requests_;
  std::shared_ptr<js::HeapPool> heaps_;
  mutable std::mutex mutex_;
  std::function<void()> navigation_;  // the newest navigation main has not run
  std::size_t asked_ = 0;
  std::size_t run_ = 0;
  std::size_t threads_ = 0;        // script threads started and not ended
  std::size_t endingThreads_ = 0;  // of those, threads of pages that have closed
  std::map<const void*, std::function<bool()>> waitingStarts_;
};

}  // namespace web
