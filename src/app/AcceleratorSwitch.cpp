// The application carries the game speed accelerator; the user-center login window turns its
// floating button on when the user-center server allows it, through the account side's slot.
#include "accelerator/acc.h"
#include "platform/runtime/LoadHooks.h"
#include "usercenter/account/session/UserCenterNeighbours.h"

OBJC_LOAD_HOOK(objc::LoadOrderModelMapping + 60, "user-center accelerator switch") {
  UserCenterNeighbours::accShowTouch().exchange([] { accelerator::acc::acc_showTouch(); });
}
