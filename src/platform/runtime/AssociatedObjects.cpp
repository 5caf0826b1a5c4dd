#include "platform/runtime/AssociatedObjects.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/core/Exception.h"

namespace objc {
namespace {

struct Slot {
  ns::Value strong;
  std::weak_ptr<Object> weak;  // Assign policy with an object value
  bool isWeak = false;
};

struct Entry {
  std::weak_ptr<const Object> owner;
  std::unordered_map<const void*, Slot> slots;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<const Object*, Entry> entries;
  std::size_t sizeAtLastSweep = 0;
};

Table& table() {
  static Table* t = new Table;  // outlives static destructors that may still detach values
  return *t;
}

bool sameOwner(const std::weak_ptr<const Object>& a, const std::weak_ptr<const Object>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Moves out the entries whose object has gone; their values are released by the caller after
// the lock is dropped, since releasing may run arbitrary destructors.
void sweep(Table& t, std::vector<Entry>& released) {
  for (auto it = t.entries.begin(); it != t.entries.end();) {
    if (it->second.owner.expired()) {
      released.push_back(std::move(it->second));
      it = t.entries.erase(it);
    } else {
      ++it;
    }
  }
  t.sizeAtLastSweep = t.entries.size();
}

// The live entry for the object, or nullptr. An entry left by a destroyed object that happened
// to live at the same address is moved to `released`.
Entry* find(Table& t, const Object& object, const std::weak_ptr<const Object>& self, std::vector<Entry>& released) {
  auto it = t.entries.find(&object);
  if (it == t.entries.end()) return nullptr;
  if (it->second.owner.expired() || !sameOwner(it->second.owner, self)) {
    released.push_back(std::move(it->second));
    t.entries.erase(it);
    return nullptr;
  }
  return &it->second;
}

}  // namespace

void setAssociatedObject(const Object& object, const void* key, const ns::Value& value, AssociationPolicy policy) {
  std::weak_ptr<const Object> self = object.weak_from_this();
  if (self.expired())
    Exception::raise(kInvalidArgumentException, "associated objects need an object owned by a std::shared_ptr");
  static const bool hookInstalled = (detail::setObjectDestroyedHook(&detail::objectDestroyed), true);
  (void)hookInstalled;
  if (!value.isNil()) object.markHasAssociations();
  Slot slot;
  if (!value.isNil()) {
    if (policy == AssociationPolicy::Assign && value.isObject()) {
      slot.isWeak = true;
      slot.weak = value.object();
    } else if ((policy == AssociationPolicy::Copy || policy == AssociationPolicy::CopyNonatomic) && value.isArray()) {
      slot.strong = ns::Value(value.array()->copy());
    } else if ((policy == AssociationPolicy::Copy || policy == AssociationPolicy::CopyNonatomic) &&
               value.isDictionary()) {
      slot.strong = ns::Value(value.dictionary()->copy());
    } else {
      slot.strong = value;
    }
  }
  std::vector<Entry> released;
  Slot previous;
  Table& t = table();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.entries.size() > 2 * t.sizeAtLastSweep + 16) sweep(t, released);
    Entry* e = find(t, object, self, released);
    if (value.isNil()) {
      if (e) {
        auto it = e->slots.find(key);
        if (it != e->slots.end()) {
          previous = std::move(it->second);
          e->slots.erase(it);
        }
        if (e->slots.empty()) {
          released.push_back(std::move(*e));
          t.entries.erase(&object);
        }
      }
    } else {
      if (!e) {
        e = &t.entries[&object];
        e->owner = self;
      }
      Slot& s = e->slots[key];
      previous = std::move(s);
      s = std::move(slot);
    }
  }
  // `previous` and `released` are destroyed here, outside the lock.
}

ns::Value getAssociatedObject(const Object& object, const void* key) {
  std::vector<Entry> released;
  ns::Value result;
  Table& t = table();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    Entry* e = find(t, object, object.weak_from_this(), released);
    if (e) {
      auto it = e->slots.find(key);
      if (it != e->slots.end()) {
        if (!it->second.isWeak) result = it->second.strong;
        else if (auto strong = it->second.weak.lock()) result = ns::Value(strong);
      }
    }
  }
  return result;
}

void removeAssociatedObjects(const Object& object) { detail::objectDestroyed(&object); }

namespace detail {

void objectDestroyed(const Object* object) {
  Entry released;
  Table& t = table();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(object);
    if (it == t.entries.end()) return;
    released = std::move(it->second);
    t.entries.erase(it);
  }
}

std::size_t associatedObjectTableSize() {
  std::vector<Entry> released;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  sweep(t, released);
  return t.entries.size();
}

}  // namespace detail

}  // namespace objc
