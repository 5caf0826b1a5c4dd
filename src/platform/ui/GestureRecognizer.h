// Gesture recognisers watch the touches that reach their view (and its subviews) before the
// views do, and turn them into gestures: a tap, a pan. A recogniser that recognises sends its
// actions, can cancel the touches in the views below, and keeps the other recognisers on the
// same touches from recognising too (unless its delegate allows both).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"

namespace ns {
class Timer;
}

namespace ui {

class GestureRecognizer;
using GestureRecognizerRef = std::shared_ptr<GestureRecognizer>;

enum class GestureRecognizerState { Possible = 0, Began, Changed, Ended, Cancelled, Failed };
inline constexpr GestureRecognizerState GestureRecognizerStateRecognized = GestureRecognizerState::Ended;

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }
  virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const TouchRef& touch) { return true; }
  virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer& recognizer,
                                                                                    GestureRecognizer& other) {
    return false;
  }
};

class GestureRecognizer : public objc::Object {
 public:
  OBJC_CLASS(GestureRecognizer)
  GestureRecognizer();
  // The target is held weakly; the selector takes the recogniser ("handleTap:") or nothing.
  GestureRecognizer(const objc::ObjectRef& target, std::string selector);
  ~GestureRecognizer() override;

  void addTarget(const objc::ObjectRef& target, std::string selector);
  void removeTarget(const objc::Object* target, const std::string& selector = "");
  // A block action, for callers that have no selector to name.
  void addHandler(std::function<void(GestureRecognizer&)> handler);

  GestureRecognizerState state() const { return state_; }
  ViewRef view() const;
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
  bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
  void setDelaysTouchesBegan(bool d) { delaysTouchesBegan_ = d; }
  bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
  void setDelaysTouchesEnded(bool d) { delaysTouchesEnded_ = d; }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& d) { delegate_ = d; }
  // This recogniser waits for `other` to fail before it recognises.
  void requireGestureRecognizerToFail(const GestureRecognizerRef& other);

  // The centroid of the recogniser's touches in `view`'s coordinates (window when null).
  cg::Point locationInView(const ViewRef& view) const;
  cg::Point locationOfTouch(std::size_t index, const ViewRef& view) const;
  std::size_t numberOfTouches() const { return touches_.size(); }

  // Touches as the window delivers them; subclasses recognise in these.
  virtual void touchesBegan(const TouchSet& touches, const EventRef& event);
  virtual void touchesMoved(const TouchSet& touches, const EventRef& event);
  virtual void touchesEnded(const TouchSet& touches, const EventRef& event);
  virtual void touchesCancelled(const TouchSet& touches, const EventRef& event);
  virtual void reset();

  // Internal, for the window's delivery.
  void setViewInternal(View* view);
  bool isActive() const {
    return state_ == GestureRecognizerState::Possible || state_ == GestureRecognizerState::Began ||
           state_ == GestureRecognizerState::Changed;
  }
  bool hasRecognized() const {
    return state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed ||
           state_ == GestureRecognizerState::Ended;
  }
  // Called by the window once the touches of an event cycle are all up.
  void resetIfFinished();
  // Forces the recogniser to fail (another one recognised first).
  void failInternal();
  const TouchSet& trackedTouches() const { return touches_; }
  void trackTouch(const TouchRef& touch);
  void untrackTouch(const TouchRef& touch);

 protected:
  // Moves to a new state: checks whether it may begin, sends actions, cancels view touches and
  // fails competitors as the platform does.
  void setState(GestureRecognizerState state);

 private:
  struct Target {
    std::weak_ptr<objc::Object> target;
    std::string selector;
    std::function<void(GestureRecognizer&)> handler;
  };
  bool mayBegin();
  void sendActions();
  void recognizedFirst();
  void dependencyFailed(GestureRecognizer* other);
  void dependencyRecognized(GestureRecognizer* other);

  std::vector<Target> targets_;
  GestureRecognizerState state_ = GestureRecognizerState::Possible;
  View* view_ = nullptr;
  std::weak_ptr<View> weakView_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  bool delaysTouchesBegan_ = false;
  bool delaysTouchesEnded_ = true;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
  std::vector<std::weak_ptr<GestureRecognizer>> dependents_;
  std::optional<GestureRecognizerState> deferred_;
  TouchSet touches_;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  OBJC_CLASS(TapGestureRecognizer)
  using GestureRecognizer::GestureRecognizer;
  ~TapGestureRecognizer() override;

  std::size_t numberOfTapsRequired = 1;
  std::size_t numberOfTouchesRequired = 1;
  // How far a finger may move and still tap.
  static constexpr double kAllowableMovement = 10;
  // How long the next tap of a multi-tap may wait.
  static constexpr double kTapInterval = 0.35;

  void touchesBegan(const TouchSet& touches, const EventRef& event) override;
  void touchesMoved(const TouchSet& touches, const EventRef& event) override;
  void touchesEnded(const TouchSet& touches, const EventRef& event) override;
  void touchesCancelled(const TouchSet& touches, const EventRef& event) override;
  void reset() override;

 private:
  std::size_t taps_ = 0;
  cg::Point start_;
  std::shared_ptr<ns::Timer> timer_;
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  OBJC_CLASS(PanGestureRecognizer)
  using GestureRecognizer::GestureRecognizer;

  std::size_t minimumNumberOfTouches = 1;
  std::size_t maximumNumberOfTouches = static_cast<std::size_t>(-1);
  // How far a finger moves before a pan begins.
  static constexpr double kHysteresis = 10;

  // The finger's travel since the touch went down (or since setTranslation), in `view`'s
  // coordinates (window when null).
  cg::Point translationInView(const ViewRef& view) const;
  void setTranslation(cg::Point translation, const ViewRef& view);
  // Points per second over the last move.
  cg::Point velocityInView(const ViewRef& view) const;

  void touchesBegan(const TouchSet& touches, const EventRef& event) override;
  void touchesMoved(const TouchSet& touches, const EventRef& event) override;
  void touchesEnded(const TouchSet& touches, const EventRef& event) override;
  void touchesCancelled(const TouchSet& touches, const EventRef& event) override;
  void reset() override;

 private:
  cg::Point start_;      // window coordinates
  cg::Point current_, previous_;
  double currentTime_ = 0, previousTime_ = 0;
};

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  OBJC_CLASS(LongPressGestureRecognizer)
  using GestureRecognizer::GestureRecognizer;
  ~LongPressGestureRecognizer() override;

  double minimumPressDuration = 0.5;
  double allowableMovement = 10;

  void touchesBegan(const TouchSet& touches, const EventRef& event) override;
  void touchesMoved(const TouchSet& touches, const EventRef& event) override;
  void touchesEnded(const TouchSet& touches, const EventRef& event) override;
  void touchesCancelled(const TouchSet& touches, const EventRef& event) override;
  void reset() override;

 private:
  cg::Point start_;
  std::shared_ptr<ns::Timer> timer_;
};

}  // namespace ui
