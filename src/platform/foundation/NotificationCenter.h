// Process-wide notifications: observers register for a name (and optionally one sender) and are
// called synchronously on the posting thread, or on a queue they name. Observers held by
// shared_ptr are kept weakly: delivery to them stops once they are gone.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/dispatch/Queue.h"

namespace ns {

struct Notification {
  std::string name;
  objc::ObjectRef object;  // the sender, may be null
  Dictionary userInfo;
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // Block form: an empty name matches every name, a null sender every sender. With a queue the
  // handler runs there asynchronously; without, on the posting thread. The returned token
  // removes the registration (removeObserver(token.get())); dropping it does not.
  std::shared_ptr<objc::Object> addObserverForName(std::string name, const void* sender, dispatch::QueueRef queue,
                                                   Handler handler);

  // Observer form: kept while `observer` lives.
  template <class T>
  void addObserver(const std::shared_ptr<T>& observer, std::string name, const void* sender, Handler handler) {
    addWeakObserver(std::weak_ptr<const void>(std::static_pointer_cast<const void>(observer)), observer.get(), std::move(name),
                    sender, std::move(handler));
  }

  // Removes every registration of the observer (or token), or only those for a name / sender.
  void removeObserver(const void* observer);
  void removeObserver(const void* observer, const std::string& name, const void* sender = nullptr);

  void postNotification(const Notification& notification);
  void postNotificationName(std::string name, objc::ObjectRef object = nullptr, Dictionary userInfo = Dictionary());

 private:
  struct Entry {
    std::weak_ptr<const void> observer;
    bool weakObserver = false;
    const void* key = nullptr;
    std::string name;
    const void* sender = nullptr;
    dispatch::QueueRef queue;
    Handler handler;
    std::atomic<bool> removed{false};
  };
  void addWeakObserver(std::weak_ptr<const void> observer, const void* key, std::string name, const void* sender,
                       Handler handler);

  std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace ns
