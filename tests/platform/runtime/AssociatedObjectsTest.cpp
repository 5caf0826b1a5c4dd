/*
 * Checks that values attached to a runtime object under a key address follow their policy: a
 * retained value stays alive, an assigned one is held weakly, and a copied one is stored as an
 * immutable snapshot. Replacing a value, clearing it, removing all values or destroying the owner
 * each release what was held, and the global table returns to its earlier size. Further tests read
 * and write from several threads, check that per-thread remembered reads follow every change,
 * attach values to class objects and expect a refusal for an object not owned by a shared pointer.
 * The table is shared by all tests, so sizes are compared against a baseline taken first.
 */
#include "platform/runtime/AssociatedObjects.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "TestClasses.h"
#include "platform/core/Exception.h"

namespace rttest {
namespace {

// Keys are compared by address, so these three separate objects give three distinct keys; their
// stored values play no part.
const char kLoader = 0;
const char kLabel = 0;
const char kOwnerRef = 0;

// Counts its own destructions, to see when an association lets go.
class Probe : public objc::Object {
 public:
  // The counter is shared by every probe in a test, so the int must outlive all of them.
  explicit Probe(int* destroyed) : destroyed_(destroyed) {}
  ~Probe() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(AssociatedObjects, StrongWeakAndCopyPolicies) {
  auto view = std::make_shared<Person>();
  int destroyed = 0;
  auto strong = std::make_shared<Probe>(&destroyed);
  auto weak = std::make_shared<Probe>(&destroyed);
  // RetainNonatomic makes the association an owner, so this probe survives the reset below.
  objc::setAssociatedObject(*view, &kLoader, strong, objc::AssociationPolicy::RetainNonatomic);
  // Assign holds the probe without owning it, so it is destroyed once the test's own pointer goes.
  objc::setAssociatedObject(*view, &kOwnerRef, weak, objc::AssociationPolicy::Assign);
  std::weak_ptr<Probe> strongWatch = strong, weakWatch = weak;
  strong.reset();
  weak.reset();
  EXPECT_EQ(destroyed, 1);  // only the weakly attached one went
  EXPECT_FALSE(strongWatch.expired());
  EXPECT_TRUE(weakWatch.expired());
  // The retained value reads back as the very object the watch can still reach.
  EXPECT_EQ(objc::getAssociatedObject(*view, &kLoader).object(), strongWatch.lock());
  // Once its target is gone, the weak association reads as nil rather than a dangling object.
  EXPECT_TRUE(objc::getAssociatedObject(*view, &kOwnerRef).isNil());

  ns::Array list{"a"};
  // Copy stores a snapshot taken now: the element added on the next line is not seen, so the count
  // stays 1, and the stored copy is immutable.
  objc::setAssociatedObject(*view, &kLabel, list, objc::AssociationPolicy::Copy);
  list.addObject("b");
  ns::Value copied = objc::getAssociatedObject(*view, &kLabel);
  EXPECT_EQ(copied.array()->count(), 1u);
  EXPECT_FALSE(copied.array()->isMutable());

  // Replacing and clearing release the previous value.
  objc::setAssociatedObject(*view, &kLoader, "text", objc::AssociationPolicy::Retain);
  // Replacing the retained probe on kLoader released it, which is the second destruction.
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(objc::getAssociatedObject(*view, &kLoader).str(), "text");
  // An empty value clears just this key.
  objc::setAssociatedObject(*view, &kLoader, ns::Value(), objc::AssociationPolicy::Retain);
  EXPECT_TRUE(objc::getAssociatedObject(*view, &kLoader).isNil());
  EXPECT_EQ(objc::getAssociatedObject(*view, &kLabel).array()->count(), 1u);  // other keys stay
  // Drops every key of the object at once, including kLabel, which survived the clear above.
  objc::removeAssociatedObjects(*view);
  EXPECT_TRUE(objc::getAssociatedObject(*view, &kLabel).isNil());
}

TEST(AssociatedObjects, ValuesGoWithTheirObject) {
  int destroyed = 0;
  // The table is global, so sizes are compared with whatever earlier tests left in it.
  std::size_t before = objc::detail::associatedObjectTableSize();
  {
    auto view = std::make_shared<Person>();
    objc::setAssociatedObject(*view, &kLoader, std::make_shared<Probe>(&destroyed), objc::AssociationPolicy::Retain);
    // One set on a fresh object adds one entry.
    EXPECT_EQ(objc::detail::associatedObjectTableSize(), before + 1);
  }
  // Without a report from the destructor the entry is purged on the table's next use.
  EXPECT_EQ(objc::detail::associatedObjectTableSize(), before);
  // The purge also released the retained probe.
  EXPECT_EQ(destroyed, 1);

  auto other = std::make_shared<Person>();
  objc::setAssociatedObject(*other, &kLoader, std::make_shared<Probe>(&destroyed), objc::AssociationPolicy::Retain);
  // Called directly while other is still alive, so its values go at once instead of waiting for a
  // purge.
  objc::detail::objectDestroyed(other.get());  // what the root destructor reports
  EXPECT_EQ(destroyed, 2);
  EXPECT_TRUE(objc::getAssociatedObject(*other, &kLoader).isNil());
}

TEST(AssociatedObjects, ManyShortLivedObjectsDoNotAccumulate) {
  std::size_t before = objc::detail::associatedObjectTableSize();
  // Each object dies at the end of its iteration; if entries of dead objects were never purged,
  // the table would grow by 1000.
  for (int i = 0; i < 1000; ++i) {
    auto o = std::make_shared<Address>();
    objc::setAssociatedObject(*o, &kLabel, i, objc::AssociationPolicy::Retain);
  }
  EXPECT_EQ(objc::detail::associatedObjectTableSize(), before);
}

TEST(AssociatedObjects, ConcurrentUseFromSeveralThreads) {
  auto shared = std::make_shared<Person>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The lambda copies the shared pointer, which keeps the shared object alive for every thread.
    // The values t*1000+i differ across threads; for example, thread 2 writes 2000 to 2499.
    threads.emplace_back([t, shared] {
      for (int i = 0; i < 500; ++i) {
        auto own = std::make_shared<Address>();
        objc::setAssociatedObject(*own, &kLabel, i, objc::AssociationPolicy::Retain);
        objc::setAssociatedObject(*shared, &kLoader, t * 1000 + i, objc::AssociationPolicy::Retain);
        EXPECT_EQ(objc::getAssociatedObject(*own, &kLabel).number()->intValue(), i);
        // Other threads overwrite kLoader on the shared object at any moment, so only the kind of
        // value can be checked, while each thread's own object must give back exactly its i.
        EXPECT_TRUE(objc::getAssociatedObject(*shared, &kLoader).isNumber());
      }
    });
  }
  // All writers must finish before the shared object's values are removed.
  for (auto& th : threads) th.join();
  objc::removeAssociatedObjects(*shared);
}

// Reads of object values are remembered per thread (the per-call lookup of a view's loader): a
// remembered read must never outlive a change, on any thread, and must not keep anything alive.
TEST(AssociatedObjects, RepeatedReadsFollowEveryChange) {
  int destroyed = 0;
  auto view = std::make_shared<Person>();
  auto first = std::make_shared<Probe>(&destroyed);
  objc::setAssociatedObject(*view, &kLoader, first, objc::AssociationPolicy::Retain);
  for (int i = 0; i < 3; ++i) {
    // Three rounds of both read forms, so later reads may come from the per-thread memory and must
    // still match.
    EXPECT_EQ(objc::getAssociatedObject(*view, &kLoader).object(), first);
    EXPECT_EQ(objc::getAssociatedObjectRef(*view, &kLoader), first);
  }

  // Replaced: the next read has the new value, and the old one goes although it was read.
  std::weak_ptr<Probe> firstWatch = first;
  // With the test's pointer gone, the association is the only owner, so the replacement below must
  // destroy the probe even though it was remembered.
  first.reset();
  auto second = std::make_shared<Probe>(&destroyed);
  objc::setAssociatedObject(*view, &kLoader, second, objc::AssociationPolicy::Retain);
  EXPECT_TRUE(firstWatch.expired());
  EXPECT_EQ(objc::getAssociatedObject(*view, &kLoader).object(), second);

  // Another thread reads, this one changes, the other reads again.
  auto third = std::make_shared<Probe>(&destroyed);
  objc::ObjectRef before, after;
  std::mutex m;
  std::condition_variable cv;
  int phase = 0;
  std::thread reader([&] {
    before = objc::getAssociatedObject(*view, &kLoader).object();
    // Reading twice lets the second read come from this thread's remembered value.
    before = objc::getAssociatedObject(*view, &kLoader).object();
    std::unique_lock lock(m);
    phase = 1;
    cv.notify_all();
    cv.wait(lock, [&] { return phase == 2; });
    after = objc::getAssociatedObjectRef(*view, &kLoader);
  });
  {
    std::unique_lock lock(m);
    // The write happens only after the reader has read and is blocked, so the reader's later read
    // must see a change made on another thread.
    cv.wait(lock, [&] { return phase == 1; });
    objc::setAssociatedObject(*view, &kLoader, third, objc::AssociationPolicy::Retain);
    phase = 2;
    cv.notify_all();
  }
  reader.join();
  EXPECT_EQ(before, second);
  EXPECT_EQ(after, third);
  // Dropping these copies leaves only the association holding the probes.
  before.reset();
  after.reset();

  // Cleared, and every value of a destroyed object dropped: reads give nil.
  EXPECT_EQ(objc::getAssociatedObject(*view, &kLoader).object(), third);
  objc::setAssociatedObject(*view, &kLoader, ns::Value(), objc::AssociationPolicy::Retain);
  EXPECT_TRUE(objc::getAssociatedObject(*view, &kLoader).isNil());
  // Reattached so that the next reads are remembered again before the owner's destruction is
  // reported.
  objc::setAssociatedObject(*view, &kLoader, second, objc::AssociationPolicy::Retain);
  EXPECT_EQ(objc::getAssociatedObject(*view, &kLoader).object(), second);
  EXPECT_EQ(objc::getAssociatedObjectRef(*view, &kLoader), second);
  // Reported while view is still alive: every value is dropped, and remembered reads must not
  // return the old one.
  objc::detail::objectDestroyed(view.get());
  EXPECT_TRUE(objc::getAssociatedObject(*view, &kLoader).isNil());
  EXPECT_FALSE(objc::getAssociatedObjectRef(*view, &kLoader));
  objc::setAssociatedObject(*view, &kLoader, "text", objc::AssociationPolicy::Retain);
  EXPECT_FALSE(objc::getAssociatedObjectRef(*view, &kLoader));  // not an object

  // A weakly attached value is read afresh every time: once it has gone, nil.
  objc::setAssociatedObject(*view, &kOwnerRef, second, objc::AssociationPolicy::Assign);
  EXPECT_EQ(objc::getAssociatedObject(*view, &kOwnerRef).object(), second);
  // The destruction report already dropped second from kLoader, so this reset destroys it and the
  // weak read turns nil.
  second.reset();
  EXPECT_TRUE(objc::getAssociatedObject(*view, &kOwnerRef).isNil());
  objc::removeAssociatedObjects(*view);
}

TEST(AssociatedObjects, ClassObjectsCarryThemToo) {
  objc::ClassRef cls = objc::getClass("Address");
  // getClass gives the same class object on each lookup, so a fresh lookup below finds the value
  // set here.
  objc::setAssociatedObject(*cls, &kLabel, "per-class", objc::AssociationPolicy::Retain);
  EXPECT_EQ(objc::getAssociatedObject(*objc::getClass("Address"), &kLabel).str(), "per-class");
  // Values belong to one object: another class object does not see Address's key.
  EXPECT_TRUE(objc::getAssociatedObject(*objc::getClass("Person"), &kLabel).isNil());
  // Cleared so that the class object does not carry the value into later tests.
  objc::setAssociatedObject(*cls, &kLabel, ns::Value(), objc::AssociationPolicy::Retain);
}

TEST(AssociatedObjects, ObjectNotOwnedBySharedPointerIsRefused) {
  Address onStack;
  // A stack object cannot be tracked through a shared pointer, so setting throws objc::Exception,
  // while reading just gives nil.
  EXPECT_THROW(objc::setAssociatedObject(onStack, &kLabel, 1, objc::AssociationPolicy::Retain), objc::Exception);
  EXPECT_TRUE(objc::getAssociatedObject(onStack, &kLabel).isNil());
}

}  // namespace
}  // namespace rttest
