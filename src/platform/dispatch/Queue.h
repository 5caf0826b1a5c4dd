// Dispatch queues: the main queue (a source of the main run loop), global concurrent queues by
// priority, private serial and concurrent queues, and the operations on them. Delays follow the
// platform clock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Clock.h"

namespace dispatch {

using Block = std::function<void()>;

class Queue {
 public:
  virtual ~Queue() = default;
  const std::string& label() const { return label_; }
  virtual bool isSerial() const = 0;
  virtual bool isMain() const { return false; }

 protected:
  explicit Queue(std::string label) : label_(std::move(label)) {}
  friend void async(const std::shared_ptr<Queue>&, Block);
  friend void barrierAsync(const std::shared_ptr<Queue>&, Block);
  virtual void enqueue(Block block, bool barrier) = 0;

 private:
  std::string label_;
};

using QueueRef = std::shared_ptr<Queue>;

enum class Priority { High, Default, Low, Background };

QueueRef main();
QueueRef global(Priority priority = Priority::Default);
QueueRef createSerial(std::string label);
// A concurrent queue runs at most `width` of its blocks at once (0: as many as the worker pool
// gives), so a queue of heavy work cannot take every worker.
QueueRef createConcurrent(std::string label, int width = 0);

// The queue whose block is running on the calling thread, or nullptr.
QueueRef currentQueue();
bool isCurrent(const QueueRef& queue);

void async(const QueueRef& queue, Block block);
// On a concurrent queue, waits for earlier blocks, runs alone, then lets later ones run.
void barrierAsync(const QueueRef& queue, Block block);
// Runs the block on the queue and waits for it. Calling it for the queue the caller is already
// running on (the main queue from the main thread, say) is a programming error: it raises
// objc::Exception instead of hanging.
//
// Returns whether the block ran. Once the process's exit has stopped the worker pool, a queue's
// blocks no longer run on a worker: the block then runs on the caller's own thread, unless
// another block of that queue is still running (a worker stuck past the exit's wait), when it
// does not run at all. The main queue's blocks no longer run once the exit has taken the main
// thread over; a block for it from another thread does not run then. A caller already waiting
// when that happens is let go the same way.
[[nodiscard]] bool sync(const QueueRef& queue, Block block);
[[nodiscard]] bool barrierSync(const QueueRef& queue, Block block);
// Runs the block on the queue once `seconds` have passed on the platform clock.
void after(double seconds, const QueueRef& queue, Block block);

// Waits until the background timer thread has handed off every `after` block and timer-source
// event due at the current platform time (tests call this after advancing a manual clock).
void settleTimers();

using OnceFlag = std::once_flag;
inline void once(OnceFlag& flag, const Block& block) { std::call_once(flag, block); }

class Group {
 public:
  Group();
  void enter();
  void leave();
  // Waits until the group is empty or `timeout` seconds pass on the platform clock
  // (infinity for ever); returns true when the group emptied with every block of it run. A block
  // of groupAsync that its queue dropped at the exit leaves the group unrun, and the wait then
  // answers false; so does a wait, once the exit has ended the threads, on a group not empty
  // (nobody is left to empty it).
  [[nodiscard]] bool wait(double timeout = core::Condition::kForever);
  // Runs block on queue once the group is empty (at once if it is empty now).
  void notify(const QueueRef& queue, Block block);
  // Leaves for a block that was dropped, never run (groupAsync's).
  void leaveDropped();

 private:
  struct State;
  std::shared_ptr<State> state_;
};
using GroupRef = std::shared_ptr<Group>;

void groupAsync(const GroupRef& group, const QueueRef& queue, Block block);

class Semaphore {
 public:
  explicit Semaphore(long value = 0);
  void signal();
  // Returns true when signalled, false when `timeout` seconds passed on the platform clock. A
  // semaphore made at zero waits for another thread's signal: once the process's exit has ended
  // the threads, a wait on it that finds no signal answers false at once.
  [[nodiscard]] bool wait(double timeout = core::Condition::kForever);

 private:
  core::Condition cond_;
  long value_;
  const bool signalled_;  // made at zero: a signal of work done, not a lock
};

// A repeating or one-shot timer that delivers its handler on a queue. A source's handler never
// runs alongside itself: fires that fall due while a call is queued or running, or that a late
// or jumped clock skipped over, are merged into one later call whose getData() is their number.
// After cancel no further handler call starts; the cancel handler runs once any call under way
// has ended.
class TimerSource : public std::enable_shared_from_this<TimerSource> {
 public:
  static std::shared_ptr<TimerSource> create(const QueueRef& queue);
  // First event `startDelay` seconds from now on the platform clock, then every `interval`
  // seconds (interval <= 0 or infinity: one shot).
  void setTimer(double startDelay, double interval, double leeway = 0);
  void setEventHandler(Block handler);
  void setCancelHandler(Block handler);
  void resume();
  void suspend();
  void cancel();
  bool isCancelled() const;
  // Inside the handler: how many fires this call stands for (1 when none were merged).
  unsigned long getData() const;

  struct State;
  explicit TimerSource(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};
using TimerSourceRef = std::shared_ptr<TimerSource>;

}  // namespace dispatch
