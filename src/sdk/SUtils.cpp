/*
 * Finds the SDK's PNG images inside the app's "SResources" bundle, routes every server address
 * through one web-address check before it reaches the overlay web page or the system browser, and
 * shows a one-button alert. openWebView builds a fresh SWebViewController on each call and hands
 * it to the SWindowManager singleton, so a second page replaces the first in the same overlay
 * window. The UI entry points assert that they run on the main thread.
 */
#include "sdk/SUtils.h"

#include "platform/core/Format.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "sdk/SDKLog.h"
#include "sdk/SDataCenter.h"
#include "sdk/SWebViewController.h"
#include "sdk/SWindowManager.h"

ui::ImageRef SUtils::imageFromBundle(const std::string& name) {
  auto main = ns::Bundle::mainBundle();
  // Each step yields null when the one before it did, so a missing main bundle, resources bundle
  // or file all end as a null image.
  auto resourcesPath = main ? main->pathForResource("SResources", "bundle") : std::nullopt;
  auto resources = resourcesPath ? ns::Bundle::bundleWithPath(*resourcesPath) : nullptr;
  if (!resources) return nullptr;
  auto path = resources->pathForResource(name, "png");
  return path ? ui::Image::imageWithContentsOfFile(*path) : nullptr;
}

// The shorter overloads forward with no configuration and no delegate.
void SUtils::openWebView(const std::string& url) { openWebView(url, std::nullopt, nullptr); }

void SUtils::openWebView(const std::string& url, const std::optional<ns::Dictionary>& config) {
  openWebView(url, config, nullptr);
}

void SUtils::openWebView(const std::string& url, const std::optional<ns::Dictionary>& config,
                         const std::shared_ptr<SWebViewControllerDelegate>& delegate) {
  UI_ASSERT_MAIN();
  // Addresses come from servers: only web pages are shown, never files or other schemes.
  if (!serverWebAddress(url, "+[SUtils openWebView:config:delegate:]")) return;
  auto controller = std::make_shared<SWebViewController>();
  controller->setUrl(url);
  if (config) {
    // A missing key gives a null image, and viewDidLoad then falls back to the bundled
    // "btn_close".
    controller->setCloseButtonNormalImage((*config)["closeButtonNormalImage"].as<ui::Image>());
    const std::string* frame = (*config)["webViewFrameString"].string();
    // Without the text the frame stays null, which viewDidLoad replaces with a frame fitted to the
    // view.
    controller->setWebViewFrame(frame ? cg::rectFromString(*frame) : cg::Rect::null());
  }
  // The controller keeps the delegate weakly, so the caller must hold it for as long as it wants
  // to hear from the page.
  controller->setDelegate(delegate);
  SWindowManager::getInstance()->setRootController(controller);
}

ns::URLRef SUtils::serverWebAddress(const std::optional<std::string>& address, const std::string& where) {
  // An absent or empty address is turned down without a log line.
  if (!address || address->empty()) return nullptr;
  auto url = ns::URL::URLWithString(*address);
  if (url && SDataCenter::isWebAddress(*address)) return url;
  std::string scheme = url ? url->scheme().value_or("") : "";
  SDKLog(ns::format("%@ not a web address (scheme \"%@\"), not opened", where, scheme));
  return nullptr;
}

bool SUtils::openInBrowser(const std::optional<std::string>& address, const std::string& where) {
  UI_ASSERT_MAIN();
  auto url = serverWebAddress(address, where);
  auto application = ui::Application::sharedApplication();
  // False when the address is refused, when there is no application, or when openURL reports
  // failure.
  return url && application && application->openURL(url);
}

bool SUtils::isNilOrEmptyString(const std::optional<std::string>& string) { return !string || string->empty(); }

void SUtils::showAlert(const std::string& title, const std::string& message) {
  UI_ASSERT_MAIN();
  ui::AlertView::create(title, message, nullptr, std::string("确定"), {})->show();
}
