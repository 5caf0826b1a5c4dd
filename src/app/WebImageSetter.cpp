// The application carries the image loader; the user-center screens fill their pictures through
// the account side's slots with its URL setters: the login window's logo on an image view, and
// button images and backgrounds (the floating ball, the user centre).
#include "app/WebImageSetter.h"

#include <string>
#include <string_view>

#include "image/web/UIButtonZQWebImage.h"
#include "image/web/UIImageViewZQWebImage.h"
#include "image/web/ZQWebImageManager.h"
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

// The address without its "time" query items (a time stamp only makes each request new).
std::string withoutTimeStamp(const std::string& address, bool* stamped) {
  *stamped = false;
  const std::size_t question = address.find('?');
  if (question == std::string::npos) return address;
  const std::size_t hash = address.find('#', question);
  const std::string_view query = std::string_view(address).substr(question + 1, hash == std::string::npos
                                                                                   ? std::string::npos
                                                                                   : hash - question - 1);
  std::string kept;
  for (std::size_t start = 0; start <= query.size();) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view item = query.substr(start, end - start);
    // "time=<seconds>", and "time+<seconds>" as the floating ball's address writes it.
    if (item == "time" || item.substr(0, 5) == "time=" || item.substr(0, 5) == "time+") {
      *stamped = true;
    } else if (!item.empty()) {
      if (!kept.empty()) kept += '&';
      kept += item;
    }
    start = end + 1;
  }
  if (!*stamped) return address;
  std::string out = address.substr(0, question);
  if (!kept.empty()) out += "?" + kept;
  if (hash != std::string::npos) out += address.substr(hash);
  return out;
}

}  // namespace

// The pictures of the user-center screens. One whose address carries a time stamp (the login
// window's logo, the floating ball's icon) is fetched anew each time, as the stamp asks, and
// cached under its address without the stamp: every start replaces the one entry instead of
// adding a new one for good. Each is decoded no larger than the view that shows it.
namespace {

const ZQWebImageManagerRef& userCenterManager() {
  static const ZQWebImageManagerRef& manager = *new ZQWebImageManagerRef([] {
    auto shared = ZQWebImageManager::sharedManager();
    auto own = ZQWebImageManager::initWithCache(shared->cache, shared->queue);
    own->cacheKeyFilter = [](const ns::URLRef& address) {
      bool stamped = false;
      return withoutTimeStamp(address->absoluteString(), &stamped);
    };
    return own;
  }());
  return manager;
}

ZQWebImageRequest userCenterRequest(const ns::URLRef& url, const std::shared_ptr<ui::Image>& placeholder,
                                    std::uint64_t options, double pointWidth, double pointHeight) {
  bool stamped = false;
  if (url) withoutTimeStamp(url->absoluteString(), &stamped);
  ZQWebImageRequest request;
  request.url = url;
  request.placeholder = placeholder;
  request.options = options | (stamped ? ZQImageLoadOptionReload : 0);
  request.manager = userCenterManager();
  request.pixelSize = ZQWebImagePixelSize(cg::Size{pointWidth, pointHeight});
  return request;
}

}  // namespace

void setUserCenterPicture(const std::shared_ptr<ui::ImageView>& view, const ns::URLRef& url,
                          const std::shared_ptr<ui::Image>& placeholder, double pointWidth, double pointHeight) {
  ZQ_setImageWithRequest(view, userCenterRequest(url, placeholder, 0, pointWidth, pointHeight));
}

OBJC_LOAD_HOOK(objc::LoadOrderModelMapping + 61, "user-center image setters") {
  UserCenterNeighbours::setImageWithURL().exchange(
      [](const std::shared_ptr<ui::ImageView>& view, const ns::URLRef& url, const std::shared_ptr<ui::Image>& placeholder,
         double pointWidth, double pointHeight) { setUserCenterPicture(view, url, placeholder, pointWidth, pointHeight); });
  UserCenterNeighbours::setButtonImageWithURL().exchange(
      [](const std::shared_ptr<ui::Button>& button, const ns::URLRef& url, unsigned long state,
         const std::shared_ptr<ui::Image>& placeholder, std::uint64_t options, double pointWidth, double pointHeight,
         UserCenterNeighbours::ButtonImageCompletion completion) {
        auto request = userCenterRequest(url, placeholder, options, pointWidth, pointHeight);
        request.completion = finalOnly(std::move(completion));
        ZQ_setImageWithRequest(button, state, request);
      });
  UserCenterNeighbours::setButtonBackgroundImageWithURL().exchange(
      [](const std::shared_ptr<ui::Button>& button, const ns::URLRef& url, unsigned long state,
         const std::shared_ptr<ui::Image>& placeholder, std::uint64_t options, double pointWidth, double pointHeight,
         UserCenterNeighbours::ButtonImageCompletion completion) {
        auto request = userCenterRequest(url, placeholder, options, pointWidth, pointHeight);
        request.completion = finalOnly(std::move(completion));
        ZQ_setBackgroundImageWithRequest(button, state, request);
      });
}
