// The screen actions of the automation library under the names tests have always used
// (testing::tap, testing::typeText, ...), and what a test reads back from the emulated browser.
#pragma once

#include <string>
#include <vector>

#include "platform/automation/UiActions.h"

namespace testing {

using automation::deleteBackward;
using automation::drag;
using automation::dragScreen;
using automation::frontAlert;
using automation::onScreenMiddle;
using automation::pointFromScreen;
using automation::pressAlertButton;
using automation::pressAlertButtonAtIndex;
using automation::pressReturn;
using automation::tap;
using automation::tapAt;
using automation::tapScreen;
using automation::typeText;
using automation::visibleAlerts;

// What the emulated browser was asked to open, oldest first.
std::vector<std::string> browserOpenedURLs();

}  // namespace testing
