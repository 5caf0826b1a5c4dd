// The root of every reference-counted platform object: what a dynamic object can be asked
// whatever its class (its class name, a description, equality and a hash).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace objc {

class Object;

namespace detail {
// Called from the destructor of an object that has associated values (the runtime installs it).
using ObjectDestroyedHook = void (*)(const Object*);
void setObjectDestroyedHook(ObjectDestroyedHook hook);
}  // namespace detail

class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object();

  // The registered class name; subclasses registered with the runtime answer their own.
  virtual std::string className() const { return "NSObject"; }
  virtual std::string description() const;
  virtual bool isEqual(const Object& other) const { return this == &other; }
  virtual std::size_t hash() const { return reinterpret_cast<std::size_t>(this); }

  // A shared pointer of the subclass's own type (the object must be owned by a shared_ptr).
  // Marks the object so its destruction releases its associated values at once.
  void markHasAssociations() const { hasAssociations_ = true; }

  template <class T>
  std::shared_ptr<T> sharedFromThis() {
    return std::static_pointer_cast<T>(shared_from_this());
  }
  template <class T>
  std::shared_ptr<const T> sharedFromThis() const {
    return std::static_pointer_cast<const T>(shared_from_this());
  }

 private:
  mutable bool hasAssociations_ = false;
};

using ObjectRef = std::shared_ptr<Object>;

}  // namespace objc
