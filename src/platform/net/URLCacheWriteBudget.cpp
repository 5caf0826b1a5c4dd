/*
 * A token-bucket write allowance. Each take or rate change first refills by the clock time
 * elapsed, at perMinute_/60 bytes per second, capped at one minute's worth. A take deducts only
 * when the whole request fits.
 */
#include "platform/net/URLCacheWriteBudget.h"

#include <algorithm>

#include "platform/core/Clock.h"

namespace ns {

URLCacheWriteBudget::URLCacheWriteBudget(std::size_t bytesPerMinute)
    : perMinute_(bytesPerMinute), left_(static_cast<double>(bytesPerMinute)), refilledAt_(0) {}

void URLCacheWriteBudget::refill() {
  double now = core::Clock::current().now();
  if (started_) {
    // A clock swapped for another may stand behind the last reading: that counts as no time.
    double elapsed = std::max(0.0, now - refilledAt_);
    // Example: at 60000 bytes per minute with 100 left, two seconds later the allowance is
    // min(60000, 100 + 2 * 1000) = 2100.
    left_ = std::min(static_cast<double>(perMinute_), left_ + elapsed * static_cast<double>(perMinute_) / 60.0);
  }
  started_ = true;
  refilledAt_ = now;
}

bool URLCacheWriteBudget::take(std::size_t bytes) {
  refill();
  if (static_cast<double>(bytes) > left_) return false;
  left_ -= static_cast<double>(bytes);
  return true;
}

void URLCacheWriteBudget::setBytesPerMinute(std::size_t bytesPerMinute) {
  refill();
  perMinute_ = bytesPerMinute;
  left_ = std::min(left_, static_cast<double>(perMinute_));
}

}  // namespace ns
