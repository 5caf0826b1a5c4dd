#include "usercenter/account/ui/ZQFloatingBallOwner.h"

#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "usercenter/account/session/UserCenterNeighbours.h"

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
  static ZQFloatingBallOwner owner;
  auto application = ui::Application::sharedApplication();
  if (owner.application_.lock() != application) {
    owner = ZQFloatingBallOwner();
    owner.application_ = application;
  }
  return owner;
}

void ZQFloatingBallOwner::opened(Screen screen) {
  state_.open[static_cast<int>(screen)] = true;
  apply();
}

void ZQFloatingBallOwner::closed(Screen screen) {
  state_.open[static_cast<int>(screen)] = false;
  apply();
}

void ZQFloatingBallOwner::loggedIn() {
  state_.loggedIn = true;
  apply();
}

void ZQFloatingBallOwner::loggedOut() {
  state_.loggedIn = false;
  apply();
}

void ZQFloatingBallOwner::apply() {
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
