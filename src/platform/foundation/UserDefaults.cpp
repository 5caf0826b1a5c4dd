#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "platform/core/TextValues.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"

namespace ns {

namespace {

struct Shared {
  std::mutex mutex;
  std::shared_ptr<UserDefaults> standard;
  bool atexitRegistered = false;
  std::mutex globalMutex;
  Dictionary global = Dictionary().copy();
};

Shared& shared() {
  static auto* s = new Shared;  // never destroyed: flushed from exit hooks
  return *s;
}

// An immutable deep copy of a property-list value; raises for anything else.
Value plistCopy(const Value& v, const std::string& key) {
  switch (v.kind()) {
    case Value::Kind::String:
    case Value::Kind::Number:
    case Value::Kind::Data:
    case Value::Kind::Date:
      return v;
    case Value::Kind::Array: {
      std::vector<Value> items;
      for (auto& e : v.array()->values()) items.push_back(plistCopy(e, key));
      return Value(Array(std::move(items), false));
    }
    case Value::Kind::Dictionary: {
      Dictionary d;
      for (auto& [k, e] : v.dictionary()->entries()) {
        if (!k.isString()) {
          objc::Exception::raise(objc::kInvalidArgumentException,
                                 "Attempt to insert non-property list object " + v.description() + " for key " + key);
        }
        d.setObject(plistCopy(e, key), k);
      }
      freeze(d);
      return Value(d);
    }
    default:
      objc::Exception::raise(objc::kInvalidArgumentException,
                             "Attempt to insert non-property list object " + v.description() + " for key " + key);
  }
}

// The file's form: what the store writes, and judges values by.
constexpr NSPropertyListFormat kFileFormat = NSPropertyListBinaryFormat_v1_0;

// Why the writer's check refused a value: its reason, not the value.
std::string refusalReason(const ErrorRef& error) {
  if (!error) return std::string();
  if (const std::string* reason = error->userInfo()[NSDebugDescriptionErrorKey].string()) return *reason;
  return error->localizedDescription();
}

std::string preferencesFile() {
  std::string id;
  if (auto main = Bundle::mainBundle()) id = main->bundleIdentifier();
  if (id.empty()) id = "app";
  return Sandbox::preferencesDirectory() + "/" + Sandbox::safeComponent(id) + ".plist";
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
  std::lock_guard lock(shared().mutex);
  if (!shared().standard) {
    shared().standard = std::make_shared<UserDefaults>();
    shared().standard->followSandbox();
    if (!shared().atexitRegistered) {
      shared().atexitRegistered = true;
      std::atexit([] { UserDefaults::flushStandardUserDefaults(); });
    }
  }
  return shared().standard;
}

void UserDefaults::resetStandardUserDefaults() {
  std::shared_ptr<UserDefaults> old;
  {
    std::lock_guard lock(shared().mutex);
    old = std::move(shared().standard);
  }
  if (old) old->synchronize();
}

void UserDefaults::flushStandardUserDefaults() {
  std::shared_ptr<UserDefaults> d;
  {
    std::lock_guard lock(shared().mutex);
    d = shared().standard;
  }
  if (d) d->synchronize();
}

void UserDefaults::closeStandardUserDefaults() {
  std::shared_ptr<UserDefaults> d;
  {
    std::lock_guard lock(shared().mutex);
    d = shared().standard;
  }
  if (!d) return;
  d->synchronize();
  std::lock_guard lock(d->mutex_);
  d->closed_ = true;
  ++d->writeGeneration_;  // a write already scheduled finds itself outdated
}

void UserDefaults::setGlobalDomain(const Dictionary& domain) {
  Value copy = plistCopy(Value(domain), NSGlobalDomain);
  std::lock_guard lock(shared().globalMutex);
  shared().global = *copy.dictionary();
}

Dictionary UserDefaults::globalDomain() {
  std::lock_guard lock(shared().globalMutex);
  return shared().global;
}

UserDefaults::UserDefaults() = default;

void UserDefaults::followSandbox() {
  std::weak_ptr<UserDefaults> weak = std::static_pointer_cast<UserDefaults>(shared_from_this());
  sandboxToken_ = Sandbox::addObserver(
      [weak] {
        if (auto self = weak.lock()) self->willSwitchContainer();
      },
      [weak] {
        if (auto self = weak.lock()) self->didSwitchContainer();
      });
  // When nothing has set up the sandbox, the first look at it sets up the default one and tells its
  // observers, this one among them: let that happen now, while no read holds this object's lock.
  Sandbox::preferencesDirectory();
}

UserDefaults::~UserDefaults() {
  if (sandboxToken_) Sandbox::removeObserver(sandboxToken_);
  std::lock_guard lock(mutex_);
  if (dirty_) writeLocked();
}

void UserDefaults::ensureLoaded() const {
  if (!loaded_) loadLocked();
}

void UserDefaults::loadLocked() const {
  loaded_ = true;
  path_ = preferencesFile();
  app_ = Dictionary();
  if (!FileManager::defaultManager()->fileExistsAtPath(path_)) return;
  ErrorRef error;
  Value v = PropertyListSerialization::readFromFile(path_, NSPropertyListImmutable, nullptr, &error);
  // The readers take no kind or nesting their writers refuse; what they cannot see is whether the
  // whole would still fit the file when written again (a binary file's shared data is written at
  // each place). A copy the next save would refuse is none to start from.
  if (v.dictionary() && !PropertyListSerialization::propertyListIsValidForFormat(v, kFileFormat, &error)) v = Value();
  if (auto d = v.dictionary()) {
    app_ = d->mutableCopy();
  } else {
    // A damaged preferences file loses its values, never the app.
    ns::Log("UserDefaults: ignoring unreadable %@: %@", path_,
            error ? error->localizedDescription() : std::string("not a dictionary"));
  }
}

void UserDefaults::willSwitchContainer() {
  std::lock_guard lock(mutex_);
  if (dirty_) writeLocked();
}

void UserDefaults::didSwitchContainer() {
  std::lock_guard lock(mutex_);
  dirty_ = false;
  loadLocked();
}

Value UserDefaults::objectForKey(const std::string& key) const {
  {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    Value v = app_[key.c_str()];
    if (!v.isNil()) return v;
  }
  {
    Dictionary global = globalDomain();
    Value v = global[key.c_str()];
    if (!v.isNil()) return v;
  }
  std::lock_guard lock(mutex_);
  return registration_[key.c_str()];
}

void UserDefaults::setObject(const Value& value, const std::string& key) {
  if (value.isNil()) {
    removeObjectForKey(key);
    return;
  }
  storeCopy(plistCopy(value, key), key);
}

bool UserDefaults::setObjectIfStorable(const Value& value, const std::string& key) {
  if (value.isNil()) {
    removeObjectForKey(key);
    return true;
  }
  // Judged before it is copied: the copy raises for what is no property list.
  ErrorRef error;
  if (!canHoldObject(value, 0, &error)) {
    ns::Log("UserDefaults: not storing %@: %@", key, refusalReason(error));
    return false;
  }
  return storeCopy(plistCopy(value, key), key);
}

bool UserDefaults::canHoldObject(const Value& value, int inside, ErrorRef* error) {
  // A key's value sits in the file's dictionary.
  return PropertyListSerialization::propertyListIsValidForFormat(value, kFileFormat, error, 1 + std::max(inside, 0));
}

bool UserDefaults::storeCopy(const Value& copy, const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    // The same value again is no change: nothing to write, nobody to tell.
    if (app_[key.c_str()].isEqual(copy)) return true;
    // The file as the next save would write it, judged by the writer's own check: what it could
    // not hold would fail every later save, and every other key's changes with it.
    Dictionary next = app_.mutableCopy();
    next.setObject(copy, Value(key));
    ErrorRef error;
    if (!PropertyListSerialization::propertyListIsValidForFormat(Value(next), kFileFormat, &error)) {
      ns::Log("UserDefaults: not storing %@: %@", key, refusalReason(error));
      return false;
    }
    app_ = next;
    dirty_ = true;
  }
  changed();
  return true;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    if (!app_.contains(Value(key))) return;
    app_.removeObjectForKey(Value(key));
    dirty_ = true;
  }
  changed();
}

void UserDefaults::changed() {
  scheduleWrite();
  NotificationCenter::defaultCenter().postNotificationName(NSUserDefaultsDidChangeNotification,
                                                           weak_from_this().lock());
}

void UserDefaults::scheduleWrite() {
  std::lock_guard lock(mutex_);
  scheduleWriteLocked(kWriteDelay);
}

void UserDefaults::scheduleWriteLocked(double delay) {
  if (writeScheduled_) return;
  writeScheduled_ = true;
  std::uint64_t generation = ++writeGeneration_;
  // Only shared instances write later; one living elsewhere writes on synchronize() and when it
  // goes away.
  auto self = weak_from_this().lock();
  if (!self || closed_) return;
  std::weak_ptr<UserDefaults> weak = std::static_pointer_cast<UserDefaults>(self);
  dispatch::after(delay, dispatch::global(dispatch::Priority::Background), [weak, generation] {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->mutex_);
    if (self->writeGeneration_ != generation) return;
    self->writeScheduled_ = false;
    if (self->dirty_) self->writeLocked();
  });
}

bool UserDefaults::writeLocked() {
  // A closed store keeps its changes in memory: its folder may be going away.
  if (closed_) return false;
  ErrorRef error;
  Bytes data = PropertyListSerialization::dataWithPropertyList(Value(app_), kFileFormat, 0, &error);
  if (data.empty() ||
      !FileManager::writeAtomically(path_, data, &error, 0600)) {
    ns::Log("UserDefaults: cannot write %@: %@", path_, error ? error->localizedDescription() : std::string());
    // The changes stay unsaved, and are tried again: a folder that comes back, a value removed.
    scheduleWriteLocked(retryDelay_);
    retryDelay_ = std::min(retryDelay_ * 2, kRetryDelayLimit);
    return false;
  }
  dirty_ = false;
  retryDelay_ = kRetryDelay;
  ++fileWrites_;
  return true;
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  ensureLoaded();
  writeScheduled_ = false;
  ++writeGeneration_;
  if (!dirty_) return true;
  return writeLocked();
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (auto s = v.string()) return *s;
  if (auto n = v.number()) return n->stringValue();
  return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const { return objectForKey(key).array(); }

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
  return objectForKey(key).dictionary();
}

std::optional<Bytes> UserDefaults::dataForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (auto b = v.bytes()) return *b;
  return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(const std::string& key) const {
  auto a = arrayForKey(key);
  if (!a) return std::nullopt;
  std::vector<std::string> out;
  for (auto& e : *a) {
    if (!e.string()) return std::nullopt;
    out.push_back(*e.string());
  }
  return out;
}

long UserDefaults::integerForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (auto n = v.number()) return static_cast<long>(n->longLongValue());
  if (auto s = v.string()) return static_cast<long>(integerValue(*s));
  return 0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (auto n = v.number()) return n->boolValue();
  if (auto s = v.string()) return boolValue(*s);
  return false;
}

double UserDefaults::doubleForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (auto n = v.number()) return n->doubleValue();
  if (auto s = v.string()) return doubleValue(*s);
  return 0;
}

float UserDefaults::floatForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (auto n = v.number()) return n->floatValue();
  if (auto s = v.string()) return floatValue(*s);
  return 0;
}

void UserDefaults::setInteger(long value, const std::string& key) { setObject(Value(value), key); }
void UserDefaults::setBool(bool value, const std::string& key) { setObject(Value(value), key); }
void UserDefaults::setDouble(double value, const std::string& key) { setObject(Value(value), key); }
void UserDefaults::setFloat(float value, const std::string& key) { setObject(Value(value), key); }

void UserDefaults::registerDefaults(const Dictionary& defaults) {
  Value copy = plistCopy(Value(defaults), NSRegistrationDomain);
  std::lock_guard lock(mutex_);
  Dictionary merged = registration_.mutableCopy();
  for (auto& [k, v] : copy.dictionary()->entries()) merged.setValue(v, k);
  registration_ = merged;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  Dictionary out;
  {
    std::lock_guard lock(mutex_);
    for (auto& [k, v] : registration_) out.setValue(v, k);
  }
  for (auto& [k, v] : globalDomain()) out.setValue(v, k);
  std::lock_guard lock(mutex_);
  ensureLoaded();
  for (auto& [k, v] : app_) out.setValue(v, k);
  freeze(out);
  return out;
}

Dictionary UserDefaults::persistentDomain() const {
  std::lock_guard lock(mutex_);
  ensureLoaded();
  return app_.copy();
}

std::uint64_t UserDefaults::fileWrites() const {
  std::lock_guard lock(mutex_);
  return fileWrites_;
}

std::string UserDefaults::filePath() const {
  std::lock_guard lock(mutex_);
  ensureLoaded();
  return path_;
}

}  // namespace ns
