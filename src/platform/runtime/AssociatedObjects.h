// Associated objects: values attached to an object from outside its class (a category's
// "property", a per-view image loader, a per-class cache), kept in a side table keyed by the
// object and a key address. A strong association keeps its value alive while the object lives;
// a weak one (Assign) does not keep an attached object alive. Attachments go away with their
// object: the object must be owned by a std::shared_ptr, and its entries are purged once it
// has been destroyed (at once through objc::detail::objectDestroyed when the root object
// reports its destruction, otherwise on the table's next use).
#pragma once

#include <cstddef>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace objc {

enum class AssociationPolicy {
  Assign,           // weak for objects; other values are held as they are
  RetainNonatomic,  // strong
  CopyNonatomic,    // strong, arrays and dictionaries as immutable copies
  Retain,
  Copy,
};

// Attaches value under key (any stable address, usually of a static variable); nil removes.
// An object not owned by a std::shared_ptr cannot carry associations: a programming error,
// raised as objc::Exception.
void setAssociatedObject(const Object& object, const void* key, const ns::Value& value, AssociationPolicy policy);
// The value attached under key, or nil (also once a weakly attached object has gone).
ns::Value getAssociatedObject(const Object& object, const void* key);
// The object attached under key, or null when none is (or the value is not an object): the same
// answer as getAssociatedObject's without the ns::Value around it, for per-call lookups.
ObjectRef getAssociatedObjectRef(const Object& object, const void* key);
// Drops every association of the object.
void removeAssociatedObjects(const Object& object);

namespace detail {
// Purges the object's associations now; the root object's destructor may call this.
void objectDestroyed(const Object* object);
// Entries currently held (for tests of the purge).
std::size_t associatedObjectTableSize();
}  // namespace detail

}  // namespace objc
