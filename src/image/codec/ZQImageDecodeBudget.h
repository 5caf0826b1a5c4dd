// The pictures being decoded at once across the process share one budget of bytes, so that a
// screen full of large pictures, or many screens at once, cannot decode more than the budget
// holds: a decode starts when its working bytes fit, else waits, in order of asking, until
// earlier decodes have ended and given their bytes back. A decode that needs more than the whole
// budget is counted whole: it waits until nothing else is decoding and runs alone. A waiting
// decode nobody wants any more is withdrawn and leaves the queue at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class ZQImageDecodeBudget {
 public:
  // What the process's web pictures may hold in decodes at once.
  static constexpr std::uint64_t kSharedBytes = std::uint64_t{64} << 20;
  static ZQImageDecodeBudget& shared();
  explicit ZQImageDecodeBudget(std::uint64_t bytes);

  // Bytes held for one decode; they go back when the last reference ends.
  class Grant {
   public:
    ~Grant();
    Grant(const Grant&) = delete;
    Grant& operator=(const Grant&) = delete;
    std::uint64_t bytes() const { return bytes_; }

   private:
    friend class ZQImageDecodeBudget;
    struct State;
    Grant(std::shared_ptr<State> state, std::uint64_t bytes) : state_(std::move(state)), bytes_(bytes) {}
    // Starts the waiters at the front that fit now, outside the lock.
    static void runReady(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
    std::uint64_t bytes_;
  };
  using GrantRef = std::shared_ptr<Grant>;
  using Work = std::function<void(GrantRef grant)>;

  // Names a request while it waits; 0 for one that ran at once (or had no work).
  using Ticket = std::uint64_t;
  // Runs `work` with a grant of `bytes`: at once on the calling thread when they fit and nobody
  // waits before it, else later on the thread whose grant ending (or withdrawal) made room. More
  // bytes than the whole budget run once nothing else holds any, and hold all of it and more
  // until they end. Work that decodes should hand itself to its own queue.
  Ticket whenAvailable(std::uint64_t bytes, Work work);
  // Takes a waiting request out of the queue: its work never runs, and the requests behind it
  // that fit now start. False when it waits no more (it ran, is starting, or was withdrawn).
  bool withdraw(Ticket ticket);

  std::uint64_t capacity() const;
  std::uint64_t inUse() const;
  std::size_t waiting() const;

 private:
  std::shared_ptr<Grant::State> state_;
};
