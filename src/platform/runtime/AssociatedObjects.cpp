#include "platform/runtime/AssociatedObjects.h"

#include <atomic>
#include <cstdint>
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
  // Moves on (under the lock) with every change to the entries; a thread's remembered reads
  // hold only while it has not moved.
  std::atomic<std::uint64_t> generation{1};
};

Table& table() {
  static Table* t = new Table;  // outlives static destructors that may still detach values
  return *t;
}

// The strong object values this thread read last, so that the per-call lookups of a loader kept
// on a view take neither the table's lock nor its hash maps. A remembered read holds weak
// references only: it never keeps a value or its object alive.
struct RememberedRead {
  const Object* object = nullptr;
  const void* key = nullptr;
  std::uint64_t generation = 0;  // 0: empty
  std::weak_ptr<const Object> owner;
  std::weak_ptr<Object> value;
};
constexpr std::size_t kRememberedReads = 8;
thread_local RememberedRead tRemembered[kRememberedReads];

RememberedRead& rememberedSlot(const Object* object, const void* key) {
  // Keys are often neighbouring bytes, objects 16-byte aligned: mix both before picking a slot.
  std::uint64_t h = (std::uint64_t(reinterpret_cast<std::uintptr_t>(object)) >> 4) * 0x9E3779B97F4A7C15ull +
                    std::uint64_t(reinterpret_cast<std::uintptr_t>(key));
  return tRemembered[(h ^ (h >> 29)) % kRememberedReads];
}

void changed(Table& t) { t.generation.fetch_add(1, std::memory_order_acq_rel); }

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
      changed(t);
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
    changed(t);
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
    changed(t);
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
      // Under the table's lock: threads setting values on one object write the mark in turn.
      object.markHasAssociations();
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

namespace {

// The value this thread remembers for the object and key while the table has not changed, or null.
ObjectRef rememberedValue(const Table& t, const Object& object, const void* key) {
  const RememberedRead& remembered = rememberedSlot(&object, key);
  if (remembered.object == &object && remembered.key == key &&
      remembered.generation == t.generation.load(std::memory_order_acquire) && !remembered.owner.expired())
    return remembered.value.lock();
  return nullptr;
}

}  // namespace

ObjectRef getAssociatedObjectRef(const Object& object, const void* key) {
  if (ObjectRef value = rememberedValue(table(), object, key)) return value;
  return getAssociatedObject(object, key).object();
}

ns::Value getAssociatedObject(const Object& object, const void* key) {
  Table& t = table();
  if (ObjectRef value = rememberedValue(t, object, key)) return ns::Value(std::move(value));
  RememberedRead& remembered = rememberedSlot(&object, key);
  // One lock, no allocation, and no reference to the object itself is taken. A live entry under
  // the object's address can only be its own (two live objects never share an address); one whose
  // owner has gone is stale, whoever asks.
  Entry stale;
  ns::Value result;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(&object);
    if (it == t.entries.end()) return result;
    if (it->second.owner.expired()) {
      stale = std::move(it->second);
      t.entries.erase(it);
      changed(t);
    } else if (auto slot = it->second.slots.find(key); slot != it->second.slots.end()) {
      if (!slot->second.isWeak) {
        result = slot->second.strong;
        if (result.isObject()) {
          remembered.object = &object;
          remembered.key = key;
          remembered.generation = t.generation.load(std::memory_order_relaxed);
          remembered.owner = it->second.owner;
          remembered.value = result.object();
        }
      } else if (auto strong = slot->second.weak.lock()) {
        result = ns::Value(strong);
      }
    }
  }
  // `stale` is released here, outside the lock.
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
    changed(t);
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
