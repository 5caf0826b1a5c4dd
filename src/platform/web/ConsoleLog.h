// A page's console output in the host log: each entry one line (the log escapes and cuts it),
// and a volume budget per window of the platform clock. Past the budget the window's later lines
// are dropped and one line says so, so a page cannot flood the log (or hold up the other threads
// that write to it).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace web {

class ConsoleLog {
 public:
  struct Limits {
    std::size_t windowBytes = 256u << 10;  // what a page may write in one window
    double windowSeconds = 10;
  };
  explicit ConsoleLog(Limits limits) : limits_(limits) {}

  // Logs "[web console.<level>] <text>", or drops it when the window's budget is spent.
  void write(const std::string& level, const std::string& text);
  // A host line the page brought about (its script errors, its refused requests), within the
  // same budget: a page could bring them about in a loop.
  void note(const std::string& line);
  // Lines dropped so far, over the page's life.
  std::size_t dropped() const;

 private:
  void entry(const std::string& prefix, const std::string& text);

  Limits limits_;
  mutable std::mutex mutex_;
  double windowStart_ = -1;
  std::size_t windowBytes_ = 0;
  bool windowFull_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace web
