/*
 * Admits jobs under a cap on all running jobs, a cap per host and a byte budget, and queues those
 * that cannot start yet, up to a count. submit counts a job's bytes, and its running place if
 * mayStart allows, under mutex_, then runs it outside the lock. finished gives both back and
 * starts the first waiting job that may go; setLimits starts every job the new limits allow. clear
 * drops only waiting jobs, so running ones still owe a finished call.
 */
#include "platform/web/RequestQueue.h"

#include <algorithm>
#include <vector>

namespace web {

bool RequestQueue::mayStart(const std::string& host) const {
  if (running_ >= limits_.perPage) return false;
  auto it = perHost_.find(host);
  return it == perHost_.end() || it->second < limits_.perHost;
}

bool RequestQueue::submit(Owner owner, const std::string& host, std::size_t bytes, Job job) {
  {
    std::lock_guard lock(mutex_);
    // The check is written as a subtraction so it cannot overflow. With limits_.bytes 100 and
    // bytes_ 90, an 11-byte job is refused and a 10-byte job is accepted; once bytes_ exceeds a
    // lowered limit, the room is 0.
    if (bytes > limits_.bytes - std::min(bytes_, limits_.bytes)) return false;
    if (!mayStart(host)) {
      if (waiting_.size() >= limits_.waiting) return false;
      waiting_.push_back({owner, host, bytes, std::move(job)});
      bytes_ += bytes;
      return true;
    }
    bytes_ += bytes;
    ++running_;
    ++perHost_[host];
  }
  // The job runs outside the lock because it may call back into the queue, including finished, and
  // the mutex is not recursive.
  job();
  return true;
}

void RequestQueue::finished(const std::string& host, std::size_t bytes) {
  Job next;
  {
    std::lock_guard lock(mutex_);
    if (auto it = perHost_.find(host); it != perHost_.end()) {
      if (--it->second == 0) perHost_.erase(it);
      --running_;
      bytes_ -= std::min(bytes, bytes_);
    }
    next = takeNext();
  }
  if (next) next();
}

RequestQueue::Job RequestQueue::takeNext() {
  // The first in line that may go: a host at its cap does not hold up the others.
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (!mayStart(it->host)) continue;
    Job next = std::move(it->job);
    ++running_;
    ++perHost_[it->host];
    waiting_.erase(it);
    return next;
  }
  return nullptr;
}

void RequestQueue::setLimits(const Limits& limits) {
  std::vector<Job> ready;
  {
    std::lock_guard lock(mutex_);
    limits_ = limits;
    while (Job next = takeNext()) ready.push_back(std::move(next));
  }
  for (auto& job : ready) job();
}

RequestQueue::Limits RequestQueue::limits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

void RequestQueue::clear() {
  std::deque<Waiting> dropped;
  {
    std::lock_guard lock(mutex_);
    for (auto& w : waiting_) bytes_ -= std::min(w.bytes, bytes_);
    dropped.swap(waiting_);
  }
}

void RequestQueue::clear(Owner owner) {
  std::deque<Waiting> dropped;  // let go of outside the lock: a job may hold what takes it
  {
    std::lock_guard lock(mutex_);
    std::deque<Waiting> kept;
    for (auto& w : waiting_) {
      if (w.owner == owner) {
        bytes_ -= std::min(w.bytes, bytes_);
        dropped.push_back(std::move(w));
      } else {
        kept.push_back(std::move(w));
      }
    }
    waiting_.swap(kept);
  }
}

std::size_t RequestQueue::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t RequestQueue::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t RequestQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace web
