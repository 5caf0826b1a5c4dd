// The accelerator's floating control: a small round window with a rocket icon on the theme
// colour that floats over the game. The player drags it anywhere; let go, it glides to the
// nearest screen edge and three seconds later slides half off the screen. A tap brings it back
// and opens the speed panel in a full-screen window of its own. One shared control per process,
// made on the main thread by the first call that needs it and never destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Window.h"

namespace ns {
class Timer;
}
namespace ui {
class GestureRecognizer;
class ImageView;
class Label;
}  // namespace ui

namespace accelerator {

inline constexpr const char* kAccThemeChangeNotification = "Acc_ThemeChangeNotification";

class AccTouch : public ui::Window {
 public:
  OBJC_CLASS(AccTouch)

  // The shared control, made (and shown) on first call. Off the main thread it makes nothing
  // there: the creation is handed to the main queue and nullptr comes back until it has run.
  static std::shared_ptr<AccTouch> getInstance();
  // Shows or hides the shared control (made first if needed) on the main queue.
  static void showAssistiveTouch();
  static void hideAssistiveTouch();
  // Frame and corner radius of the shared control, the icon laid out again; no edge snap.
  static void setFrameWithCorner(const cg::Rect& frame, double corner);

  // A control with that frame and icon, its recognisers, and its level taken from the key
  // window. It snaps to an edge and shows itself.
  static std::shared_ptr<AccTouch> initWithFrameImg(const cg::Rect& frame, const ui::ImageRef& image);

  // Stores any value, posts the theme-change notification, then recolours.
  void setTheme(std::uint64_t theme);
  std::uint64_t theme() const { return theme_; }
  // 0 blue, 1 green, 2 yellow, 3 orange; anything else the platform's orange.
  ui::ColorRef theme_color() const;

  // Counts "10" down on the icon, one step a second, then hides the control.
  void startTimeDown();
  void TimeDownWithNum(const std::string& number);

  // The drag, the edge snap, the half-hide and the tap.
  void locationChanged(ui::GestureRecognizer& pan);
  void changBoundsabovePanPoint(cg::Point point);
  void cancelHiddenAndResetTimer();
  // From the hide timer's user info {"x", "y"}: the centre to slide to.
  void changeToHiddenLocationWithPoint(const ns::Dictionary& userInfo);
  void onClick(ui::GestureRecognizer& tap);

  // Opens the speed panel over the whole screen (a panel already open is replaced); closes it.
  void showCenterVc();
  void hideCenterVc();

  // The panel's window while it is open.
  std::shared_ptr<ui::Window> panelWindow() const { return window_; }
  std::shared_ptr<ui::ImageView> imageView() const { return imageView_; }
  std::shared_ptr<ui::Label> timelab();
  std::shared_ptr<ns::Timer> timer() const { return timer_; }
  const std::string& imgstr() const { return imgstr_; }
  void setImgstr(std::string text) { imgstr_ = std::move(text); }

  explicit AccTouch(const cg::Rect& frame);
  ~AccTouch() override;

  // Tests: hides and drops the shared control so the next call makes a new one.
  static void resetForTesting();

 private:
  // Where the finger is, in the key window's points (the screen's for a full-screen window).
  cg::Point panLocation(ui::GestureRecognizer& pan) const;

  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::uint64_t theme_ = 0;
  std::string imgstr_;
  std::shared_ptr<ui::Label> timelab_;
  std::shared_ptr<ns::Timer> timer_;
  std::shared_ptr<ns::Timer> countdown_;
};

}  // namespace accelerator
