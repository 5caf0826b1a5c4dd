// The screen queries of the automation library under the names tests have always used
// (testing::findView, testing::textOf, ...).
#pragma once

#include "platform/automation/UiQuery.h"

namespace testing {

using automation::allViews;
using automation::findView;
using automation::findViewByClassName;
using automation::findViews;
using automation::findViewWithAccessibilityIdentifier;
using automation::findViewWithTag;
using automation::findViewWithText;
using automation::isOnScreen;
using automation::outlet;
using automation::outletValue;
using automation::textOf;

}  // namespace testing
