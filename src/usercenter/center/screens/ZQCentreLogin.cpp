/*
 * Hands a login tie to screens that take one, and finds the nearest tie up a screen's parents and
 * presenters.
 */
#include "usercenter/center/screens/ZQCentreLogin.h"

#include <memory>

void ZQCentreLogin::hand(const ui::ViewControllerRef& screen, const ZQLoginTie& login) {
  if (auto bound = std::dynamic_pointer_cast<ZQCentreLogin>(screen)) bound->setLogin(login);
}

// The screen itself is skipped; at each step a parent is taken before a presenter, and finding no
// holder gives an empty tie.
ZQLoginTie ZQCentreLogin::around(const ui::ViewController& screen) {
  auto start = screen.parentViewController();
  if (!start) start = screen.presentingViewController();
  for (auto at = start; at;) {
    if (auto bound = std::dynamic_pointer_cast<ZQCentreLogin>(at)) return bound->login();
    auto parent = at->parentViewController();
    at = parent ? parent : at->presentingViewController();
  }
  return ZQLoginTie();
}
