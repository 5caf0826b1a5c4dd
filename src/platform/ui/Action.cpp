/*
 * Keeps one process-wide table, from class name to selector to method, that performSelector,
 * respondsToSelector and exchangeMethodImplementations consult under a single mutex. Methods
 * registered by C++ type wait in a pending list until the runtime maps that type to a class, and
 * each lookup first moves such entries into the by-name table. A lookup walks the class and then
 * its superclasses by name, and for objects whose class the runtime never learns it falls back to
 * the pending entries' isKind tests.
 */
#include "platform/ui/Action.h"

#include <map>
#include <mutex>

#include "platform/core/Log.h"
#include "platform/runtime/Class.h"

namespace ui {

namespace {

struct TypedEntry {
  std::type_index type;
  std::string selector;
  MethodImp imp;
  std::function<bool(const objc::Object&)> isKind;
};

struct Registry {
  std::mutex mutex;
  // std::less<> lets the string_view selectors be looked up without building a std::string.
  std::map<std::string, std::map<std::string, MethodImp, std::less<>>, std::less<>> byClass;
  std::vector<TypedEntry> pending;  // types not (yet) known to the runtime
};

Registry& registry() {
  // Created on first use and never deleted, so registrations made from other files' static
  // initialisers and calls made during static destruction always find it.
  static Registry* r = new Registry;
  return *r;
}

// Moves entries whose C++ type the runtime now knows under that class's name.
void resolvePending(Registry& r) {
  for (auto it = r.pending.begin(); it != r.pending.end();) {
    if (auto cls = objc::classForType(it->type)) {
      // Overwrites any entry already stored under that class and selector, including one
      // registered by name.
      r.byClass[cls->name()][it->selector] = it->imp;
      it = r.pending.erase(it);
    } else {
      ++it;
    }
  }
}

// The method the class, or the nearest superclass registering it, has for the selector.
MethodImp* findInClass(Registry& r, std::string name, std::string_view selector) {
  // Ends at the root, whose superclass name is empty, or after 64 levels, which bounds a cycle of
  // superclass names. A class unknown to the runtime also stops the walk.
  for (int guard = 0; !name.empty() && guard < 64; ++guard) {
    auto c = r.byClass.find(name);
    if (c != r.byClass.end()) {
      auto m = c->second.find(selector);
      if (m != c->second.end()) return &m->second;
    }
    auto cls = objc::getClass(name);
    if (!cls) break;
    name = cls->superclassName();
  }
  return nullptr;
}

const MethodImp* find(Registry& r, const objc::Object& object, std::string_view selector) {
  resolvePending(r);
  if (const MethodImp* m = findInClass(r, object.className(), selector)) return m;
  // Classes the runtime does not know: the latest matching registration by C++ type.
  for (auto it = r.pending.rbegin(); it != r.pending.rend(); ++it)
    if (it->selector == selector && it->isKind && it->isKind(object)) return &it->imp;
  return nullptr;
}

}  // namespace

void registerMethod(const std::string& className, const std::string& selector, MethodImp imp) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.byClass[className][selector] = std::move(imp);
}

void registerMethod(std::type_index type, const std::string& selector, MethodImp imp,
                    std::function<bool(const objc::Object&)> isKind) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.pending.push_back({type, selector, std::move(imp), std::move(isKind)});
}

bool respondsToSelector(const objc::Object& object, std::string_view selector) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return find(r, object, selector) != nullptr;
}

// The method is copied out under the lock and run after the lock is released, so it can call
// performSelector or register methods itself without deadlocking on the non-recursive mutex.
std::optional<ns::Value> performSelector(objc::Object& object, std::string_view selector,
                                         const std::vector<ns::Value>& arguments) {
  MethodImp imp;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (const MethodImp* m = find(r, object, selector)) imp = *m;
  }
  if (!imp) {
    ns::Log("-[%@ %@]: unrecognized selector sent to instance %p", object.className(), std::string(selector),
            static_cast<const void*>(&object));
    return std::nullopt;
  }
  return imp(object, arguments);
}

bool exchangeMethodImplementations(const std::string& className, std::string_view selectorA,
                                   std::string_view selectorB) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  resolvePending(r);
  MethodImp* a = findInClass(r, className, selectorA);
  MethodImp* b = findInClass(r, className, selectorB);
  // When a method is inherited, the swap changes the superclass's entry, and with it every class
  // that inherits that entry.
  if (!a || !b) return false;
  std::swap(*a, *b);
  return true;
}

std::size_t selectorArgumentCount(std::string_view selector) {
  // Example: "doSomething:with:" gives 2 and "reload" gives 0.
  std::size_t n = 0;
  for (char c : selector)
    if (c == ':') ++n;
  return n;
}

}  // namespace ui
