// A user-centre screen belongs to one login: the one the user centre was opened under, handed
// down by the screen that opens it. It acts only on that login and never asks who is logged in
// now, so a screen left over from an ended login can touch nothing of the next one.
#pragma once

#include "platform/ui/ViewController.h"
#include "usercenter/account/session/ZQLoginTie.h"

class ZQCentreLogin {
 public:
  virtual ~ZQCentreLogin() = default;
  // The login the screen belongs to; until one is given, none (it asks for nothing).
  virtual void setLogin(ZQLoginTie login) = 0;
  virtual ZQLoginTie login() const = 0;

  // Hands `login` to `screen` when it is a screen of a login.
  static void hand(const ui::ViewControllerRef& screen, const ZQLoginTie& login);
  // The login of the nearest screen of a login that holds or presents `screen` (a screen opened
  // by a storyboard segue); none when there is none.
  static ZQLoginTie around(const ui::ViewController& screen);
};
