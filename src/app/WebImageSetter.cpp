// The application carries the image loader; the user-center login window fills its logo through
// the account side's slot, with the image views' URL setter.
#include "image/web/UIImageViewZQWebImage.h"
#include "platform/runtime/LoadHooks.h"
#include "usercenter/account/UserCenterNeighbours.h"

OBJC_LOAD_HOOK(objc::LoadOrderModelMapping + 61, "user-center image setter") {
  UserCenterNeighbours::setImageWithURL().exchange(
      [](const std::shared_ptr<ui::ImageView>& view, const ns::URLRef& url, const std::shared_ptr<ui::Image>& placeholder) {
        ZQ_setImageWithURL(view, url, placeholder);
      });
}
