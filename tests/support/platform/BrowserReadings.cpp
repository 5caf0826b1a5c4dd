/*
 * Reads the emulated browser's list of opened pages from the shared emulated apps.
 */
#include "support/platform/BrowserReadings.h"
#include "platform/ui/EmulatedApps.h"

namespace testing {

std::vector<std::string> browserOpenedURLs() { return ui::EmulatedApps::shared().browser()->openedURLs(); }

}  // namespace testing
