// Scenarios on pays: what the orders and coin pays carry when the servers and the page write their
// ids in shapes of their own.
#pragma once

#include "TrialRun.h"

namespace trial {

Scenario writtenIds();

}  // namespace trial
