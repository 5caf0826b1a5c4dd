// The application carries the image loader; the user-center screens fill their pictures through
// the account side's slots with its URL setters: the login window's logo on an image view, and
// button images and backgrounds (the floating ball, the user centre).
#include "image/web/UIButtonZQWebImage.h"
#include "image/web/UIImageViewZQWebImage.h"
#include "platform/runtime/LoadHooks.h"
#include "usercenter/account/session/UserCenterNeighbours.h"

namespace {

// The slots' completion hears the final call only (not partial images).
ZQImageLoadCompletion finalOnly(UserCenterNeighbours::ButtonImageCompletion completion) {
  if (!completion) return nullptr;
  return [completion](const ui::ImageRef& image, const ns::URLRef&, ZQImageSource, ZQImageLoadStage stage,
                      const ns::ErrorRef& error) {
    if (stage != ZQImageLoadStageProgress) completion(image, error);
  };
}

}  // namespace

OBJC_LOAD_HOOK(objc::LoadOrderModelMapping + 61, "user-center image setters") {
  UserCenterNeighbours::setImageWithURL().exchange(
      [](const std::shared_ptr<ui::ImageView>& view, const ns::URLRef& url, const std::shared_ptr<ui::Image>& placeholder) {
        ZQ_setImageWithURL(view, url, placeholder);
      });
  UserCenterNeighbours::setButtonImageWithURL().exchange(
      [](const std::shared_ptr<ui::Button>& button, const ns::URLRef& url, unsigned long state,
         const std::shared_ptr<ui::Image>& placeholder, std::uint64_t options,
         UserCenterNeighbours::ButtonImageCompletion completion) {
        ZQ_setImageWithURL(button, url, state, placeholder, options, finalOnly(std::move(completion)));
      });
  UserCenterNeighbours::setButtonBackgroundImageWithURL().exchange(
      [](const std::shared_ptr<ui::Button>& button, const ns::URLRef& url, unsigned long state,
         const std::shared_ptr<ui::Image>& placeholder, std::uint64_t options,
         UserCenterNeighbours::ButtonImageCompletion completion) {
        ZQ_setBackgroundImageWithURL(button, url, state, placeholder, options, finalOnly(std::move(completion)));
      });
}
