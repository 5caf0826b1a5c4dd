// Holds a value that is made once and never destroyed: a constant that threads other than the main
// one may read, so that the process's exit, which runs static destructors, never frees it under
// them. Use it for function-local and namespace-scope constants with a destructor:
//   static const core::NoDestructor<std::set<std::string>> kNames(std::set<std::string>{"a", "b"});
//   kNames->count(name);
// scripts/exit-destructors.sh fails the build check on such a constant held any other way.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace core {

template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  ~NoDestructor() = default;  // trivial: the value stays

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }
  T& operator*() { return get(); }
  const T& operator*() const { return get(); }
  T* operator->() { return &get(); }
  const T* operator->() const { return &get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace core
