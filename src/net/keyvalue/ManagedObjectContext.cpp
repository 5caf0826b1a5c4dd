/*
 * Makes an instance of a registered class that is a subclass of NSManagedObject, looked up by
 * class name, and refuses any other name. Each object it makes is recorded under the mutex, oldest
 * first, and insertedObjects returns a copy of that record.
 */
#include "net/keyvalue/ManagedObjectContext.h"

#include "platform/runtime/Class.h"

objc::ObjectRef InMemoryManagedObjectContext::insertNewObjectForEntityForName(const std::string& entityName) {
  objc::ClassRef cls = objc::getClass(entityName);
  if (!cls || !cls->isSubclassOf("NSManagedObject")) return nullptr;
  objc::ObjectRef object = cls->createInstance();
  if (!object) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  inserted_.push_back(object);
  return object;
}

std::vector<objc::ObjectRef> InMemoryManagedObjectContext::insertedObjects() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inserted_;
}
