// One server answer held at the loopback server (on the server's thread) until the test lets it
// go, so what the app does while a request is out can be tried without racing the answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace uctest {

class AnswerGate {
 public:
  // Called by a server script: marks the request as arrived and waits to be let go.
  void hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
  }
  bool arrived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrived_;
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Called by the script once the held answer is made: what the server recorded for the request
  // is in place (the app may have given up on it long before).
  void answered() {
    std::lock_guard<std::mutex> lock(mutex_);
    answered_ = true;
  }
  // Whether nothing of the held request is left to land: it never arrived, or its answer is made.
  bool settled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !arrived_ || answered_;
  }
  ~AnswerGate() { open(); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false, open_ = false, answered_ = false;
};

}  // namespace uctest
