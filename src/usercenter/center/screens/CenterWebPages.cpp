/*
 * Static helpers for the user-center web screens: a QQ deep-link hand-off, a same-origin test
 * against the configured server, a progress line and cache preferences. The origin test compares
 * lower-cased scheme and host and the effective port.
 */
#include "usercenter/center/screens/CenterWebPages.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/ui/ZQWebProgressLayer.h"

namespace {

std::string lower(std::string text) {
  // Each byte passes through unsigned char because tolower on a negative char is undefined.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

int portOf(const ns::URL& url) {
  if (auto port = url.port()) return *port;
  return lower(url.scheme().value_or("")) == "http" ? 80 : 443;
}

}  // namespace

bool CenterWebPages::openQQLink(const std::string& address) {
  if (address.find("mqq://") == std::string::npos && address.find("mqqapi://") == std::string::npos) return false;
  // Returns true even when the address fails to parse and nothing is opened.
  if (auto url = ns::URL::URLWithString(address)) ui::Application::sharedApplication()->openURL(url);
  return true;
}

bool CenterWebPages::isUserCenterPage(const ns::URLRef& url) {
  auto server = ns::URL::URLWithString(UserCenterEndpoints::origin() + "/");
  if (!url || !server) return false;
  // The server's missing parts fall back to "-" and the URL's to "", so a missing host or scheme
  // on both sides never counts as a match.
  return lower(url->scheme().value_or("")) == lower(server->scheme().value_or("-")) &&
         lower(url->host().value_or("")) == lower(server->host().value_or("-")) && portOf(*url) == portOf(*server);
}

std::shared_ptr<ZQWebProgressLayer> CenterWebPages::startProgress(const ui::ViewRef& view) {
  auto line = ZQWebProgressLayer::layerWithFrame(cg::Rect(0, 44, 300, 2));
  // With a null view the line is still started and returned, attached to nothing.
  if (view) view->layer()->addSublayer(line);
  line->startLoad();
  return line;
}

void CenterWebPages::writeCacheSettings() {
  auto defaults = ns::UserDefaults::standardUserDefaults();
  defaults->setInteger(0, "WebKitCacheModelPreferenceKey");
  defaults->setBool(false, "WebKitDiskImageCacheEnabled");
  defaults->setBool(false, "WebKitOfflineWebApplicationCacheEnabled");
  defaults->synchronize();
}
