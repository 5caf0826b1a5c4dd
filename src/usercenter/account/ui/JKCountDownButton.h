// JKCountDownButton is the SMS code button: once started it counts the seconds down on a 1 s
// main run-loop timer, titled by its change handler, and on the last tick (or when stopped) is
// titled by its finish handler and ready for the next count.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Button.h"

class JKCountDownButton : public ui::Button {
 public:
  OBJC_CLASS(JKCountDownButton)
  using TouchedHandler = std::function<void(const std::shared_ptr<JKCountDownButton>&, long tag)>;
  using ChangeHandler = std::function<std::string(const std::shared_ptr<JKCountDownButton>&, int32_t second)>;
  using FinishHandler = std::function<std::string(const std::shared_ptr<JKCountDownButton>&, int32_t second)>;

  JKCountDownButton() : JKCountDownButton(cg::Rect()) {}
  explicit JKCountDownButton(const cg::Rect& frame) : ui::Button(frame, ui::ButtonType::Custom) {}
  ~JKCountDownButton() override;

  // Keeps the handler and sends touch-up-inside to touched.
  void addToucheHandler(TouchedHandler handler);
  // Calls the touch handler with the button and its tag, when one is set.
  void touched(const std::shared_ptr<ui::Button>& sender);

  // Counts n seconds down, one tick a second.
  void startWithSecond(int32_t totalSecond);
  // One tick: the last one stops; the others count down and retitle the button.
  void timerStart(const std::shared_ptr<ns::Timer>& timer);
  // Ends a running count: the seconds go back to the total and the finish handler titles the
  // button ("重新获取" without one). Nothing when no count runs.
  void stop();

  void didChange(ChangeHandler handler) { changeHandler_ = std::move(handler); }
  void didFinished(FinishHandler handler) { finishHandler_ = std::move(handler); }

  int32_t second() const { return second_; }
  int32_t totalSecond() const { return totalSecond_; }
  const std::shared_ptr<ns::Timer>& timer() const { return timer_; }

 private:
  std::shared_ptr<JKCountDownButton> self() { return std::static_pointer_cast<JKCountDownButton>(shared_from_this()); }

  int32_t second_ = 0;
  int32_t totalSecond_ = 0;
  std::shared_ptr<ns::Timer> timer_;
  ChangeHandler changeHandler_;
  FinishHandler finishHandler_;
  TouchedHandler touchedHandler_;
};
