// Scenarios on a flow's outcomes: each path the player or a server takes ends in one outcome.
#pragma once

#include "TrialRun.h"

namespace trial {

Scenario noticeCancel();

}  // namespace trial
