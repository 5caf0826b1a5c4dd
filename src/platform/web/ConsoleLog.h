// What pages write to the host log, and the host lines they bring about: each entry one line (the
// log escapes and cuts it), and a volume budget per window of the platform clock, counted in the
// bytes the log writes. Past the budget the window's later lines are dropped and one line says
// so, so pages cannot flood the log (or hold up the other threads that write to it). A web view
// keeps one for all the pages it loads: a page that reloads finds the window as it left it.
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
  // A host line a page brought about (its script errors, its refused requests and navigations,
  // its refused bridge commands), within the same budget: a page could bring them about in a loop.
  void note(const std::string& line);
  // New limits; the window under way keeps what it has written.
  void setLimits(const Limits& limits);
  Limits limits() const;
  // Lines dropped and bytes written so far.
  std::size_t dropped() const;
  std::size_t written() const;

  // What the log adds to every entry it writes (time stamp, process and thread, line end), at most.
  static constexpr std::size_t kLineOverheadBytes = 64;

 private:
  void entry(const std::string& prefix, const std::string& text);

  Limits limits_;
  mutable std::mutex mutex_;
  double windowStart_ = -1;
  std::size_t windowBytes_ = 0;
  bool windowFull_ = false;
  std::size_t dropped_ = 0;
  std::size_t written_ = 0;
};

}  // namespace web
