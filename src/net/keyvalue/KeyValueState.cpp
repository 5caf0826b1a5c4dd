/*
 * Holds the model mapping's single process-wide State, builds and caches each class's ClassFacts,
 * and keeps each class's last conversion error. state() makes the State once and never frees it.
 * classFacts walks a class's superclass chain and marks which links count as Foundation classes.
 * It builds without the lock and stores the result under State::mutex. clearError, setError and
 * errorOf read and write the error field of a class's ClassSlots, and one error object is shared
 * per message.
 */
#include "net/keyvalue/KeyValueState.h"

#include "platform/runtime/LoadHooks.h"

namespace zqkeyvalue {
namespace {

// A guard against a misregistered superclass chain that loops.
constexpr std::size_t kMaxChain = 256;

// Only exact name matches count, and a subclass of a listed class is not matched here.
bool inFoundationSet(const std::string& name) {
  static const char* const kNames[] = {"NSURL",   "NSDate",       "NSValue",  "NSData",
                                       "NSError", "NSArray",      "NSDictionary", "NSString",
                                       "NSAttributedString"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

}  // namespace

State& state() {
  // Never destroyed: conversions may run from other threads while the process exits.
  static State* s = [] {
    auto* made = new State;
    made->formatter = std::make_shared<const NumberFormatter>();
    // No lock is needed because made is not yet visible to other threads; when NSObject is not
    // registered, no root slot is made.
    if (objc::ClassRef root = objc::getClass("NSObject")) made->slotsFor(*root).referenceReplacedKey = true;
    return made;
  }();
  return *s;
}

ClassSlots& State::slotsFor(const objc::Class& cls) {
  auto it = slots.find(&cls);
  if (it != slots.end()) return it->second;
  ClassSlots& created = slots[&cls];
  // shared_from_this requires the class to be owned by a shared_ptr; the stored reference keeps
  // the pointer key valid.
  created.cls = std::static_pointer_cast<objc::Class>(const_cast<objc::Class&>(cls).shared_from_this());
  return created;
}

const ClassFacts& classFacts(const objc::Class& cls) {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.facts.find(&cls);
    if (it != s.facts.end()) return *it->second;
  }
  auto facts = std::make_unique<ClassFacts>();
  facts->chain.push_back(std::static_pointer_cast<objc::Class>(const_cast<objc::Class&>(cls).shared_from_this()));
  // At most kMaxChain classes, so a looping superclass chain ends.
  while (facts->chain.size() < kMaxChain) {
    objc::ClassRef super = facts->chain.back()->superclass();
    if (!super) break;
    facts->chain.push_back(std::move(super));
  }
  std::size_t n = facts->chain.size();
  facts->fromFoundation.assign(n, false);
  bool belowSet = false;
  // Walks from the root down to the receiver, so a class at or below a listed class is marked. For
  // example, [MyURL, NSURL, NSObject] is all true, while [Model, Base, NSObject] is false, false,
  // true.
  for (std::size_t i = n; i-- > 0;) {
    const std::string& name = facts->chain[i]->name();
    belowSet = belowSet || inFoundationSet(name);
    facts->fromFoundation[i] = belowSet || name == "NSObject" || name == "NSManagedObject";
    if (name == "NSManagedObject") facts->isManagedObjectClass = true;
  }
  facts->modelChainLength = n;
  // Index 0 is skipped, so the receiver is always counted: the first chain gives 1 and the second
  // gives 2.
  for (std::size_t i = 1; i < n; ++i) {
    if (facts->fromFoundation[i]) {
      facts->modelChainLength = i;
      break;
    }
  }
  facts->answersNewValueHook = cls.respondsToSelector("newValueFromOldValue");
  std::lock_guard<std::mutex> lock(s.mutex);
  // If two threads built at once, emplace keeps the first stored facts and discards these.
  return *s.facts.emplace(&cls, std::move(facts)).first->second;
}

void clearError(const objc::Class& cls) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.slots.find(&cls);
  if (it != s.slots.end()) it->second.error.reset();
}

void setError(const objc::Class& cls, const char* message) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Errors are immutable, so one instance per message serves every class and every failure.
  ns::ErrorRef& error = s.errors[message];
  if (!error) error = ns::Error::make(message, kErrorCode);
  s.slotsFor(cls).error = error;
}

ns::ErrorRef errorOf(const objc::Class& cls) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.slots.find(&cls);
  return it == s.slots.end() ? nullptr : it->second.error;
}

}  // namespace zqkeyvalue

// The model-mapping categories make their caches and the shared number formatter at load.
OBJC_LOAD_HOOK(objc::LoadOrderModelMapping, "model mapping caches and number formatter") { zqkeyvalue::state(); }
