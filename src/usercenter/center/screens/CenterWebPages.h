// What the user center's web screens share: QQ links handed to the system, the test whether a
// page belongs to the configured user-center server, the load-progress line and the web cache
// settings they write after each load.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/ui/View.h"

class ZQWebProgressLayer;

class CenterWebPages {
 public:
  static constexpr const char* kRealNameNotification = "ZQ_RZ_NOTIFI";

  // Hands an address holding "mqq://" or "mqqapi://" to the system; true when it held one.
  static bool openQQLink(const std::string& address);
  // Whether the URL has the configured user-center server's scheme, host and port.
  static bool isUserCenterPage(const ns::URLRef& url);
  // A new progress line at (0, 44, 300, 2) in the view's layer, started.
  static std::shared_ptr<ZQWebProgressLayer> startProgress(const ui::ViewRef& view);
  // Page caches of web views off, written to the standard user defaults.
  static void writeCacheSettings();
};
