/*
 * Grants and the budget share one State, so a grant that outlives its budget still returns its
 * bytes. Requests wait in a first-in queue; whenever bytes come back or a waiter is withdrawn,
 * runReady moves the front waiters that now fit into inUse under the lock and starts their work
 * after releasing it, each with a new grant.
 */
#include "image/codec/ZQImageDecodeBudget.h"

#include <algorithm>
#include <utility>
#include <vector>

struct ZQImageDecodeBudget::Grant::State {
  struct Waiter {
    Ticket ticket;
    std::uint64_t bytes;
    Work work;
  };
  std::mutex lock;
  std::uint64_t capacity = 0;
  std::uint64_t inUse = 0;
  Ticket lastTicket = 0;
  std::deque<Waiter> waiters;
  // Under the lock: whether `bytes` may start now. More than the whole budget starts only alone.
  bool fits(std::uint64_t bytes) const {
    // inUse can exceed capacity after an oversized grant, so it is checked before capacity - inUse
    // is computed; with capacity 100 and inUse 30, 70 fits and 71 waits.
    return bytes > capacity ? inUse == 0 : inUse <= capacity && bytes <= capacity - inUse;
  }
};

ZQImageDecodeBudget::Grant::~Grant() {
  {
    std::lock_guard guard(state_->lock);
    // The min keeps inUse from wrapping below zero.
    state_->inUse -= std::min(bytes_, state_->inUse);
  }
  runReady(state_);
}

void ZQImageDecodeBudget::Grant::runReady(const std::shared_ptr<State>& state) {
  std::vector<State::Waiter> runnable;
  {
    std::lock_guard guard(state->lock);
    // Only the front is examined, so a large request at the front holds back smaller ones behind
    // it that would fit.
    while (!state->waiters.empty() && state->fits(state->waiters.front().bytes)) {
      state->inUse += state->waiters.front().bytes;
      runnable.push_back(std::move(state->waiters.front()));
      state->waiters.pop_front();
    }
  }
  for (auto& waiter : runnable) waiter.work(GrantRef(new Grant(state, waiter.bytes)));
}

ZQImageDecodeBudget& ZQImageDecodeBudget::shared() {
  static auto* budget = new ZQImageDecodeBudget(kSharedBytes);
  return *budget;
}

ZQImageDecodeBudget::ZQImageDecodeBudget(std::uint64_t bytes) : state_(std::make_shared<Grant::State>()) {
  state_->capacity = std::max<std::uint64_t>(bytes, 1);
}

ZQImageDecodeBudget::Ticket ZQImageDecodeBudget::whenAvailable(std::uint64_t bytes, Work work) {
  if (!work) return 0;
  {
    std::lock_guard guard(state_->lock);
    // Any queued waiter makes a new request queue too, even if it fits, keeping strict order;
    // tickets start at 1, leaving 0 for requests that ran at once.
    if (!state_->waiters.empty() || !state_->fits(bytes)) {
      const Ticket ticket = ++state_->lastTicket;
      state_->waiters.push_back({ticket, bytes, std::move(work)});
      return ticket;
    }
    state_->inUse += bytes;
  }
  work(GrantRef(new Grant(state_, bytes)));
  return 0;
}

bool ZQImageDecodeBudget::withdraw(Ticket ticket) {
  if (ticket == 0) return false;
  Work dropped;  // let go outside the lock: what it holds may end anything
  {
    std::lock_guard guard(state_->lock);
    auto& waiters = state_->waiters;
    auto it = std::find_if(waiters.begin(), waiters.end(), [&](const Grant::State::Waiter& w) { return w.ticket == ticket; });
    if (it == waiters.end()) return false;
    dropped = std::move(it->work);
    waiters.erase(it);
  }
  // Removing a waiter may let the ones now at the front start.
  Grant::runReady(state_);
  return true;
}

std::uint64_t ZQImageDecodeBudget::capacity() const { return state_->capacity; }

std::uint64_t ZQImageDecodeBudget::inUse() const {
  std::lock_guard guard(state_->lock);
  return state_->inUse;
}

std::size_t ZQImageDecodeBudget::waiting() const {
  std::lock_guard guard(state_->lock);
  return state_->waiters.size();
}
