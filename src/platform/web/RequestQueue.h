// The requests a web view's pages have under way: at most a few at a time to each host and a few
// more in all, as browsers do, so pages cannot fill the network (or the memory answers take)
// however many requests they open or however often they reload; the rest wait their turn in
// order, up to a bound in number. Every byte a request carries (method, URL, headers and body)
// counts against one budget from the moment it is accepted until it is over, so what the
// requests hold in the host is bounded too. Each request names the page it is for, so that a page
// that goes takes its waiting requests with it.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace web {

class RequestQueue {
 public:
  struct Limits {
    std::size_t perHost = 6;
    std::size_t perPage = 12;
    std::size_t waiting = 1024;   // requests waiting for a turn
    std::size_t bytes = 64u << 20;  // what the requests under way and waiting carry
  };
  // Runs once its turn has come; must call finished(host) exactly once when the request is over.
  using Job = std::function<void()>;
  // Whose request it is (a page); nullptr for nobody in particular.
  using Owner = const void*;

  explicit RequestQueue(Limits limits) : limits_(limits) {}

  // Starts `job` now if the caps allow, else queues it. False (the job dropped) when too many
  // requests already wait, or when its bytes would take the page over its budget.
  bool submit(const std::string& host, std::size_t bytes, Job job) { return submit(nullptr, host, bytes, std::move(job)); }
  bool submit(Owner owner, const std::string& host, std::size_t bytes, Job job);
  // Frees the request's place and its bytes, and starts the next waiting one that may go.
  void finished(const std::string& host, std::size_t bytes = 0);
  // Drops every waiting request, or those of one owner (a page closing).
  void clear();
  void clear(Owner owner);

  // New limits; requests under way and waiting stay, and those the new limits let go start.
  void setLimits(const Limits& limits);
  Limits limits() const;

  std::size_t running() const;
  std::size_t waiting() const;
  // The bytes counted for the requests under way and waiting.
  std::size_t bytes() const;

 private:
  struct Waiting {
    Owner owner;
    std::string host;
    std::size_t bytes;
    Job job;
  };
  bool mayStart(const std::string& host) const;
  // With the lock held: takes the first waiting request that may go now, counted as under way.
  Job takeNext();

  Limits limits_;
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t> perHost_;
  std::size_t running_ = 0;
  std::deque<Waiting> waiting_;
  std::size_t bytes_ = 0;
};

}  // namespace web
