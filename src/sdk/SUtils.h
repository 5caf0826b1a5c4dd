// Small UI helpers of the game-service SDK: its images from the "SResources" bundle, its web
// page in the overlay window, and a plain alert.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/UIImage.h"

class SWebViewControllerDelegate;

class SUtils {
 public:
  // The PNG of that name in "SResources.bundle"; null when the bundle or the file is missing.
  static ui::ImageRef imageFromBundle(const std::string& name);
  // Opens the address in the SDK's web page, in the overlay window. Only absolute http(s)
  // addresses are opened; anything else is logged and ignored. Configuration keys:
  // "closeButtonNormalImage" (an image) and "webViewFrameString" (a rectangle text).
  static void openWebView(const std::string& url);
  static void openWebView(const std::string& url, const std::optional<ns::Dictionary>& config);
  static void openWebView(const std::string& url, const std::optional<ns::Dictionary>& config,
                          const std::shared_ptr<SWebViewControllerDelegate>& delegate);
  // The one check for every address a server hands over to be opened: an absolute http or https
  // URL with a host. Anything else gives null and is logged by its scheme only (the rest may
  // carry an order or a token), so the caller goes on as if no address had come. `where` names
  // the caller in that line.
  static ns::URLRef serverWebAddress(const std::optional<std::string>& address, const std::string& where);
  // Opens a server's address in the system browser when serverWebAddress accepts it; true when
  // it was handed over.
  static bool openInBrowser(const std::optional<std::string>& address, const std::string& where);
  static bool isNilOrEmptyString(const std::optional<std::string>& string);
  // A platform alert with the title, the message and the one button "确定".
  static void showAlert(const std::string& title, const std::string& message);
};
