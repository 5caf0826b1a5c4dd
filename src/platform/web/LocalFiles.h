// Which local files a web view may reach. A local page runs as a page of "file://" and may read
// the device's files, so only the app's own bundle opens one: a load from anywhere else (a
// server's address, a redirect, a page's navigation) never does. And a local address only ever
// serves a regular file, never a device, a pipe or a file of the kernel's (/proc, /sys, /dev).
#pragma once

#include <string>

#include "platform/foundation/URL.h"

namespace web {

// "" when `url` is a file: URL of a regular file inside the main bundle's folder (links
// followed), else why it may not be shown as a page. With `folder`, a folder of the bundle (or
// the bundle's own) passes too: the base of a document the app gives itself.
std::string bundlePageRefusal(const ns::URL& url, bool folder = false);
// "" when `url` is a file: URL of a regular file outside the kernel's folders, else why not.
std::string localFileRefusal(const ns::URL& url);

}  // namespace web
