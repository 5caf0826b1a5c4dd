// A named, replaceable function slot: a platform operation the system swaps at load time
// (task resume and suspend, the key-window lookup, collection descriptions) is called through
// one of these, so an exchange really changes what every caller gets. exchange() hands back
// the previous function, which the replacement usually calls on to ("call the original").
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace objc {

template <class Signature>
class SwappableFunction;

template <class R, class... Args>
class SwappableFunction<R(Args...)> {
 public:
  using Function = std::function<R(Args...)>;

  SwappableFunction(std::string name, Function implementation)
      : name_(std::move(name)), function_(std::move(implementation)) {}

  const std::string& name() const { return name_; }

  // The current implementation.
  Function get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return function_;
  }

  // Installs a new implementation and returns the one it replaces.
  Function exchange(Function replacement) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(function_, replacement);
    return replacement;
  }

  // Calls the current implementation (outside the lock, so it may itself exchange).
  R operator()(Args... args) const { return get()(std::forward<Args>(args)...); }

 private:
  std::string name_;
  mutable std::mutex mutex_;
  Function function_;
};

}  // namespace objc
