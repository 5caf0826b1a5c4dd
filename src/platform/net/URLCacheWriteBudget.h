// What a URL cache may write to its disk over time: an allowance of bytes that refills evenly with
// the platform clock up to a minute's worth. Loads that finish in a loop (a page navigating to
// answers that decode to much more than they take on the wire) find it spent, and what they bring
// stays off the disk until time has passed.
#pragma once

#include <cstddef>

namespace ns {

class URLCacheWriteBudget {
 public:
  explicit URLCacheWriteBudget(std::size_t bytesPerMinute);

  // Takes `bytes` when the allowance holds them; false (and nothing taken) when it does not.
  bool take(std::size_t bytes);
  // A new rate; what is left is kept, up to the new minute's worth.
  void setBytesPerMinute(std::size_t bytesPerMinute);
  std::size_t bytesPerMinute() const { return perMinute_; }

 private:
  void refill();

  std::size_t perMinute_;
  double left_;
  double refilledAt_;
  bool started_ = false;  // the clock is read on first use: tests install theirs after the cache is made
};

}  // namespace ns
