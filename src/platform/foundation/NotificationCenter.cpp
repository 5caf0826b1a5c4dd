/*
 * Keeps every registration as a shared Entry in one list guarded by mutex_; posting copies the
 * matching entries under the lock and calls their handlers after releasing it, so a handler may
 * register, remove or post again without deadlock. Removal erases an entry and also sets its
 * removed flag, which a delivery already copied or queued checks before calling the handler.
 * Weakly held observers are matched and called only while their weak_ptr still locks.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace ns {

namespace {
class ObserverToken : public objc::Object {
 public:
  std::string className() const override { return "__NSObserver"; }
};
}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
  // Allocated once and never deleted, so the center is never destroyed while other static code may
  // still post or remove.
  static NotificationCenter* c = new NotificationCenter;
  return *c;
}

std::shared_ptr<objc::Object> NotificationCenter::addObserverForName(std::string name, const void* sender,
                                                                     dispatch::QueueRef queue, Handler handler) {
  // The token's address becomes the entry's key, which is how removeObserver(token.get()) finds
  // it; the token holds nothing of the entry, so dropping it leaves the registration in place.
  auto token = std::make_shared<ObserverToken>();
  auto e = std::make_shared<Entry>();
  e->key = token.get();
  e->name = std::move(name);
  e->sender = sender;
  e->queue = std::move(queue);
  e->handler = std::move(handler);
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(e));
  return token;
}

void NotificationCenter::addWeakObserver(std::weak_ptr<const void> observer, const void* key, std::string name,
                                         const void* sender, Handler handler) {
  auto e = std::make_shared<Entry>();
  e->observer = std::move(observer);
  e->weakObserver = true;
  e->key = key;
  e->name = std::move(name);
  e->sender = sender;
  e->handler = std::move(handler);
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(e));
}

void NotificationCenter::removeObserver(const void* observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
    if (e->key != observer) return false;
    // Flagged before erasing because a post in progress may hold its own copy of this entry
    // outside the lock; the flag stops that copy from being called.
    e->removed = true;
    return true;
  });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name, const void* sender) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
    // An empty name or null sender in the call widens the match; only the key must always agree.
    if (e->key != observer || (!name.empty() && e->name != name) || (sender && e->sender != sender)) return false;
    e->removed = true;
    return true;
  });
}

void NotificationCenter::postNotification(const Notification& n) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard lock(mutex_);
    // Registrations whose observer is gone are dropped on the way.
    std::erase_if(entries_, [](const std::shared_ptr<Entry>& e) { return e->weakObserver && e->observer.expired(); });
    for (auto& e : entries_)
      if ((e->name.empty() || e->name == n.name) && (!e->sender || e->sender == n.object.get())) matching.push_back(e);
  }
  for (auto& e : matching) {
    if (e->removed) continue;
    if (e->weakObserver) {
      // The locked pointer keeps the observer alive for the whole handler call, even if its last
      // other owner lets go meanwhile.
      auto alive = e->observer.lock();
      if (!alive) continue;
      e->handler(n);
    } else if (e->queue) {
      auto entry = e;
      // Captures the entry and a copy of the notification, so both outlive this post; a removal
      // before the queue runs the block still stops the delivery.
      dispatch::async(e->queue, [entry, n] {
        if (!entry->removed) entry->handler(n);
      });
    } else {
      e->handler(n);
    }
  }
}

void NotificationCenter::postNotificationName(std::string name, objc::ObjectRef object, Dictionary userInfo) {
  postNotification(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

}  // namespace ns
