// ca::DisplayLink calls back once per screen refresh (60 a second on the platform clock) on the
// run loop it is added to, until paused or invalidated, telling the time of each frame.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/dispatch/RunLoop.h"

namespace ca {

class DisplayLink : public objc::Object {
 public:
  using Callback = std::function<void(DisplayLink&)>;
  // displayLinkWithTarget:selector: — the target is held, as the platform holds it, until
  // the link is invalidated.
  static std::shared_ptr<DisplayLink> displayLinkWithTarget(const objc::ObjectRef& target, std::string selector);
  static std::shared_ptr<DisplayLink> displayLinkWithCallback(Callback callback);
  ~DisplayLink() override;

  void addToRunLoop(const std::shared_ptr<ns::RunLoop>& loop, const ns::RunLoopMode& mode);
  // Stops the calls in that run loop and mode (the link can be added again).
  void removeFromRunLoop(const std::shared_ptr<ns::RunLoop>& loop, const ns::RunLoopMode& mode);
  void invalidate();
  bool isPaused() const { return paused_; }
  void setPaused(bool p) { paused_ = p; }
  long preferredFramesPerSecond() const { return fps_; }
  void setPreferredFramesPerSecond(long fps);
  double timestamp() const { return timestamp_; }
  double duration() const { return 1.0 / static_cast<double>(fps_ > 0 ? fps_ : 60); }

  std::string className() const override { return "CADisplayLink"; }

 private:
  void fire();
  objc::ObjectRef target_;
  std::string selector_;
  Callback callback_;
  std::shared_ptr<ns::Timer> timer_;
  std::shared_ptr<ns::RunLoop> loop_;
  ns::RunLoopMode mode_;
  bool paused_ = false;
  long fps_ = 60;
  double timestamp_ = 0;
};

}  // namespace ca
