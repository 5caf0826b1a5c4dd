// A managed-object context as the model mapping uses it: models whose class is NSManagedObject
// or below it are made inside a context handed to a conversion instead of by their factory.
// Nothing in the system needs a real object store; InMemoryManagedObjectContext keeps what it
// made, which is what tests and small callers need.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Object.h"

class ManagedObjectContext : public objc::Object {
 public:
  // A new object of the named entity, inserted into the context; nullptr when the context knows
  // no such entity.
  virtual objc::ObjectRef insertNewObjectForEntityForName(const std::string& entityName) = 0;
};
using ManagedObjectContextRef = std::shared_ptr<ManagedObjectContext>;

// Entities are the registered classes below NSManagedObject, named by their class name.
class InMemoryManagedObjectContext : public ManagedObjectContext {
 public:
  objc::ObjectRef insertNewObjectForEntityForName(const std::string& entityName) override;
  // Every object inserted so far, oldest first.
  std::vector<objc::ObjectRef> insertedObjects() const;

 private:
  mutable std::mutex mutex_;
  std::vector<objc::ObjectRef> inserted_;
};
