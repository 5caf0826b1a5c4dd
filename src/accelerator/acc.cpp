/*
 * Holds the single installed floating control under a mutex and forwards the facade's calls to it.
 * Each call copies the shared pointer under the lock and works on that copy outside it, so a call
 * made while no control is installed does nothing.
 */
#include "accelerator/acc.h"

#include <mutex>

#include "accelerator/AccTool.h"
#include "accelerator/FloatingControl.h"
#include "platform/ui/MainThread.h"

namespace accelerator {

namespace {
std::mutex gControlMutex;
// Allocated and never freed, so it outlives static destruction.
std::shared_ptr<FloatingControl>& installedControl() {
  static auto* control = new std::shared_ptr<FloatingControl>;
  return *control;
}
}  // namespace

std::shared_ptr<FloatingControl> floatingControl() {
  std::lock_guard lock(gControlMutex);
  return installedControl();
}

void setFloatingControl(std::shared_ptr<FloatingControl> control) {
  std::lock_guard lock(gControlMutex);
  installedControl() = std::move(control);
}

void acc::acc_setFrame(const cg::Rect& frame, double corner) {
  if (auto control = floatingControl()) control->setFrame(frame, corner);
}

void acc::acc_setTheme(std::uint64_t theme) {
  // Themes 0 through 3 are passed on; 4 or more returns without touching the control.
  if (theme > 3) return;
  if (auto control = floatingControl()) control->setTheme(theme);
}

void acc::acc_showTouch() {
  if (auto control = floatingControl()) control->showAssistiveTouch();
}

void acc::acc_hiddenTouch() {
  if (auto control = floatingControl()) control->hideAssistiveTouch();
}

void acc::acc_showOperation() {
  UI_ASSERT_MAIN();
  if (auto control = floatingControl()) control->showCenterVc();
}

void acc::acc_hiddenOperation() {
  UI_ASSERT_MAIN();
  if (auto control = floatingControl()) control->hideCenterVc();
}

void acc::acc_setMaxRate(std::int64_t maxRate) {
  // Zero and negative values return; otherwise the limit goes straight into the shared settings,
  // whether or not a control is installed.
  if (static_cast<double>(maxRate) < 1) return;
  AccTool::share()->setMax(maxRate);
}

}  // namespace accelerator
