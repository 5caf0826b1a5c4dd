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

// Callers waiting for a queue's block (sync, a concurrent queue's barrier), so the exit can let
// them go once the queue will run nothing more: those waiting for the main queue when the exit
// takes the main thread over, the others when the worker pool stops.
class SyncWaiters {
 public:
  static SyncWaiters& shared() {
    static SyncWaiters* made = [] {
      auto* w = new SyncWaiters;  // never destroyed: waiters may be let go while the process ends
      core::whenExitBegins([w] {
        if (ns::RunLoop::isMainThread(core::exitingThread())) w->close(true);
      });
      core::addJoinedExitProducer(
          [w] {
            // The pool drops its queued jobs first, so every queue knows what it still runs.
            WorkerPool::shared().stop();
            w->close(false);
          },
          [](double) { return true; }, core::ExitStage::Work);
      return w;
    }();
    return *made;
  }

  // Registers how to let a waiter go; 0 (and nothing registered) when its kind is let go already.
  std::uint64_t add(bool main, std::function<void()> release) {
    std::lock_guard lock(mutex_);
    if (main ? mainClosed_ : poolClosed_) return 0;
    const std::uint64_t id = next_++;
    waiting_.emplace(id, Waiter{main, std::move(release)});
    return id;
  }
  // Once this returns, the waiter's release does not run any more.
  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    waiting_.erase(id);
  }
  bool mainClosed() {
    std::lock_guard lock(mutex_);
    return mainClosed_;
  }

 private:
  struct Waiter {
    bool main;
    std::function<void()> release;
  };

  void close(bool main) {
    std::lock_guard lock(mutex_);
    (main ? mainClosed_ : poolClosed_) = true;
    for (auto& [id, waiter] : waiting_)
      if (waiter.main == main) waiter.release();
  }

  std::mutex mutex_;
  std::map<std::uint64_t, Waiter> waiting_;
  std::uint64_t next_ = 1;
  bool mainClosed_ = false;
  bool poolClosed_ = false;
};

// One sync call's block on its way: it runs once, unless the call was let go first (its queue
// dropped it, or the exit let the caller go); then it never runs there.
struct SyncCall {
  enum class State { Waiting, Running, Ran, Dropped };
  std::mutex mutex;
  std::condition_variable changed;
  State state = State::Waiting;
  std::exception_ptr failure;

  bool claim() {
    std::lock_guard lock(mutex);
    if (state != State::Waiting) return false;
    state = State::Running;
    return true;
  }
  void finish(std::exception_ptr e) {
    std::lock_guard lock(mutex);
    state = State::Ran;
    failure = std::move(e);
    changed.notify_all();
  }
  void drop() {
    std::lock_guard lock(mutex);
    if (state != State::Waiting) return;
    state = State::Dropped;
    changed.notify_all();
  }
  State wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return state == State::Ran || state == State::Dropped; });
    return state;
  }
};

// Rides in a sync call's block: when the block is destroyed without having run (its queue
// dropped it), the caller hears so.
struct DropNotice {
  std::shared_ptr<SyncCall> call;
  explicit DropNotice(std::shared_ptr<SyncCall> c) : call(std::move(c)) {}
  ~DropNotice() { call->drop(); }
  DropNotice(const DropNotice&) = delete;
  DropNotice& operator=(const DropNotice&) = delete;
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

  // Once the pool has stopped: runs the block on the caller's thread unless another block of the
  // queue is running (on a worker past its stop, or on another caller); whether it ran.
  bool runHere(const Block& block) {
    {
      std::lock_guard lock(mutex_);
      if (draining_ || runningHere_) return false;
      runningHere_ = true;
    }
    struct Done {
      SerialQueue* q;
      ~Done() {
        std::lock_guard lock(q->mutex_);
        q->runningHere_ = false;
      }
    } done{this};
    QueueScope scope(this);
    block();
    return true;
  }

 protected:
  void enqueue(Block block, bool) override {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(block));
      if (draining_) return;
      draining_ = true;
    }
    // Only the enqueuer that set draining_ gets here, so the drain is submitted once.
    submitDrain();
  }

 private:
  void submitDrain() {
    auto self = shared_from_this();
    WorkerPool::shared().submit([self] { self->drain(); }, [self] { self->dropAll(); });
  }

  // The pool runs nothing more of the queue: what waits is dropped (a sync caller waiting for a
  // block of it hears so).
  void dropAll() {
    std::deque<Block> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(items_);
      draining_ = false;
    }
  }

  void drain() {
    {
      QueueScope scope(this);
      // Hand the worker back now and then so one busy queue cannot hold a thread for ever.
      for (int n = 0; n < 64; ++n) {
        // A stopped pool takes no more work: the worker finishes the block under way only.
        if (n > 0 && WorkerPool::shared().stopped()) break;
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
    }
    submitDrain();
  }

  std::mutex mutex_;
  std::deque<Block> items_;
  bool draining_ = false;     // a drain is on the pool (queued or running)
  bool runningHere_ = false;  // a caller runs a block of it on its own thread
};

class ConcurrentQueue : public Queue, public std::enable_shared_from_this<ConcurrentQueue> {
 public:
  ConcurrentQueue(std::string label, int width) : Queue(std::move(label)), width_(width) {}
  bool isSerial() const override { return false; }

  // A plain sync on a concurrent queue runs on the caller's thread once no barrier is ahead.
  // Once the pool has stopped, the barriers waiting will never run and are not waited for; a
  // barrier still running (on a worker past the stop) is not either: the block does not run.
  bool runInline(const Block& block) {
    HandOffBatch::flush();
    std::uint64_t waiter = 0;
    bool asked = false;  // whether the caller asked to be woken at the pool's stop
    bool go;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (!barrierRunning_ && !barrierWaiting()) {
          go = true;
          break;
        }
        if (WorkerPool::shared().stopped()) {
          go = !barrierRunning_;
          break;
        }
        if (!asked) {
          // About to wait: the pool's stop wakes this caller (registered without the lock, then
          // all looked at again; a stop meanwhile is seen above).
          asked = true;
          lock.unlock();
          auto self = shared_from_this();
          waiter = SyncWaiters::shared().add(false, [self] {
            { std::lock_guard wake(self->mutex_); }
            self->inlineCv_.notify_all();
          });
          lock.lock();
          continue;
        }
        inlineCv_.wait(lock);
      }
      if (go) ++running_;
    }
    if (waiter) SyncWaiters::shared().remove(waiter);
    if (!go) return false;
    struct Done {
      ConcurrentQueue* q;
      ~Done() { q->finished(false); }
    } done{this};
    QueueScope scope(this);
    block();
    return true;
  }

  // A barrier sync once the pool has stopped: runs the block on the caller's thread when no block
  // of the queue is running; whether it ran.
  bool runBarrierHere(const Block& block) {
    {
      std::lock_guard lock(mutex_);
      if (running_ > 0 || barrierRunning_) return false;
      barrierRunning_ = true;
    }
    struct Done {
      ConcurrentQueue* q;
      ~Done() {
        {
          std::lock_guard lock(q->mutex_);
          q->barrierRunning_ = false;
        }
        q->inlineCv_.notify_all();
      }
    } done{this};
    QueueScope scope(this);
    block();
    return true;
  }

 protected:
  void enqueue(Block block, bool barrier) override {
    std::vector<Submit> submits;
    {
      std::lock_guard lock(mutex_);
      items_.push_back({std::move(block), barrier});
      pump(submits);
    }
    submitAll(submits);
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

  struct Submit {
    WorkerPool::Job job;
    WorkerPool::Job dropped;
  };

  // Handed to the pool once the queue's lock is released: a stopped pool tells the queue at once.
  static void submitAll(std::vector<Submit>& submits) {
    for (auto& s : submits) WorkerPool::shared().submit(std::move(s.job), std::move(s.dropped));
  }

  // Starts what may start now. Called with the lock held; the caller submits what it gathers.
  void pump(std::vector<Submit>& submits) {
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
      submits.push_back({[self, b = std::move(item.block), barrier] {
                           {
                             QueueScope scope(self.get());
                             b();
                           }
                           self->finished(barrier);
                         },
                         [self, barrier] { self->dropped(barrier); }});
      if (barrier) return;
    }
  }

  void finished(bool barrier) {
    std::vector<Submit> submits;
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (barrier) barrierRunning_ = false;
      pump(submits);
    }
    inlineCv_.notify_all();
    submitAll(submits);
  }

  // The pool dropped one of its blocks: it stopped, so what waits is dropped too.
  void dropped(bool barrier) {
    std::deque<Item> gone;
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (barrier) barrierRunning_ = false;
      gone.swap(items_);
    }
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
// Once nothing will take the queue's blocks any more: the caller's own thread runs it, where that
// keeps the queue's promise (no other block of it runs meanwhile); never for the main queue.
bool runOnCaller(const QueueRef& queue, const Block& block) {
  if (queue->isMain()) return false;
  if (auto serial = dynamic_cast<SerialQueue*>(queue.get())) return serial->runHere(block);
  return static_cast<ConcurrentQueue*>(queue.get())->runBarrierHere(block);
}

bool syncImpl(const QueueRef& queue, const Block& block, bool barrier) {
  if (!queue || !block) return false;
  if (queue->isSerial() && isCurrent(queue))
    objc::Exception::raise(objc::kInternalInconsistencyException,
                           "dispatch sync called on the queue the caller is running on (" + queue->label() + ")");
  if (!queue->isSerial() && !barrier) return static_cast<ConcurrentQueue*>(queue.get())->runInline(block);
  const bool main = queue->isMain();
  if (main ? SyncWaiters::shared().mainClosed() : WorkerPool::shared().stopped()) return runOnCaller(queue, block);
  auto call = std::make_shared<SyncCall>();
  const std::uint64_t waiter = SyncWaiters::shared().add(main, [call] { call->drop(); });
  if (!waiter) return runOnCaller(queue, block);
  // The block is used only while the call runs it, and the caller waits for that.
  auto notice = std::make_shared<DropNotice>(call);
  auto run = [call, notice, &block] {
    if (!call->claim()) return;
    std::exception_ptr failure;
    try {
      block();
    } catch (...) {
      failure = std::current_exception();
    }
    call->finish(failure);
  };
  notice.reset();  // the block holds the only one now
  if (barrier)
    barrierAsync(queue, std::move(run));
  else
    async(queue, std::move(run));
  HandOffBatch::flush();
  const SyncCall::State state = call->wait();
  SyncWaiters::shared().remove(waiter);
  if (state == SyncCall::State::Dropped) return runOnCaller(queue, block);
  if (call->failure) std::rethrow_exception(call->failure);
  return true;
}
}  // namespace

bool sync(const QueueRef& queue, Block block) { return syncImpl(queue, block, false); }
bool barrierSync(const QueueRef& queue, Block block) { return syncImpl(queue, block, !queue || !queue->isSerial()); }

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
  // Blocks of the group that were dropped, never run: its waits say it did not complete.
  long dropped = 0;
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
  while (state_->count > 0) {
    // Once the exit has ended the threads, nobody is left to empty it.
    if (core::exitStagesOver()) return false;
    if (!state_->cond.waitUntil(lock, deadline) && state_->count > 0 && core::Clock::current().now() >= deadline) return false;
  }
  return state_->dropped == 0;
}

void Group::leaveDropped() {
  {
    std::lock_guard lock(state_->cond.mutex());
    ++state_->dropped;
  }
  leave();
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
  // Leaves the group once, whether the block ran or its queue dropped it.
  struct Member {
    GroupRef group;
    bool ran = false;
    explicit Member(GroupRef g) : group(std::move(g)) {}
    ~Member() {
      if (!ran) group->leaveDropped();
    }
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;
  };
  auto member = std::make_shared<Member>(group);
  async(queue, [member, block = std::move(block)] {
    member->ran = true;
    block();
    member->group->leave();
  });
}

// ---------------------------------------------------------------------------------------------
// Semaphore

Semaphore::Semaphore(long value) : value_(value), signalled_(value == 0) {}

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
    // A semaphore made at zero stands for work another thread signals the end of; once the exit
    // has ended the threads, none is left to. (One made above zero is a lock or a count, which
    // the thread holding it gives back.)
    if (signalled_ && core::exitStagesOver()) return false;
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
