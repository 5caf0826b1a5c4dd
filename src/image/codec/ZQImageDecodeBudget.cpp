#include "image/codec/ZQImageDecodeBudget.h"

#include <algorithm>
#include <utility>
#include <vector>

struct ZQImageDecodeBudget::Grant::State {
  struct Waiter {
    std::uint64_t bytes;
    Work work;
  };
  std::mutex lock;
  std::uint64_t capacity = 0;
  std::uint64_t inUse = 0;
  std::deque<Waiter> waiters;
};

ZQImageDecodeBudget::Grant::~Grant() {
  {
    std::lock_guard guard(state_->lock);
    state_->inUse -= std::min(bytes_, state_->inUse);
  }
  runReady(state_);
}

void ZQImageDecodeBudget::Grant::runReady(const std::shared_ptr<State>& state) {
  std::vector<State::Waiter> runnable;
  {
    std::lock_guard guard(state->lock);
    while (!state->waiters.empty() && state->waiters.front().bytes <= state->capacity - state->inUse) {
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

void ZQImageDecodeBudget::whenAvailable(std::uint64_t bytes, Work work) {
  if (!work) return;
  bytes = std::min(bytes, state_->capacity);
  {
    std::lock_guard guard(state_->lock);
    if (!state_->waiters.empty() || bytes > state_->capacity - state_->inUse) {
      state_->waiters.push_back({bytes, std::move(work)});
      return;
    }
    state_->inUse += bytes;
  }
  work(GrantRef(new Grant(state_, bytes)));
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
