// A value of the loading engine that only its loading thread may use. Every use checks the
// calling thread (test builds and debug builds, as the main-thread check does), so a command run
// on any other thread by mistake ends the process with one line naming the value, rather than
// racing the thread that owns it.
#pragma once

#include <atomic>
#include <thread>
#include <utility>

namespace ns {

namespace detail {
[[noreturn]] void loadingThreadViolation(const char* name);
}  // namespace detail

template <class T>
class LoadingThreadOnly {
 public:
  explicit LoadingThreadOnly(const char* name, T value = T()) : name_(name), value_(std::move(value)) {}
  LoadingThreadOnly(const LoadingThreadOnly&) = delete;
  LoadingThreadOnly& operator=(const LoadingThreadOnly&) = delete;

  // From now on only `owner` may use the value (until then, whoever builds it).
  void ownedBy(std::thread::id owner) { owner_.store(owner, std::memory_order_relaxed); }

  T& operator*() {
    check();
    return value_;
  }
  T* operator->() {
    check();
    return &value_;
  }
  const T& operator*() const {
    check();
    return value_;
  }
  const T* operator->() const {
    check();
    return &value_;
  }

 private:
  void check() const {
#if defined(GAMEHOST_MAIN_THREAD_CHECKS) || !defined(NDEBUG)
    std::thread::id owner = owner_.load(std::memory_order_relaxed);
    if (owner != std::thread::id() && owner != std::this_thread::get_id()) detail::loadingThreadViolation(name_);
#endif
  }

  const char* name_;
  std::atomic<std::thread::id> owner_{};
  T value_;
};

}  // namespace ns
