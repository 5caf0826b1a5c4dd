/*
 * Holds the process-wide facade behind a mutex. The heap-allocated pointer is never destroyed, so
 * calls made during static teardown still find it.
 */
#include "sdk/wrapper/SUserCenterFacade.h"

#include <mutex>

namespace {

std::mutex gMutex;
std::shared_ptr<SUserCenterFacade>& gFacade = *new std::shared_ptr<SUserCenterFacade>();

}  // namespace

std::shared_ptr<SUserCenterFacade> SUserCenterFacade::current() {
  std::lock_guard lock(gMutex);
  return gFacade;
}

void SUserCenterFacade::setCurrent(std::shared_ptr<SUserCenterFacade> facade) {
  std::lock_guard lock(gMutex);
  gFacade = std::move(facade);
}
