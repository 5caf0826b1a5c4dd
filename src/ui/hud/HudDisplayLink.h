// A callback at every screen refresh (60 times a second on the platform clock) on the run loop
// and in the mode it is added to, until invalidated. While scheduled the run loop keeps it alive,
// so its owner may hold it weakly.
#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/RunLoop.h"

class HudDisplayLink : public objc::Object {
 public:
  static constexpr double kFrameInterval = 1.0 / 60;

  static std::shared_ptr<HudDisplayLink> displayLinkWithTarget(std::function<void()> action);
  explicit HudDisplayLink(std::function<void()> action) : action_(std::move(action)) {}
  ~HudDisplayLink() override;

  void addToRunLoop(const std::shared_ptr<ns::RunLoop>& runLoop, const ns::RunLoopMode& mode);
  void invalidate();
  bool isValid() const { return valid_; }
  // How many frames it has called back (for tests).
  long frameCount() const { return frames_; }

  std::string className() const override { return "CADisplayLink"; }

 private:
  std::function<void()> action_;
  std::shared_ptr<ns::Timer> timer_;
  bool valid_ = true;
  long frames_ = 0;
};
