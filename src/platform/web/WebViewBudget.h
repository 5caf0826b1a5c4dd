// What every page a web view loads draws on. The web view owns it and outlives its pages, so a
// page that reloads or navigates finds what the pages before it used, never a fresh allowance:
// the bytes pages write to the log (with every host line they bring about), their requests under
// way and waiting, the navigation they asked for that main has not taken yet (only the newest
// matters), and the memory of their script heaps.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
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
    // The script heaps of all the web view's pages together (one page still has its own cap).
    std::size_t heapBytes = 320u << 20;
  };
  static std::shared_ptr<WebViewBudget> make(const Limits& limits);

  const std::shared_ptr<ConsoleLog>& log() const { return log_; }
  const std::shared_ptr<RequestQueue>& requests() const { return requests_; }
  const std::shared_ptr<js::HeapPool>& heaps() const { return heaps_; }

  // Runs `go` on main. While one navigation waits for main, a newer one takes its place: a page
  // asking for navigations in a loop keeps one waiting, whatever main is doing.
  void navigate(std::function<void()> go);
  // Navigations asked for and those main has run (the others were overtaken).
  std::size_t navigationsAsked() const;
  std::size_t navigationsRun() const;

 private:
  explicit WebViewBudget(const Limits& limits);
  void runNavigation();

  std::shared_ptr<ConsoleLog> log_;
  std::shared_ptr<RequestQueue> requests_;
  std::shared_ptr<js::HeapPool> heaps_;
  mutable std::mutex mutex_;
  std::function<void()> navigation_;  // the newest navigation main has not run
  std::size_t asked_ = 0;
  std::size_t run_ = 0;
};

}  // namespace web
