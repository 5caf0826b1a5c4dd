#include "platform/dispatch/Queue.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <queue>
#include <thread>
#include <vector>

#include "platform/core/BoundedThread.h"
#include "platform/core/Exception.h"
#include "platform/core/ExitProducers.h"
#include "platform/dispatch/HandOffBatch.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/WorkerPool.h"

namespace dispatch {

namespace {

// The queues whose blocks are running on this thread, innermost last (a concurrent queue's sync
// runs inline, so they nest).
thread_local std::vector<Queue*> tQueueStack;

struct QueueScope {
  explicit QueueScope(Queue* q) { tQueueStack.push_back(q); }
  ~QueueScope() { tQueueStack.pop_back(); }
};

class MainQueue : public Queue {
 public:
  MainQueue() : Queue("com.gamehost.main-thread") {}
  bool isSerial() const override { return true; }
  bool isMain() const override { return true; }

 protected:
  void enqueue(Block block, bool) override {
    Queue* self = this;
    ns::RunLoop::main()->perform([self, block = std::move(block)] {
      QueueScope scope(self);
      block();
    });
  }
};

class SerialQueue : public Queue, public std::enable_shared_from_this<SerialQueue> {
 public:
  explicit SerialQueue(std::string label) : Queue(std::move(label)) {}
  bool isSerial() const override { return true; }

 protected:
  void enqueue(Block block, bool) override {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(block));
      if (draining_) return;
      draining_ = true;
    }
    // Only the enqueuer that set draining_ gets here, so the drain is submitted once.
    WorkerPool::shared().submit([self = shared_from_this()] { self->drain(); });
  }

 private:
  void drain() {
    QueueScope scope(this);
    // Hand the worker back now and then so one busy queue cannot hold a thread for ever.
    for (int n = 0; n < 64; ++n) {
      Block b;
      {
        std::lock_guard lock(mutex_);
        if (items_.empty()) {
          draining_ = false;
          return;
        }
        b = std::move(items_.front());
        items_.pop_front();
      }
      b();
    }
    auto self = shared_from_this();
    WorkerPool::shared().submit([self] { self->drain(); });
  }

  std::mutex mutex_;
  std::deque<Block> items_;
  bool draining_ = false;
};

class ConcurrentQueue : public Queue, public std::enable_shared_from_this<ConcurrentQueue> {
 public:
  ConcurrentQueue(std::string label, int width) : Queue(std::move(label)), width_(width) {}
  bool isSerial() const override { return false; }

  // A plain sync on a concurrent queue runs on the caller's thread once no barrier is ahead.
  void runInline(const Block& block) {
    HandOffBatch::flush();
    {
      std::unique_lock lock(mutex_);
      inlineCv_.wait(lock, [&] { return !barrierRunning_ && !barrierWaiting(); });
      ++running_;
    }
    {
      QueueScope scope(this);
      block();
    }
    finished(false);
  }

 protected:
  void enqueue(Block block, bool barrier) override {
    std::lock_guard lock(mutex_);
    items_.push_back({std::move(block), barrier});
    pump();
  }

 private:
  struct Item {
    Block block;
    bool barrier;
  };

  bool barrierWaiting() const {
    for (auto& i : items_)
      if (i.barrier) return true;
    return false;
  }

  // Starts what may start now. Called with the lock held.
  void pump() {
    while (!items_.empty() && !barrierRunning_) {
      if (items_.front().barrier) {
        if (running_ > 0) return;
        barrierRunning_ = true;
      } else if (width_ > 0 && running_ >= width_) {
        return;
      }
      Item item = std::move(items_.front());
      items_.pop_front();
      ++running_;
      auto self = shared_from_this();
      bool barrier = item.barrier;
      WorkerPool::shared().submit([self, b = std::move(item.block), barrier] {
        {
          QueueScope scope(self.get());
          b();
        }
        self->finished(barrier);
      });
      if (barrier) return;
    }
  }

  void finished(bool barrier) {
    std::lock_guard lock(mutex_);
    --running_;
    if (barrier) barrierRunning_ = false;
    pump();
    inlineCv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable inlineCv_;
  std::deque<Item> items_;
  const int width_;  // the most blocks running at once; 0 for no limit but the pool's
  int running_ = 0;
  bool barrierRunning_ = false;
};

// Fires `after` blocks and timer sources off a heap on the platform clock.
class TimerThread {
 public:
  static TimerThread& shared() {
    static TimerThread* t = [] {
      auto* made = new TimerThread;  // never destroyed: the exit stops and joins its thread
      core::addJoinedExitProducer([made] { made->stop(); }, [made](double seconds) { return made->thread_.joinFor(seconds); });
      return made;
    }();
    return *t;
  }

  // After the stop, a block scheduled is dropped (destroyed, never run).
  void schedule(double deadline, Block fn) {
    {
      std::lock_guard lock(cond_.mutex());
      if (stopping_) return;
      heap_.push({deadline, seq_++, std::move(fn)});
    }
    cond_.notifyAll();
  }

  void settle() {
    HandOffBatch::flush();
    std::unique_lock lock(cond_.mutex());
    std::uint64_t target = sweeps_ + 1;
    ++settleRequests_;
    cond_.notifyAll();
    while (sweeps_ < target && !stopping_) settledCv_.wait(lock);
  }

  // The thread ends once the blocks it is firing are done; what has not fallen due is dropped.
  void stop() {
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> dropped;
    {
      std::lock_guard lock(cond_.mutex());
      stopping_ = true;
      dropped.swap(heap_);
    }
    cond_.notifyAll();
    settledCv_.notify_all();
  }

 private:
  struct Entry {
    double deadline;
    std::uint64_t seq;
    Block fn;
    bool operator>(const Entry& o) const { return deadline != o.deadline ? deadline > o.deadline : seq > o.seq; }
  };

  TimerThread() : thread_([this] { loop(); }) {}

  void loop() {
    pthread_setname_np(pthread_self(), "DispatchTimers");
    std::unique_lock lock(cond_.mutex());
    while (!stopping_) {
      double now = core::Clock::current().now();
      std::vector<Block> due;
      while (!heap_.empty() && heap_.top().deadline <= now + core::Clock::kTolerance) {
        due.push_back(std::move(const_cast<Entry&>(heap_.top()).fn));
        heap_.pop();
      }
      if (!due.empty()) {
        lock.unlock();
        for (auto& fn : due) fn();
        lock.lock();
        continue;  // a fired source may have scheduled its next event already due
      }
      ++sweeps_;
      settledCv_.notify_all();
      std::uint64_t requests = settleRequests_;
      double next = heap_.empty() ? core::Condition::kForever : heap_.top().deadline;
      if (settleRequests_ == requests && !stopping_) cond_.waitUntil(lock, next);
    }
  }

  core::Condition cond_;
  std::condition_variable_any settledCv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap_;
  std::uint64_t seq_ = 0;
  std::uint64_t sweeps_ = 0;
  std::uint64_t settleRequests_ = 0;
  bool stopping_ = false;
  core::BoundedThread thread_;  // last: started once the rest is made
};

}  // namespace

// The process-wide queues are never destroyed: detached workers may still use them during exit.
QueueRef main() {
  static auto* q = new QueueRef(std::make_shared<MainQueue>());
  return *q;
}

QueueRef global(Priority priority) {
  static auto* queues = new QueueRef[4]{
      std::make_shared<ConcurrentQueue>("com.gamehost.root.user-initiated", 0),
      std::make_shared<ConcurrentQueue>("com.gamehost.root.default", 0),
      std::make_shared<ConcurrentQueue>("com.gamehost.root.utility", 0),
      std::make_shared<ConcurrentQueue>("com.gamehost.root.background", 0),
  };
  switch (priority) {
    case Priority::High: return queues[0];
    case Priority::Low: return queues[2];
    case Priority::Background: return queues[3];
    default: return queues[1];
  }
}

QueueRef createSerial(std::string label) { return std::make_shared<SerialQueue>(std::move(label)); }
QueueRef createConcurrent(std::string label, int width) {
  return std::make_shared<ConcurrentQueue>(std::move(label), width > 0 ? width : 0);
}

QueueRef currentQueue() {
  if (!tQueueStack.empty()) {
    Queue* q = tQueueStack.back();
    if (q == main().get()) return main();
    // Queues on the stack are kept alive by the block running on them.
    if (auto s = dynamic_cast<SerialQueue*>(q)) return s->shared_from_this();
    if (auto c = dynamic_cast<ConcurrentQueue*>(q)) return c->shared_from_this();
  }
  if (ns::RunLoop::isMainThread()) return main();
  return nullptr;
}

bool isCurrent(const QueueRef& queue) {
  if (!queue) return false;
  if (queue->isMain()) return ns::RunLoop::isMainThread();
  return std::find(tQueueStack.begin(), tQueueStack.end(), queue.get()) != tQueueStack.end();
}

void async(const QueueRef& queue, Block block) {
  if (!queue || !block) return;
  queue->enqueue(std::move(block), false);
}

void barrierAsync(const QueueRef& queue, Block block) {
  if (!queue || !block) return;
  queue->enqueue(std::move(block), !queue->isSerial());
}

namespace {
void syncImpl(const QueueRef& queue, Block block, bool barrier) {
  if (!queue || !block) return;
  if (queue->isSerial() && isCurrent(queue))
    objc::Exception::raise(objc::kInternalInconsistencyException,
                           "dispatch sync called on the queue the caller is running on (" + queue->label() + ")");
  if (!queue->isSerial() && !barrier) {
    static_cast<ConcurrentQueue*>(queue.get())->runInline(block);
    return;
  }
  auto done = std::make_shared<Semaphore>();
  std::exception_ptr failure;
  auto run = [&, done] {
    try {
      block();
    } catch (...) {
      failure = std::current_exception();
    }
    done->signal();
  };
  if (barrier)
    barrierAsync(queue, run);
  else
    async(queue, run);
  HandOffBatch::flush();
  done->wait();
  if (failure) std::rethrow_exception(failure);
}
}  // namespace

void sync(const QueueRef& queue, Block block) { syncImpl(queue, std::move(block), false); }
void barrierSync(const QueueRef& queue, Block block) { syncImpl(queue, std::move(block), !queue || !queue->isSerial()); }

void after(double seconds, const QueueRef& queue, Block block) {
  if (!queue || !block) return;
  if (queue->isMain()) {
    // On the main run loop itself, so pumping the main loop after advancing the clock fires it.
    auto t = ns::Timer::timer(seconds, false, [block = std::move(block)](const std::shared_ptr<ns::Timer>&) {
      QueueScope scope(main().get());
      block();
    });
    if (seconds <= 0) t->setFireDate(core::Clock::current().now());
    ns::RunLoop::main()->addTimer(t, ns::NSRunLoopCommonModes);
    return;
  }
  if (!(seconds > 0)) {
    // Already due: straight onto the queue rather than through the timer thread.
    async(queue, std::move(block));
    return;
  }
  double deadline = core::Clock::current().now() + seconds;
  TimerThread::shared().schedule(deadline, [queue, block = std::move(block)]() mutable { async(queue, std::move(block)); });
}

void settleTimers() { TimerThread::shared().settle(); }

// ---------------------------------------------------------------------------------------------
// Group

struct Group::State {
  core::Condition cond;
  long count = 0;
  std::vector<std::pair<QueueRef, Block>> notifies;
};

Group::Group() : state_(std::make_shared<State>()) {}

void Group::enter() {
  std::lock_guard lock(state_->cond.mutex());
  ++state_->count;
}

void Group::leave() {
  std::vector<std::pair<QueueRef, Block>> fire;
  {
    std::lock_guard lock(state_->cond.mutex());
    if (state_->count <= 0)
      objc::Exception::raise(objc::kInternalInconsistencyException, "unbalanced call to dispatch group leave");
    if (--state_->count == 0) fire.swap(state_->notifies);
    state_->cond.notifyAll();
  }
  for (auto& [q, b] : fire) async(q, std::move(b));
}

bool Group::wait(double timeout) {
  HandOffBatch::flush();
  double deadline = std::isinf(timeout) ? timeout : core::Clock::current().now() + timeout;
  std::unique_lock lock(state_->cond.mutex());
  while (state_->count > 0)
    if (!state_->cond.waitUntil(lock, deadline) && state_->count > 0 && core::Clock::current().now() >= deadline) return false;
  return true;
}

void Group::notify(const QueueRef& queue, Block block) {
  {
    std::lock_guard lock(state_->cond.mutex());
    if (state_->count > 0) {
      state_->notifies.emplace_back(queue, std::move(block));
      return;
    }
  }
  async(queue, std::move(block));
}

void groupAsync(const GroupRef& group, const QueueRef& queue, Block block) {
  group->enter();
  async(queue, [group, block = std::move(block)] {
    block();
    group->leave();
  });
}

// ---------------------------------------------------------------------------------------------
// Semaphore

Semaphore::Semaphore(long value) : value_(value) {}

void Semaphore::signal() {
  // Notify while holding the lock: a waiter that returns may destroy the semaphore at once.
  std::lock_guard lock(cond_.mutex());
  ++value_;
  cond_.notifyOne();
}

bool Semaphore::wait(double timeout) {
  HandOffBatch::flush();
  double deadline = std::isinf(timeout) ? timeout : core::Clock::current().now() + timeout;
  std::unique_lock lock(cond_.mutex());
  while (value_ <= 0) {
    cond_.waitUntil(lock, deadline);
    if (value_ <= 0 && !std::isinf(deadline) && core::Clock::current().now() >= deadline) return false;
  }
  --value_;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TimerSource

struct TimerSource::State {
  std::mutex mutex;
  QueueRef queue;
  Block handler;
  Block cancelHandler;
  double start = core::Condition::kForever;
  double interval = 0;
  bool suspended = true;  // a new source is suspended until resumed
  bool cancelled = false;
  std::uint64_t generation = 0;  // bumps whenever the schedule changes, retiring older events
  // Fires not yet handed to the handler; one handler call takes them all, so a late or jumped
  // clock gives one call rather than a burst of overlapping ones.
  unsigned long pending = 0;
  unsigned long data = 0;   // the fires the current (or last) handler call stands for
  bool delivering = false;  // a handler call is queued or running
};

std::shared_ptr<TimerSource> TimerSource::create(const QueueRef& queue) {
  auto s = std::make_shared<State>();
  s->queue = queue;
  return std::make_shared<TimerSource>(std::move(s));
}

namespace {
void deliverTimerEvents(const std::shared_ptr<TimerSource::State>& st);

// Claims the next handler call unless one is queued or running already (lock held); the caller
// queues it with queueDelivery once the lock is dropped.
bool claimDeliveryLocked(const std::shared_ptr<TimerSource::State>& st) {
  if (st->delivering || st->pending == 0 || st->cancelled || st->suspended) return false;
  st->delivering = true;
  return true;
}

void queueDelivery(const std::shared_ptr<TimerSource::State>& st) {
  async(st->queue, [st] { deliverTimerEvents(st); });
}

// One handler call for every fire gathered so far; the next call is queued only after this one
// returns, so a source's handler never runs alongside itself.
void deliverTimerEvents(const std::shared_ptr<TimerSource::State>& st) {
  Block handler;
  {
    std::lock_guard lock(st->mutex);
    if (!st->cancelled && !st->suspended && st->pending > 0) {
      st->data = st->pending;
      st->pending = 0;
      handler = st->handler;
    }
  }
  if (handler) handler();
  handler = nullptr;
  Block cancelHandler;
  bool again = false;
  {
    std::lock_guard lock(st->mutex);
    st->delivering = false;
    if (st->cancelled) {
      // A cancel made while the call was queued or running waited for it to end.
      cancelHandler = std::move(st->cancelHandler);
    } else {
      again = claimDeliveryLocked(st);
    }
  }
  if (again) queueDelivery(st);
  if (cancelHandler) cancelHandler();
}

void armTimerSource(const std::shared_ptr<TimerSource::State>& s, double when, std::uint64_t generation) {
  std::weak_ptr<TimerSource::State> weak = s;
  TimerThread::shared().schedule(when, [weak, when, generation] {
    auto st = weak.lock();
    if (!st) return;
    const double now = core::Clock::current().now();
    {
      std::lock_guard lock(st->mutex);
      if (st->cancelled || st->suspended || st->generation != generation) return;
      unsigned long fires = 1;
      if (st->interval > 0 && !std::isinf(st->interval)) {
        // Deadlines the clock has already passed count as fires of this event; the next one is
        // the first still ahead, in the source's phase.
        double missed = std::floor((now + core::Clock::kTolerance - when) / st->interval);
        if (!(missed > 0)) missed = 0;
        fires += static_cast<unsigned long>(std::min(missed, 1e9));
        armTimerSource(st, when + (missed + 1) * st->interval, generation);
      }
      st->pending += fires;
      if (!claimDeliveryLocked(st)) return;
    }
    queueDelivery(st);
  });
}
}  // namespace

void TimerSource::setTimer(double startDelay, double interval, double) {
  std::lock_guard lock(state_->mutex);
  state_->start = core::Clock::current().now() + std::max(0.0, startDelay);
  state_->interval = interval;
  ++state_->generation;
  if (!state_->suspended && !state_->cancelled) armTimerSource(state_, state_->start, state_->generation);
}

void TimerSource::setEventHandler(Block handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

void TimerSource::setCancelHandler(Block handler) {
  std::lock_guard lock(state_->mutex);
  state_->cancelHandler = std::move(handler);
}

namespace {
// Resumes the schedule; true when a handler call for fires gathered earlier is to be queued.
bool resumeTimerSource(const std::shared_ptr<TimerSource::State>& st) {
  std::lock_guard lock(st->mutex);
  if (!st->suspended || st->cancelled) return false;
  st->suspended = false;
  ++st->generation;
  if (!std::isinf(st->start)) {
    double now = core::Clock::current().now();
    double next = st->start;
    // Resuming after the start has passed delivers the missed event at once, then keeps the phase.
    if (next < now && st->interval > 0 && !std::isinf(st->interval))
      while (next + st->interval <= now) next += st->interval;
    st->start = next;
    armTimerSource(st, next, st->generation);
  }
  // Fires gathered before the suspend that no call has taken yet.
  return claimDeliveryLocked(st);
}
}  // namespace

void TimerSource::resume() {
  if (resumeTimerSource(state_)) queueDelivery(state_);
}

void TimerSource::suspend() {
  std::lock_guard lock(state_->mutex);
  state_->suspended = true;
  ++state_->generation;
}

void TimerSource::cancel() {
  Block cancelHandler;
  QueueRef queue;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    ++state_->generation;
    state_->handler = nullptr;
    state_->pending = 0;
    // With a handler call queued or running, the cancel handler follows it.
    if (state_->delivering) return;
    cancelHandler = std::move(state_->cancelHandler);
    queue = state_->queue;
  }
  if (cancelHandler) async(queue, std::move(cancelHandler));
}

unsigned long TimerSource::getData() const {
  std::lock_guard lock(state_->mutex);
  return state_->data;
}

bool TimerSource::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

}  // namespace dispatch
