// The thin bar that shows a cashier page loading: it creeps to 0.7 quickly, then slowly to 0.9,
// waits there until the load ends, then fills and fades.
#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace ns {
class Timer;
}

class MQPWebProgress : public ui::View {
 public:
  // The bar joins the view only once the view is shared, so it is made here.
  static std::shared_ptr<MQPWebProgress> make(const cg::Rect& frame);
  explicit MQPWebProgress(const cg::Rect& frame) : ui::View(frame) {}
  ~MQPWebProgress() override;

  float progress() const { return progress_; }
  void setProgress(float progress) { setProgress(progress, false); }
  void setProgress(float progress, bool animated);
  void startProgress();
  void stopProgress();
  void handleTimer();
  void clearTimer();
  const ui::ViewRef& progressBarView() const { return bar_; }

  std::string className() const override { return "MQPWebProgress"; }

 private:
  float progress_ = 0;
  ui::ViewRef bar_;
  std::shared_ptr<ns::Timer> timer_;
};
