// Block animations: the block runs at once (model values change immediately), the changes it
// makes are recorded and put on the views' layers as animation records, and the completion runs
// when the delay and duration have passed on the platform clock, or with finished = false once
// every one of its layer animations has been removed early.
#include <deque>
#include <mutex>

#include "platform/core/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

// The shared state of one animation block. The timer closure holds it strongly, and each layer
// animation's onStop holds it weakly. The completion runs through finish, at most once.
struct Group : std::enable_shared_from_this<Group> {
  ViewAnimationRecordRef record;
  View::Completion completion;
  // Counts the layer animations added for this block that have not stopped yet.
  int running = 0;
  bool removed = false;
  bool done = false;
  bool enabled = true;
  std::shared_ptr<ns::Timer> timer;

  void finish(bool finished) {
    // The done guard makes whichever comes second a no-op: the timer firing, or the last early
    // removal.
    if (done) return;
    done = true;
    if (timer) timer->invalidate();
    record->completed = true;
    record->finished = finished;
    // The completion is moved out before it is called, so the group releases it and its captures,
    // and it can never run twice.
    auto c = std::move(completion);
    if (c) c(finished);
  }
};

std::vector<std::shared_ptr<Group>>& activeGroups() {
  // Nested blocks push their group here, and recordChange uses the innermost one. The stack is per
  // thread, so a block on one thread never collects changes made on another.
  thread_local std::vector<std::shared_ptr<Group>> stack;
  return stack;
}

bool& animationsEnabledFlag() {
  thread_local bool enabled = true;
  return enabled;
}

std::mutex logMutex;
std::deque<ViewAnimationRecordRef>& animationLog() {
  // Heap-allocated and never destroyed, so the log stays usable during static destruction.
  static auto* log = new std::deque<ViewAnimationRecordRef>;
  return *log;
}

// Maps a view key to a layer key path: alpha becomes opacity, center and frame both become
// position, and other keys such as bounds or transform pass through unchanged.
std::string layerKeyFor(const std::string& key) {
  if (key == "alpha") return "opacity";
  if (key == "center" || key == "frame") return "position";
  return key;
}

// Points and rects become strings, a transform becomes the six numbers a, b, c, d, tx, ty, and a
// null color becomes an empty Value.
ns::Value toValue(const AnimatedValue& v) {
  if (auto d = std::get_if<double>(&v)) return ns::Value(*d);
  if (auto p = std::get_if<cg::Point>(&v)) return ns::Value(cg::stringFromPoint(*p));
  if (auto r = std::get_if<cg::Rect>(&v)) return ns::Value(cg::stringFromRect(*r));
  if (auto t = std::get_if<cg::AffineTransform>(&v))
    return ns::Value(ns::Array{t->a, t->b, t->c, t->d, t->tx, t->ty});
  if (auto c = std::get_if<ColorRef>(&v)) return *c ? ns::Value(std::static_pointer_cast<objc::Object>(std::const_pointer_cast<Color>(*c))) : ns::Value();
  return ns::Value();
}

void runBlock(double duration, double delay, unsigned options, std::optional<double> damping,
              std::optional<double> velocity, bool transition, const View::Block& animations,
              View::Completion completion) {
  auto group = std::make_shared<Group>();
  group->record = std::make_shared<ViewAnimationRecord>();
  auto& r = *group->record;
  r.duration = duration;
  r.delay = delay;
  r.options = options;
  r.springDamping = damping;
  r.springVelocity = velocity;
  r.transition = transition;
  r.startTime = core::Clock::current().now();
  group->completion = std::move(completion);
  // A block animates only when the thread's flag is on and its duration is positive; otherwise its
  // changes are still recorded, but no layer animation is added and the completion comes on the
  // next turn.
  group->enabled = animationsEnabledFlag() && duration > 0;
  // The group is pushed before the block runs so that recordChange inside it attaches to this
  // group, then popped.
  activeGroups().push_back(group);
  if (animations) animations();
  activeGroups().pop_back();
  {
    std::lock_guard lock(logMutex);
    auto& log = animationLog();
    log.push_back(group->record);
    while (log.size() > 1000) log.pop_front();
  }
  // Negative parts count as zero; for example, delay -1 and duration 0.3 give a total of 0.3.
  double total = std::max(0.0, delay) + std::max(0.0, duration);
  auto loop = ns::RunLoop::current();
  if (!group->enabled || r.changes.empty() || total <= 0) {
    // Nothing to animate: the completion follows on the next turn, finished.
    loop->perform([group] { group->finish(true); });
    return;
  }
  // Fires once after the total time. It reports finished unless some layer animation was removed
  // early.
  group->timer = ns::Timer::timer(total, false, [group](const std::shared_ptr<ns::Timer>&) { group->finish(!group->removed); });
  loop->addTimer(group->timer, ns::NSRunLoopCommonModes);
}

}  // namespace

void View::recordChange(const std::string& key, AnimatedValue from, AnimatedValue to) {
  auto& stack = activeGroups();
  if (stack.empty()) return;
  auto group = stack.back();
  // The change is recorded even when the group is disabled, so recordedAnimations still shows what
  // the block changed.
  group->record->changes.push_back({sharedFromThis<View>(), key, from, to});
  if (!group->enabled) return;
  // The layer carries an animation record for the change until the block's time is over.
  auto anim = ca::BasicAnimation::animationWithKeyPath(layerKeyFor(key));
  anim->fromValue = toValue(from);
  anim->toValue = toValue(to);
  anim->duration = group->record->duration;
  anim->beginTime = group->record->startTime + group->record->delay;
  // Bits 16 and 17 pick the curve. For example, EaseOut | Repeat gives (2<<16 | 8) & (3<<16) =
  // 2<<16, which selects EaseOut.
  unsigned curve = group->record->options & (3u << 16);
  anim->timingFunction = curve == ViewAnimationOptionCurveLinear ? ca::kCAMediaTimingFunctionLinear
                         : curve == ViewAnimationOptionCurveEaseIn ? ca::kCAMediaTimingFunctionEaseIn
                         : curve == ViewAnimationOptionCurveEaseOut ? ca::kCAMediaTimingFunctionEaseOut
                                                                     : ca::kCAMediaTimingFunctionEaseInEaseOut;
  // The animation captures the group weakly, so a layer that keeps the animation does not keep the
  // group alive.
  std::weak_ptr<Group> weak = group;
  ++group->running;
  anim->onStop = [weak](bool finished) {
    auto g = weak.lock();
    if (!g) return;
    --g->running;
    if (!finished) g->removed = true;
    // Two changes where one is removed early: after both stop, running is 0 and removed is true,
    // so finish(false) runs.
    if (g->running <= 0 && g->removed) g->finish(false);
  };
  // Animations add up: a second change of the same property runs beside the first.
  std::string layerKey = layerKeyFor(key);
  std::string k = layerKey;
  // Builds unique keys: position, position-2, position-3. Setting frame and center in one block
  // therefore yields two animations under position and position-2.
  for (int n = 2; layer()->animationForKey(k); ++n) k = layerKey + "-" + std::to_string(n);
  layer()->addAnimation(anim, k);
}

void View::animateWithDuration(double duration, Block animations, Completion completion) {
  runBlock(duration, 0, 0, std::nullopt, std::nullopt, false, animations, std::move(completion));
}

void View::animateWithDuration(double duration, double delay, unsigned options, Block animations,
                               Completion completion) {
  runBlock(duration, delay, options, std::nullopt, std::nullopt, false, animations, std::move(completion));
}

void View::animateWithDuration(double duration, double delay, double dampingRatio, double velocity, unsigned options,
                               Block animations, Completion completion) {
  runBlock(duration, delay, options, dampingRatio, velocity, false, animations, std::move(completion));
}

void View::transitionWithView(const ViewRef& view, double duration, unsigned options, Block animations,
                              Completion completion) {
  runBlock(duration, 0, options, std::nullopt, std::nullopt, true, animations, std::move(completion));
}

void View::performWithoutAnimation(const Block& actions) {
  bool& enabled = animationsEnabledFlag();
  bool was = enabled;
  enabled = false;
  // Changes made here join no animation block, even inside one.
  auto saved = std::move(activeGroups());
  activeGroups().clear();
  if (actions) actions();
  activeGroups() = std::move(saved);
  enabled = was;
}

bool View::areAnimationsEnabled() { return animationsEnabledFlag(); }

void View::setAnimationsEnabled(bool enabled) { animationsEnabledFlag() = enabled; }

std::vector<ViewAnimationRecordRef> View::recordedAnimations() {
  std::lock_guard lock(logMutex);
  auto& log = animationLog();
  // Copied under the lock, oldest first.
  return std::vector<ViewAnimationRecordRef>(log.begin(), log.end());
}

void View::clearRecordedAnimations() {
  std::lock_guard lock(logMutex);
  animationLog().clear();
}

}  // namespace ui
