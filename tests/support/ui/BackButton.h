// The back button a screen puts in its navigation item, found and tapped as the player would.
#pragma once

#include <memory>

#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace testing {

// The button inside the screen's left bar item; null when the screen shows none.
inline std::shared_ptr<ui::Button> backButton(const ui::ViewControllerRef& controller) {
  auto item = controller ? controller->navigationItem()->leftBarButtonItem() : nullptr;
  auto view = item ? item->customView() : nullptr;
  return view ? automation::findView<ui::Button>(view) : nullptr;
}

// False when the screen shows no back button or the tap does not land on it.
inline bool tapBack(const ui::ViewControllerRef& controller) {
  auto button = backButton(controller);
  return button && automation::tap(button);
}

}  // namespace testing
