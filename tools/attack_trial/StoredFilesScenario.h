// Scenarios on the files the host keeps in its data folder: a stored file holding what its writer
// refuses, then the host's own saves.
#pragma once

#include "TrialRun.h"

namespace trial {

Scenario preferencesNull();

}  // namespace trial
