/*
 * Implements the recogniser state machine and three concrete recognisers (tap, pan, long press) on
 * top of the touches that the window hands in through trackTouch and the touches* methods.
 * Subclasses only call setState. setState checks whether the recogniser may begin, holds a
 * recognition back while a recogniser it depends on is still possible, and fails competitors on
 * the same touches. It then cancels the views' touches and sends the target actions. Dependents
 * are linked both ways through weak pointers, so a failure or recognition in one recogniser is
 * pushed to the others. resetIfFinished returns a finished recogniser to Possible once its touches
 * are all up.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Action.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
double distance(cg::Point a, cg::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

GestureRecognizer::GestureRecognizer() = default;

GestureRecognizer::GestureRecognizer(const objc::ObjectRef& target, std::string selector) {
  addTarget(target, std::move(selector));
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(const objc::ObjectRef& target, std::string selector) {
  // A null target or an empty selector is dropped silently, so such a call adds nothing.
  if (!target || selector.empty()) return;
  targets_.push_back({target, std::move(selector), nullptr});
}

void GestureRecognizer::removeTarget(const objc::Object* target, const std::string& selector) {
  // A null `target` matches every target and an empty `selector` matches every selector. Block
  // handlers are never removed here.
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                [&](const Target& t) {
                                  if (t.handler) return false;
                                  auto o = t.target.lock();
                                  bool sameTarget = !target || o.get() == target;
                                  return sameTarget && (selector.empty() || t.selector == selector);
                                }),
                 targets_.end());
}

void GestureRecognizer::addHandler(std::function<void(GestureRecognizer&)> handler) {
  if (handler) targets_.push_back({{}, "", std::move(handler)});
}

ViewRef GestureRecognizer::view() const { return weakView_.lock(); }

void GestureRecognizer::setViewInternal(View* view) {
  view_ = view;
  weakView_ = view ? view->sharedFromThis<View>() : ViewRef();
  if (!view) weakView_.reset();
}

void GestureRecognizer::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!enabled) {
    // Disabling mid-gesture cancels a recognised gesture, which sends the actions once more. It
    // fails a possible one only while touches are down.
    if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed)
      setState(GestureRecognizerState::Cancelled);
    else if (state_ == GestureRecognizerState::Possible && !touches_.empty())
      setState(GestureRecognizerState::Failed);
  }
}

void GestureRecognizer::requireGestureRecognizerToFail(const GestureRecognizerRef& other) {
  // The link is kept in both directions: this recogniser holds `other` weakly, and `other` learns
  // about this one so that its failure or recognition can be pushed back.
  if (!other || other.get() == this) return;
  requiredToFail_.push_back(other);
  other->dependents_.push_back(sharedFromThis<GestureRecognizer>());
}

cg::Point GestureRecognizer::locationInView(const ViewRef& view) const {
  // With no touches the result is the zero point. Otherwise it is the plain average: touches at
  // (0,0) and (10,20) give (5,10).
  if (touches_.empty()) return {};
  cg::Point sum;
  for (auto& t : touches_) {
    cg::Point p = t->locationInView(view);
    sum.x += p.x;
    sum.y += p.y;
  }
  return {sum.x / touches_.size(), sum.y / touches_.size()};
}

cg::Point GestureRecognizer::locationOfTouch(std::size_t index, const ViewRef& view) const {
  // An index past the tracked touches yields the zero point rather than failing.
  return index < touches_.size() ? touches_[index]->locationInView(view) : cg::Point{};
}

void GestureRecognizer::trackTouch(const TouchRef& touch) {
  // Tracking the same touch twice is ignored, so numberOfTouches counts distinct touches.
  if (std::find(touches_.begin(), touches_.end(), touch) == touches_.end()) touches_.push_back(touch);
}

void GestureRecognizer::untrackTouch(const TouchRef& touch) {
  touches_.erase(std::remove(touches_.begin(), touches_.end(), touch), touches_.end());
}

void GestureRecognizer::touchesBegan(const TouchSet&, const EventRef&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const EventRef&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const EventRef&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const EventRef&) {
  // The base cancel fails a gesture that had not yet recognised, and cancels (with actions) one
  // that had.
  if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed)
    setState(GestureRecognizerState::Cancelled);
  else if (state_ == GestureRecognizerState::Possible)
    setState(GestureRecognizerState::Failed);
}

void GestureRecognizer::reset() {}

void GestureRecognizer::resetIfFinished() {
  bool finished = state_ == GestureRecognizerState::Ended || state_ == GestureRecognizerState::Cancelled ||
                  state_ == GestureRecognizerState::Failed;
  // A recogniser still in Possible, such as a tap waiting for its second tap, is left alone, so
  // counts like taps_ survive between touch sequences.
  if (finished && touches_.empty()) {
    state_ = GestureRecognizerState::Possible;
    // Clearing deferred_ here keeps a stale held-back recognition from being replayed in the next
    // sequence.
    deferred_.reset();
    reset();
  }
}

bool GestureRecognizer::mayBegin() {
  // Each veto is checked in turn: enabled state, the delegate, the recogniser's own view, and then
  // each touched view other than that view.
  if (!enabled_) return false;
  if (auto d = delegate_.lock())
    if (!d->gestureRecognizerShouldBegin(*this)) return false;
  ViewRef v = view();
  if (v && !v->gestureRecognizerShouldBegin(*this)) return false;
  // The touched view has a say too (a control keeps a single tap for itself).
  for (auto& t : touches_)
    if (auto hit = t->view(); hit && hit != v && !hit->gestureRecognizerShouldBegin(*this)) return false;
  return true;
}

void GestureRecognizer::sendActions() {
  // `self` keeps the recogniser alive even if an action removes it from its view.
  auto self = sharedFromThis<GestureRecognizer>();
  // The loop runs over a copy, so an action that adds or removes targets does not disturb this
  // pass.
  for (auto target : std::vector<Target>(targets_)) {
    if (target.handler) {
      target.handler(*this);
      continue;
    }
    auto o = target.target.lock();
    if (!o) continue;
    std::vector<ns::Value> args;
    // The recogniser is passed only when the selector takes an argument ("handleTap:").
    // "handleTap" gets no arguments.
    if (selectorArgumentCount(target.selector) > 0) args.push_back(ns::Value(std::static_pointer_cast<objc::Object>(self)));
    performSelector(*o, target.selector, args);
  }
}

void GestureRecognizer::failInternal() {
  // Only a recogniser still in Possible can be forced to fail. One that already recognised keeps
  // its state.
  if (state_ != GestureRecognizerState::Possible) return;
  setState(GestureRecognizerState::Failed);
}

void GestureRecognizer::recognizedFirst() {
  auto self = sharedFromThis<GestureRecognizer>();
  // Others watching the same touches may not recognise as well, unless either allows both.
  for (auto& t : touches_) {
    // Each pair is asked both ways: if either delegate allows the two together, the other
    // recogniser keeps going. With no delegates it is failed.
    for (auto& other : t->gestureRecognizers()) {
      if (other.get() == this || other->state_ != GestureRecognizerState::Possible) continue;
      bool together = false;
      if (auto d = delegate_.lock()) together = d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(*this, *other);
      if (!together)
        if (auto d = other->delegate_.lock())
          together = d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(*other, *this);
      if (!together) other->failInternal();
    }
  }
  if (cancelsTouchesInView_) {
    for (auto& t : touches_) {
      // cancelledForView keeps a touch from being cancelled twice when several recognisers share
      // it. Its delayed deliveries are dropped.
      if (t->cancelledForView) continue;
      t->cancelledForView = true;
      t->delayedForView.clear();
      // A view that never saw touchesBegan for the touch gets no touchesCancelled either.
      if (t->deliveredBeganToView) {
        if (auto v = t->view()) {
          auto e = std::make_shared<Event>();
          e->setTimestamp(t->timestamp());
          e->setTouches({t});
          v->touchesCancelled({t}, e);
        }
      }
    }
  }
  // Dependents waiting on this recogniser to fail are now failed themselves through
  // dependencyRecognized.
  for (auto& weak : dependents_)
    if (auto d = weak.lock()) d->dependencyRecognized(this);
}

void GestureRecognizer::dependencyFailed(GestureRecognizer*) {
  // This does nothing unless a recognition was held back in setState.
  if (!deferred_) return;
  for (auto& weak : requiredToFail_)
    if (auto r = weak.lock(); r && r->state_ != GestureRecognizerState::Failed) return;
  GestureRecognizerState s = *deferred_;
  deferred_.reset();
  // state_ is still Possible, so replaying the held-back state goes through the full recognition
  // path again, including mayBegin.
  setState(s);
}

void GestureRecognizer::dependencyRecognized(GestureRecognizer*) {
  // A held-back recognition also sits in Possible, so it is dropped here as well.
  if (state_ == GestureRecognizerState::Possible) {
    deferred_.reset();
    setState(GestureRecognizerState::Failed);
  }
}

void GestureRecognizer::setState(GestureRecognizerState s) {
  // This keeps the recogniser alive across delegate calls and actions that may release it.
  auto self = sharedFromThis<GestureRecognizer>();
  // Recognition means leaving Possible for Began (continuous gestures) or Ended (discrete gestures
  // such as a tap). Every other transition takes the plain path below.
  bool recognizing = state_ == GestureRecognizerState::Possible &&
                     (s == GestureRecognizerState::Began || s == GestureRecognizerState::Ended);
  if (recognizing) {
    if (!mayBegin()) {
      setState(GestureRecognizerState::Failed);
      return;
    }
    for (auto& weak : requiredToFail_) {
      auto r = weak.lock();
      if (!r) continue;
      // If a required recogniser has already recognised, this one fails at once.
      if (r->hasRecognized()) {
        setState(GestureRecognizerState::Failed);
        return;
      }
      // A required recogniser that is still possible and has touches down makes this one wait.
      // state_ stays Possible and the target state is kept in deferred_.
      if (r->state_ == GestureRecognizerState::Possible && !r->touches_.empty()) {
        deferred_ = s;  // wait for it to fail
        return;
      }
    }
    // The state is set before recognizedFirst and sendActions so that competitors and actions see
    // Began or Ended.
    state_ = s;
    recognizedFirst();
    sendActions();
    return;
  }
  GestureRecognizerState old = state_;
  state_ = s;
  switch (s) {
    case GestureRecognizerState::Changed:
    case GestureRecognizerState::Ended:
      // Changed and Ended send actions only as a continuation of a recognised gesture. A stray
      // Changed from Possible sends nothing.
      if (old == GestureRecognizerState::Began || old == GestureRecognizerState::Changed) sendActions();
      break;
    case GestureRecognizerState::Cancelled:
      if (old == GestureRecognizerState::Began || old == GestureRecognizerState::Changed) sendActions();
      break;
    case GestureRecognizerState::Failed:
      deferred_.reset();
      // Dependents held back on this recogniser get to recheck whether all their requirements have
      // now failed.
      for (auto& weak : dependents_)
        if (auto d = weak.lock()) d->dependencyFailed(this);
      break;
    default:
      break;
  }
}

// ---- tap ----

TapGestureRecognizer::~TapGestureRecognizer() {
  if (timer_) timer_->invalidate();
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const EventRef&) {
  // Once failed or ended, the tap ignores further fingers until resetIfFinished returns it to
  // Possible.
  if (state() != GestureRecognizerState::Possible) return;
  // A new touch arriving cancels the pending multi-tap timeout, because the next tap has begun in
  // time.
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  if (numberOfTouches() > numberOfTouchesRequired) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  // Each new finger re-anchors the movement check at the current centroid.
  start_ = locationInView(nullptr);
}

void TapGestureRecognizer::touchesMoved(const TouchSet&, const EventRef&) {
  if (state() == GestureRecognizerState::Possible && distance(locationInView(nullptr), start_) > kAllowableMovement)
    setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const EventRef&) {
  if (state() != GestureRecognizerState::Possible) return;
  // The touches being lifted are still tracked here; the tap counts when the last one lifts.
  if (numberOfTouches() > touches.size()) return;
  // The count is taken before the window untracks the lifted touches. Too few fingers fail the
  // tap.
  if (numberOfTouches() < numberOfTouchesRequired) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  ++taps_;
  // With numberOfTapsRequired = 2, the first lift gives taps_ = 1 and arms the timer. The second
  // lift, if it arrives within kTapInterval, gives 2 and ends the gesture.
  if (taps_ >= numberOfTapsRequired) {
    setState(GestureRecognizerState::Ended);
    return;
  }
  std::weak_ptr<GestureRecognizer> weak = sharedFromThis<GestureRecognizer>();
  // The timer holds the recogniser weakly, so a pending timeout does not keep it alive. On timeout
  // it fails and resets, because the window will not call resetIfFinished again with no touches
  // down.
  timer_ = ns::Timer::timer(kTapInterval, false, [weak](const std::shared_ptr<ns::Timer>&) {
    if (auto r = weak.lock()) {
      r->failInternal();
      r->resetIfFinished();
    }
  });
  ns::RunLoop::current()->addTimer(timer_, ns::NSRunLoopCommonModes);
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const EventRef&) {
  if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::reset() {
  // The tap count and any pending timer are cleared together, so the next sequence starts from
  // zero taps.
  taps_ = 0;
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
}

// ---- pan ----

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const EventRef& event) {
  // The anchor is set only when every tracked touch is new in this event. Fingers added later do
  // not move start_.
  if (state() == GestureRecognizerState::Possible && numberOfTouches() == touches.size()) {
    start_ = current_ = previous_ = locationInView(nullptr);
    // Without an event the time stays 0, and velocityInView then reports zero until two timed
    // moves are seen.
    currentTime_ = previousTime_ = event ? event->timestamp() : 0;
  }
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const EventRef& event) {
  // The previous sample is shifted before the new one is taken, so velocity always spans exactly
  // the last move.
  previous_ = current_;
  previousTime_ = currentTime_;
  current_ = locationInView(nullptr);
  currentTime_ = event ? event->timestamp() : currentTime_;
  switch (state()) {
    case GestureRecognizerState::Possible:
      // A pan begins only after the centroid travels more than kHysteresis points, and only with a
      // finger count inside the configured range. Outside that range it fails.
      if (distance(current_, start_) > kHysteresis) {
        if (numberOfTouches() < minimumNumberOfTouches || numberOfTouches() > maximumNumberOfTouches)
          setState(GestureRecognizerState::Failed);
        else
          setState(GestureRecognizerState::Began);
      }
      break;
    case GestureRecognizerState::Began:
    case GestureRecognizerState::Changed:
      // Every move after Began reports Changed, which sends the actions again.
      setState(GestureRecognizerState::Changed);
      break;
    default:
      break;
  }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const EventRef&) {
  // Only the last finger lifting ends the pan. A pan lifted before passing the hysteresis fails.
  if (numberOfTouches() > touches.size()) return;  // fingers remain down
  if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
    setState(GestureRecognizerState::Ended);
  else if (state() == GestureRecognizerState::Possible)
    setState(GestureRecognizerState::Failed);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet& touches, const EventRef& event) {
  GestureRecognizer::touchesCancelled(touches, event);
}

void PanGestureRecognizer::reset() {
  start_ = current_ = previous_ = {};
  currentTime_ = previousTime_ = 0;
}

cg::Point PanGestureRecognizer::translationInView(const ViewRef& view) const {
  auto w = this->view() ? this->view()->window() : nullptr;
  // Without a target view, or when the recogniser's view is not in a window, the raw
  // window-coordinate difference is returned.
  if (!view || !w) return {current_.x - start_.x, current_.y - start_.y};
  cg::Point a = view->convertPointFromView(start_, w);
  cg::Point b = view->convertPointFromView(current_, w);
  return {b.x - a.x, b.y - a.y};
}

void PanGestureRecognizer::setTranslation(cg::Point translation, const ViewRef& view) {
  auto w = this->view() ? this->view()->window() : nullptr;
  if (!view || !w) {
    // start_ is moved so that the translation now reads `translation`. With current_ = (100,50)
    // and a translation of (0,0), start_ becomes (100,50).
    start_ = {current_.x - translation.x, current_.y - translation.y};
    return;
  }
  cg::Point c = view->convertPointFromView(current_, w);
  // The new start is worked out in `view`'s coordinates and converted back, because start_ is kept
  // in window coordinates.
  start_ = view->convertPointToView({c.x - translation.x, c.y - translation.y}, w);
}

cg::Point PanGestureRecognizer::velocityInView(const ViewRef& view) const {
  double dt = currentTime_ - previousTime_;
  // With a zero or negative interval, for example when no events carried timestamps, the velocity
  // is the zero point.
  if (dt <= 0) return {};
  auto w = this->view() ? this->view()->window() : nullptr;
  cg::Point a = previous_, b = current_;
  if (view && w) {
    a = view->convertPointFromView(previous_, w);
    b = view->convertPointFromView(current_, w);
  }
  // For example, 12 points moved in 0.02 s give 600 points per second.
  return {(b.x - a.x) / dt, (b.y - a.y) / dt};
}

// ---- long press ----

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
  if (timer_) timer_->invalidate();
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet&, const EventRef&) {
  if (state() != GestureRecognizerState::Possible) return;
  // Each touchesBegan while Possible re-anchors the movement check and restarts the wait, so an
  // added finger delays the press.
  start_ = locationInView(nullptr);
  if (timer_) timer_->invalidate();
  std::weak_ptr<GestureRecognizer> weak = sharedFromThis<GestureRecognizer>();
  // When the timer fires the gesture begins, but only if the recogniser is still possible and at
  // least one finger is down. Lifting or moving first has already failed it.
  timer_ = ns::Timer::timer(minimumPressDuration, false, [weak](const std::shared_ptr<ns::Timer>&) {
    auto r = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
    if (r && r->state() == GestureRecognizerState::Possible && r->numberOfTouches() > 0)
      r->setState(GestureRecognizerState::Began);
  });
  ns::RunLoop::current()->addTimer(timer_, ns::NSRunLoopCommonModes);
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&, const EventRef&) {
  if (state() == GestureRecognizerState::Possible) {
    // Before the press begins, moving beyond allowableMovement fails it. Afterwards each move
    // reports Changed.
    if (distance(locationInView(nullptr), start_) > allowableMovement) setState(GestureRecognizerState::Failed);
  } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
    setState(GestureRecognizerState::Changed);
  }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const EventRef&) {
  // Any lift ends a begun press. A lift before the timer fired fails it.
  if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
    setState(GestureRecognizerState::Ended);
  else if (state() == GestureRecognizerState::Possible)
    setState(GestureRecognizerState::Failed);
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet& touches, const EventRef& event) {
  GestureRecognizer::touchesCancelled(touches, event);
}

void LongPressGestureRecognizer::reset() {
  // Invalidating here keeps a timer from an earlier sequence from beginning the next one.
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
}

OBJC_REGISTER_NAMED(GestureRecognizer, "UIGestureRecognizer", "NSObject") {
  // The state is exposed as its integer enum value, counting from Possible = 0.
  cls.property("state", "q", [](const GestureRecognizer& g) { return ns::Value(static_cast<long>(g.state())); });
  cls.property("enabled", "B", [](const GestureRecognizer& g) { return ns::Value(g.isEnabled()); },
               [](GestureRecognizer& g, const ns::Value& v) {
                 // A non-numeric value is rejected with WrongKind and leaves the enabled flag
                 // unchanged.
                 if (!v.number()) return objc::SetFailure::WrongKind;
                 g.setEnabled(v.number()->boolValue());
                 return objc::SetFailure::None;
               });
}
OBJC_REGISTER_NAMED(TapGestureRecognizer, "UITapGestureRecognizer", "UIGestureRecognizer") {}
OBJC_REGISTER_NAMED(PanGestureRecognizer, "UIPanGestureRecognizer", "UIGestureRecognizer") {}
OBJC_REGISTER_NAMED(LongPressGestureRecognizer, "UILongPressGestureRecognizer", "UIGestureRecognizer") {}

}  // namespace ui
