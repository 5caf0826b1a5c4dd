// The root controller of the floating ball's window: a plain screen-sized controller that keeps
// the status bar shown.
#pragma once

#include "platform/ui/ViewController.h"

class CXRSuspensionViewController : public ui::ViewController {
 public:
  OBJC_CLASS(CXRSuspensionViewController)
  void loadView() override;
  bool prefersStatusBarHidden() const override { return false; }
};
