// ZQFloatingBallOwner is the one place that decides whether the floating ball is on screen. The
// screens that open over the game (login window, pay centre, user centre, the minors' cover) tell
// it what opened and closed; who is logged in it reads from the login session, whose end it
// watches. It shows the ball only while someone is logged in and none of the screens is open,
// and hides it otherwise. Nothing else shows or hides the ball. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace ui {
class Application;
}

class ZQFloatingBallOwner {
 public:
  // What can stand between the player and the ball.
  enum class Screen { LoginWindow, PayCentre, UserCentre, Cover };
  static constexpr int kScreens = 4;

  struct State {
    bool loggedIn = false;
    bool open[kScreens] = {};
    bool isOpen(Screen screen) const { return open[static_cast<int>(screen)]; }
  };

  // The rule: the ball shows while someone is logged in and nothing is open over the game.
  static bool ballShows(const State& state);
  static const char* nameOf(Screen screen);

  // The owner of the application that runs now: a new application (a relaunch, a test's) starts
  // with nothing open.
  static ZQFloatingBallOwner& shared();

  void opened(Screen screen);
  void closed(Screen screen);
  // The session began or ended where no screen closes after it: the owner reads it again. (A
  // session's end is heard without this.)
  void sessionChanged();

  // What is open, and whether the session now has someone logged in.
  State state() const;
  bool ballShows() const { return ballShows(state()); }

 private:
  // Brings the ball's window in line with the rule at every change; the window is made at its
  // first showing (the first login).
  void apply();

  std::weak_ptr<ui::Application> application_;
  State state_;  // the screens; loggedIn is read from the session
  std::shared_ptr<void> sessionWatch_;  // the end of the session the ball last showed for
};
