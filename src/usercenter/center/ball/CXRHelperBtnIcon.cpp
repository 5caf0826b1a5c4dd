// The floating ball's picture: served by the user-center server for the player's channel,
// requested once when the ball is made; a stop icon from the SDK bundle stands in when the
// request fails.
#include "platform/core/Format.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ImageNamed.h"
#include "usercenter/account/session/OrderNumbers.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/account/session/WebPageQuery.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/center/ball/CXRHelperBtn.h"

namespace {
constexpr unsigned long kShowsNetworkActivity = 0x1;
}

std::string CXRHelperBtn::iconURL(const ns::Value& channel, const std::string& timestamp) {
  // The configured user-center origin (https unless the configuration names http).
  return ns::format("%@/%@", UserCenterEndpoints::origin(),
                    ns::format(kIconPath, WebPageQuery::escapedQueryValue(ValueText::textOfValue(channel)),
                               timestamp));
}

void CXRHelperBtn::loadIcon() {
  auto url =
      ns::URL::URLWithString(iconURL(ShareVale::sharedInstance()->chanelid(), OrderNumbers::getNowTimeTimestamp()));
  std::weak_ptr<CXRHelperBtn> weakSelf = sharedFromThis<CXRHelperBtn>();
  UserCenterNeighbours::setButtonBackgroundImageWithURL()(
      sharedFromThis<CXRHelperBtn>(), url, ui::ControlStateNormal, nullptr, kShowsNetworkActivity, kSide, kSide,
      [weakSelf](const std::shared_ptr<ui::Image>&, const ns::ErrorRef& error) {
        auto me = weakSelf.lock();
        if (!error || !me) return;
        me->setBackgroundImage(ui::imageNamed(SdkBundlePaths::getImagePath(kStopIcon)), ui::ControlStateNormal);
      });
}
