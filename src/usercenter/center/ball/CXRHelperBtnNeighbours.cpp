// Hands the floating ball's operations to the account side, which opens and closes it around a
// login and a logout and starts its play-time countdown.
#include "platform/runtime/LoadHooks.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/center/ball/CXRHelperBtn.h"

// At load, in the order slot LoadOrderModelMapping + 70, fills each UserCenterNeighbours slot with
// a call into the floating ball, so the account side reaches the ball only through these slots.
OBJC_LOAD_HOOK(objc::LoadOrderModelMapping + 70, "user-center floating ball") {
  UserCenterNeighbours::isCreateHelperBtn().exchange([] { return CXRHelperBtn::isCreate(); });
  UserCenterNeighbours::showHelperBtn().exchange([] { CXRHelperBtn::show(); });
  UserCenterNeighbours::hideHelperBtn().exchange([] { CXRHelperBtn::hide(); });
  // Creating goes through shared(), so the first create makes the one process-wide instance; the
  // static show, hide and isCreate act on the window alone.
  UserCenterNeighbours::createHelperBtn().exchange([] { CXRHelperBtn::shared()->create(); });
  UserCenterNeighbours::setHelperBtnFailedBlock().exchange(
      [](ZQLoginFailedCallback failed) { CXRHelperBtn::shared()->setFailedBlock(std::move(failed)); });
  UserCenterNeighbours::setHelperBtnLoginData().exchange(
      [](const std::shared_ptr<LoginResult>& data) { CXRHelperBtn::shared()->setLoginData(data); });
  // startTimer asserts the main thread; it reads the login data set through the slot above, so
  // that slot is filled first.
  UserCenterNeighbours::startHelperBtnTimer().exchange([] { CXRHelperBtn::shared()->startTimer(); });
  UserCenterNeighbours::endHelperBtnPlayTime().exchange([] { CXRHelperBtn::shared()->endPlayTime(); });
  // Null until a countdown is loaded.
  UserCenterNeighbours::helperBtnTimer().exchange([] { return CXRHelperBtn::shared()->timer(); });
  UserCenterNeighbours::setHelperBtnTimer().exchange(
      [](dispatch::TimerSourceRef timer) { CXRHelperBtn::shared()->setTimer(std::move(timer)); });
}
