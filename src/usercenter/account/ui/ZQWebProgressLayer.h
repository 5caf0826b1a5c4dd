// ZQWebProgressLayer is the thin orange line web-page screens show while a page loads: it creeps
// quickly to just past 80 %, then slowly, stands still at 97 % until the page finishes, then
// fills, and disappears a quarter of a second later. Main thread only.
#pragma once

#include <memory>

#include "platform/dispatch/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/ShapeLayer.h"

class ZQWebProgressLayer : public ca::ShapeLayer {
 public:
  // A new layer, set up and paused at 0.
  static std::shared_ptr<ZQWebProgressLayer> layer();
  static std::shared_ptr<ZQWebProgressLayer> layerWithFrame(const cg::Rect& frame);
  ~ZQWebProgressLayer() override;

  // Anchor, line, colour, path and the paused 0.03 s step timer.
  void initialize();
  // Runs the steps, the first one 0.03 s from now.
  void startLoad();
  // Full at once, hidden and removed 0.25 s later.
  void finishedLoad();
  // One step.
  void pathChanged(const std::shared_ptr<ns::Timer>& timer);
  void closeTimer();

  const std::shared_ptr<ns::Timer>& timer() const { return timer_; }
  double plusWidth() const { return plusWidth_; }
  std::shared_ptr<ca::ShapeLayer> innerLayer() const { return layer_; }

  std::string className() const override { return "ZQWebProgressLayer"; }

 private:
  static constexpr double kStep = 0.03;
  void pauseTimer();
  void resumeTimer(double interval);

  std::shared_ptr<ns::Timer> timer_;
  double plusWidth_ = 0.01;
  std::shared_ptr<ca::ShapeLayer> layer_;
};
