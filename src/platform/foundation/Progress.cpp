/*
 * Keeps a registry of named-property observers and a progress object that reports into it. The
 * registry takes its lock only to add, remove or snapshot entries; handlers always run after the
 * lock is released, so they may call back into it. Progress stores counts and flags in atomics and
 * takes its mutex to capture the old fraction and indeterminacy together with each count exchange,
 * then announces every derived value that changed. cancel, pause and resume act once per flip of
 * their flag: observers hear first, then the handler, copied out under the mutex, runs.
 */
#include "platform/foundation/Progress.h"

#include "platform/core/Format.h"

namespace ns {

// --- KeyValueObservers ------------------------------------------------------------------------------

int KeyValueObservers::add(const std::string& keyPath, KeyValueObservingOptions options, Handler handler,
                           const Value& current) {
  auto entry = std::make_shared<Entry>();
  entry->keyPath = keyPath;
  entry->options = options;
  entry->handler = std::move(handler);
  {
    std::lock_guard lock(mutex_);
    // Tokens start at 1 and only grow, so 0 is never handed out.
    entry->token = next_++;
    entries_.push_back(entry);
  }
  // The initial call happens outside the lock and after the entry is listed; it carries only the
  // kind and, with New, the current value, never an old one.
  if (options & NSKeyValueObservingOptionInitial) {
    Dictionary change{{NSKeyValueChangeKindKey, NSKeyValueChangeSetting}};
    if (options & NSKeyValueObservingOptionNew) change.setValue(current, NSKeyValueChangeNewKey);
    entry->handler(keyPath, change);
  }
  return entry->token;
}

bool KeyValueObservers::remove(int token) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if ((*it)->token == token) {
      (*it)->removed = true;
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

bool KeyValueObservers::hasObservers(const std::string& keyPath) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (e->keyPath == keyPath) return true;
  return false;
}

std::size_t KeyValueObservers::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void KeyValueObservers::deliver(const std::string& keyPath, KeyValueObservingOptions needs,
                                const std::function<Dictionary(KeyValueObservingOptions)>& change) const {
  std::vector<std::shared_ptr<Entry>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
      if (e->keyPath == keyPath && (e->options & needs) == needs) targets.push_back(e);
  }
  for (const auto& e : targets) {
    if (e->removed) continue;
    // The change is built per observer, so each gets only the new or old values its own options
    // ask for.
    e->handler(keyPath, change(e->options));
  }
}

void KeyValueObservers::willChange(const std::string& keyPath, const Value& oldValue) const {
  deliver(keyPath, NSKeyValueObservingOptionPrior, [&](KeyValueObservingOptions options) {
    Dictionary change{{NSKeyValueChangeKindKey, NSKeyValueChangeSetting}, {NSKeyValueChangeNotificationIsPriorKey, true}};
    // A nil old value is reported as an explicit null so the key is still present.
    if (options & NSKeyValueObservingOptionOld) change.setValue(oldValue.isNil() ? Value::null() : oldValue, NSKeyValueChangeOldKey);
    return change;
  });
}

void KeyValueObservers::didChange(const std::string& keyPath, const Value& oldValue, const Value& newValue) const {
  deliver(keyPath, 0, [&](KeyValueObservingOptions options) {
    Dictionary change{{NSKeyValueChangeKindKey, NSKeyValueChangeSetting}};
    if (options & NSKeyValueObservingOptionNew) change.setValue(newValue.isNil() ? Value::null() : newValue, NSKeyValueChangeNewKey);
    if (options & NSKeyValueObservingOptionOld) change.setValue(oldValue.isNil() ? Value::null() : oldValue, NSKeyValueChangeOldKey);
    return change;
  });
}

// --- Progress -------------------------------------------------------------------------------------

namespace {
double fraction(std::int64_t completed, std::int64_t total) {
  // Negative or zero totals and negative counts give 0; otherwise it is a plain ratio, 5 of 10
  // giving 0.5 and 15 of 10 giving 1.5.
  if (total <= 0 || completed < 0) return 0;
  return static_cast<double>(completed) / static_cast<double>(total);
}
}  // namespace

ProgressRef Progress::progressWithTotalUnitCount(std::int64_t unitCount) {
  auto p = std::make_shared<Progress>();
  p->setTotalUnitCount(unitCount);
  return p;
}

Progress::Progress(Dictionary userInfo) : userInfo_(std::move(userInfo)) {}

void Progress::setTotalUnitCount(std::int64_t count) {
  double oldFraction;
  bool oldIndeterminate;
  std::int64_t old;
  {
    // The mutex pairs the old snapshot with the exchange, so two setters cannot both record the
    // same old state.
    std::lock_guard lock(mutex_);
    oldFraction = fractionCompleted();
    oldIndeterminate = isIndeterminate();
    old = total_.exchange(count);
  }
  countsChanged("totalUnitCount", old, count, oldFraction, oldIndeterminate);
}

void Progress::setCompletedUnitCount(std::int64_t count) {
  double oldFraction;
  bool oldIndeterminate;
  std::int64_t old;
  {
    std::lock_guard lock(mutex_);
    oldFraction = fractionCompleted();
    oldIndeterminate = isIndeterminate();
    old = completed_.exchange(count);
  }
  countsChanged("completedUnitCount", old, count, oldFraction, oldIndeterminate);
}

void Progress::countsChanged(const std::string& key, std::int64_t oldValue, std::int64_t newValue, double oldFraction,
                             bool oldIndeterminate) {
  // Example: total 10, completed 5, then total set to -1: totalUnitCount reports 10 to -1,
  // fractionCompleted 0.5 to 0, indeterminate false to true. Setting a count to its current value
  // reports nothing.
  if (oldValue != newValue) observers_.didChange(key, Value(static_cast<long long>(oldValue)), Value(static_cast<long long>(newValue)));
  double newFraction = fractionCompleted();
  if (newFraction != oldFraction) observers_.didChange("fractionCompleted", Value(oldFraction), Value(newFraction));
  bool newIndeterminate = isIndeterminate();
  if (newIndeterminate != oldIndeterminate) observers_.didChange("indeterminate", Value(oldIndeterminate), Value(newIndeterminate));
}

double Progress::fractionCompleted() const { return fraction(completed_.load(), total_.load()); }

bool Progress::isIndeterminate() const { return total_.load() < 0 || completed_.load() < 0; }

// Neither setter notifies observers.
void Progress::setCancellable(bool cancellable) { cancellable_ = cancellable; }
void Progress::setPausable(bool pausable) { pausable_ = pausable; }

void Progress::setCancellationHandler(std::function<void()> h) {
  {
    std::lock_guard lock(mutex_);
    // Copied, not moved, because h is used below; it runs outside the lock, at once, when
    // cancellation already happened.
    cancellationHandler_ = h;
  }
  if (h && cancelled_) h();
}

void Progress::setPausingHandler(std::function<void()> h) {
  std::lock_guard lock(mutex_);
  pausingHandler_ = std::move(h);
}

void Progress::setResumingHandler(std::function<void()> h) {
  std::lock_guard lock(mutex_);
  resumingHandler_ = std::move(h);
}

// The copy lets the handler run after the lock is released, so it may replace itself without
// deadlock.
std::function<void()> Progress::handler(std::function<void()> Progress::*member) const {
  std::lock_guard lock(mutex_);
  return this->*member;
}

void Progress::cancel() {
  // exchange makes a second cancel a no-op; observers hear before the handler runs.
  if (cancelled_.exchange(true)) return;
  observers_.didChange("cancelled", Value(false), Value(true));
  if (auto h = handler(&Progress::cancellationHandler_)) h();
}

void Progress::pause() {
  if (paused_.exchange(true)) return;
  observers_.didChange("paused", Value(false), Value(true));
  if (auto h = handler(&Progress::pausingHandler_)) h();
}

void Progress::resume() {
  // Resuming an unpaused progress does nothing.
  if (!paused_.exchange(false)) return;
  observers_.didChange("paused", Value(true), Value(false));
  if (auto h = handler(&Progress::resumingHandler_)) h();
}

int Progress::addObserver(const std::string& keyPath, KeyValueObservingOptions options,
                          KeyValueObservers::Handler handler) {
  // The current value is read so that NSKeyValueObservingOptionInitial has something to deliver.
  return observers_.add(keyPath, options, std::move(handler), valueForKey(keyPath));
}

void Progress::removeObserver(int token) { observers_.remove(token); }

Value Progress::valueForKey(const std::string& key) const {
  if (key == "totalUnitCount") return Value(static_cast<long long>(totalUnitCount()));
  if (key == "completedUnitCount") return Value(static_cast<long long>(completedUnitCount()));
  if (key == "fractionCompleted") return Value(fractionCompleted());
  if (key == "cancelled") return Value(isCancelled());
  if (key == "paused") return Value(isPaused());
  if (key == "indeterminate") return Value(isIndeterminate());
  if (key == "cancellable") return Value(isCancellable());
  if (key == "pausable") return Value(isPausable());
  // Keys it does not know, including misspelled ones, give a nil value; "cancellable" and
  // "pausable" are answered as well.
  return Value();
}

std::string Progress::description() const {
  return format("<NSProgress: %p> : Fraction completed: %.4f / Completed: %lld of %lld", static_cast<const void*>(this),
                fractionCompleted(), static_cast<long long>(completedUnitCount()),
                static_cast<long long>(totalUnitCount()));
}

}  // namespace ns
