/*
 * Keeps one record of which covering screens are open and recomputes whether the floating ball
 * should show on every open, close or session change. It drives the ball's window through the
 * neighbour hooks: it creates the window the first time the ball should show, then shows or hides
 * it afterwards. Login state is never stored; it is read from the session on each query.
 */
#include "usercenter/account/ui/ZQFloatingBallOwner.h"

#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/session/ZQLoginSession.h"

bool ZQFloatingBallOwner::ballShows(const State& state) {
  if (!state.loggedIn) return false;
  for (bool open : state.open)
    if (open) return false;
  return true;
}

const char* ZQFloatingBallOwner::nameOf(Screen screen) {
  switch (screen) {
    case Screen::LoginWindow: return "login window";
    case Screen::PayCentre: return "pay centre";
    case Screen::UserCentre: return "user centre";
    case Screen::Cover: return "cover";
  }
  return "?";
}

ZQFloatingBallOwner& ZQFloatingBallOwner::shared() {
  UI_ASSERT_MAIN();
  // The owner is heap-allocated and never freed, so the reference outlives static destruction.
  // Assigning a fresh owner when the application object changes clears the open screens and drops
  // the old session watch.
  static ZQFloatingBallOwner& owner = *new ZQFloatingBallOwner();
  auto application = ui::Application::sharedApplication();
  if (owner.application_.lock() != application) {
    owner = ZQFloatingBallOwner();
    owner.application_ = application;
  }
  return owner;
}

ZQFloatingBallOwner::State ZQFloatingBallOwner::state() const {
  State now = state_;
  now.loggedIn = ZQLoginSession::loggedInNow().lasts();
  return now;
}

void ZQFloatingBallOwner::opened(Screen screen) {
  UI_ASSERT_MAIN();
  state_.open[static_cast<int>(screen)] = true;
  apply();
}

void ZQFloatingBallOwner::closed(Screen screen) {
  UI_ASSERT_MAIN();
  state_.open[static_cast<int>(screen)] = false;
  apply();
}

void ZQFloatingBallOwner::sessionChanged() {
  UI_ASSERT_MAIN();
  apply();
}

void ZQFloatingBallOwner::apply() {
  // The end of the session now brings the ball in line again (it goes with the account).
  sessionWatch_ = ZQLoginSession::loggedInNow().whenEnded([] { ZQFloatingBallOwner::shared().apply(); });
  const bool shows = ballShows();
  const bool made = UserCenterNeighbours::isCreateHelperBtn()();
  if (shows) {
    if (made) {
      UserCenterNeighbours::showHelperBtn()();
    } else {
      UserCenterNeighbours::createHelperBtn()();
    }
  } else if (made) {
    UserCenterNeighbours::hideHelperBtn()();
  }
}
