// ns::Progress reports how far a piece of work has come (units done of units expected) and lets
// whoever watches it cancel, pause or resume that work through handlers the work installed.
// Watchers observe its properties by name, as key-value observation lets them; the small
// observer registry that makes that possible (KeyValueObservers) also serves other platform
// objects with observable properties, such as URL session tasks and their byte counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace ns {

// Keys of a change dictionary.
inline constexpr const char* NSKeyValueChangeKindKey = "kind";
inline constexpr const char* NSKeyValueChangeNewKey = "new";
inline constexpr const char* NSKeyValueChangeOldKey = "old";
// YES in the change an observer hears before the value changes.
inline constexpr const char* NSKeyValueChangeNotificationIsPriorKey = "notificationIsPrior";
// The one change kind these observations report.
inline constexpr long NSKeyValueChangeSetting = 1;

using KeyValueObservingOptions = unsigned;
inline constexpr KeyValueObservingOptions NSKeyValueObservingOptionNew = 0x01;
inline constexpr KeyValueObservingOptions NSKeyValueObservingOptionOld = 0x02;
// The observer hears the current value once, at registration.
inline constexpr KeyValueObservingOptions NSKeyValueObservingOptionInitial = 0x04;
// The observer also hears before each change (with the old value when asked for), where the
// object announces its changes ahead (willChange).
inline constexpr KeyValueObservingOptions NSKeyValueObservingOptionPrior = 0x08;

// The observers of one object's properties. The object calls didChange from its setters (on
// whatever thread changes the value); observers run synchronously there, outside every lock, in
// registration order. An observer removed while a change is being delivered is not called again.
class KeyValueObservers {
 public:
  using Handler = std::function<void(const std::string& keyPath, const Dictionary& change)>;

  // Returns a token for remove(); never 0. With NSKeyValueObservingOptionInitial the handler is
  // called once now with `current` as the new value.
  int add(const std::string& keyPath, KeyValueObservingOptions options, Handler handler,
          const Value& current = Value());
  // False when the token is not registered (already removed).
  bool remove(int token);
  bool hasObservers(const std::string& keyPath) const;
  std::size_t count() const;

  // Tells the observers of keyPath that asked for prior notifications that its value, now
  // oldValue, is about to change.
  void willChange(const std::string& keyPath, const Value& oldValue) const;
  // Tells the observers of keyPath that its value went from oldValue to newValue.
  void didChange(const std::string& keyPath, const Value& oldValue, const Value& newValue) const;

 private:
  struct Entry {
    int token;
    std::string keyPath;
    KeyValueObservingOptions options;
    Handler handler;
    std::atomic<bool> removed{false};
  };
  // Calls each observer of keyPath (that asked for `needs`, when given) with the change it makes.
  void deliver(const std::string& keyPath, KeyValueObservingOptions needs,
               const std::function<Dictionary(KeyValueObservingOptions)>& change) const;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  int next_ = 1;
};

class Progress;
using ProgressRef = std::shared_ptr<Progress>;

class Progress : public objc::Object {
 public:
  // A progress with the given total (initWithParent:nil userInfo:nil, then the total).
  static ProgressRef progressWithTotalUnitCount(std::int64_t unitCount);
  // initWithParent:userInfo: with no parent: total and completed counts 0, cancellable, not
  // pausable.
  explicit Progress(Dictionary userInfo = Dictionary());

  std::int64_t totalUnitCount() const { return total_.load(); }
  void setTotalUnitCount(std::int64_t count);
  std::int64_t completedUnitCount() const { return completed_.load(); }
  void setCompletedUnitCount(std::int64_t count);
  // completed / total; 0 while the total is 0 or unknown (negative).
  double fractionCompleted() const;
  // The total or the completed count is unknown (negative).
  bool isIndeterminate() const;

  bool isCancellable() const { return cancellable_.load(); }
  void setCancellable(bool cancellable);
  bool isPausable() const { return pausable_.load(); }
  void setPausable(bool pausable);
  bool isCancelled() const { return cancelled_.load(); }
  bool isPaused() const { return paused_.load(); }

  // Run by cancel(), pause() and resume(), on the calling thread. A cancellation handler set
  // after cancel() runs at once.
  void setCancellationHandler(std::function<void()> handler);
  void setPausingHandler(std::function<void()> handler);
  void setResumingHandler(std::function<void()> handler);

  void cancel();
  void pause();
  void resume();

  const Dictionary& userInfo() const { return userInfo_; }

  // Observable key paths: "totalUnitCount", "completedUnitCount", "fractionCompleted",
  // "cancelled", "paused", "indeterminate".
  int addObserver(const std::string& keyPath, KeyValueObservingOptions options, KeyValueObservers::Handler handler);
  void removeObserver(int token);
  // The current value of an observable key path (nil for others).
  Value valueForKey(const std::string& key) const;

  std::string className() const override { return "NSProgress"; }
  // "<NSProgress: 0x...> : Fraction completed: 0.5000 / Completed: 5 of 10"
  std::string description() const override;

 private:
  void countsChanged(const std::string& key, std::int64_t oldValue, std::int64_t newValue, double oldFraction,
                     bool oldIndeterminate);
  std::function<void()> handler(std::function<void()> Progress::*member) const;

  Dictionary userInfo_;
  std::atomic<std::int64_t> total_{0};
  std::atomic<std::int64_t> completed_{0};
  std::atomic<bool> cancellable_{true};
  std::atomic<bool> pausable_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> paused_{false};
  mutable std::mutex mutex_;  // the handlers; serialises count changes
  std::function<void()> cancellationHandler_;
  std::function<void()> pausingHandler_;
  std::function<void()> resumingHandler_;
  KeyValueObservers observers_;
};

}  // namespace ns
