// The pictures being decoded at once across the process share one budget of bytes, so that a
// screen full of large pictures, or many screens at once, cannot decode more than the budget
// holds: a decode starts when its working bytes fit, else waits, in order of asking, until
// earlier decodes have ended and given their bytes back.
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

  // Runs `work` with a grant of `bytes` (at most the whole budget): at once on the calling thread
  // when they fit and nobody waits before it, else later on the thread whose grant ending made
  // room. Work that decodes should hand itself to its own queue.
  void whenAvailable(std::uint64_t bytes, Work work);

  std::uint64_t capacity() const;
  std::uint64_t inUse() const;
  std::size_t waiting() const;

 private:
  std::shared_ptr<Grant::State> state_;
};
