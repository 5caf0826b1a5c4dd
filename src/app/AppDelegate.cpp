/*
 * Keeps a process-wide Configuration behind a mutex; configure sets it before launch and launch
 * reads it by value. Launch builds the key window around a ViewController for the configured page,
 * applies the optional server overrides and installs the user-centre facade. It then starts QNSDK
 * with the game parameters and tells the plugins; every later lifecycle and URL callback goes
 * straight to SPluginWrapper.
 */
#include "app/AppDelegate.h"

#include <mutex>

#include "app/ZenqSDKUserCenter.h"
#include "platform/ui/Screen.h"
#include "sdk/QNSDK.h"
#include "sdk/SDataCenter.h"
#include "sdk/SPluginWrapper.h"
#include "usercenter/account/session/ShareVale.h"
#include "platform/core/NoDestructor.h"

OBJC_REGISTER(AppDelegate, ui::Responder) {}

namespace {

std::mutex gMutex;
// NoDestructor keeps the configuration from being destroyed at exit, so late reads still find it.
core::NoDestructor<AppDelegate::Configuration> gConfiguration;

}  // namespace

void AppDelegate::configure(Configuration configuration) {
  std::lock_guard lock(gMutex);
  *gConfiguration = std::move(configuration);
}

AppDelegate::Configuration AppDelegate::configuration() {
  std::lock_guard lock(gMutex);
  // A copy is returned so the caller holds no lock while using it.
  return *gConfiguration;
}

ns::Dictionary AppDelegate::gameParameters() {
  return ns::Dictionary{{"name", "Quorlen（Vastrel）"}, {"shortName", "qlnvstrb"}, {"direction", "1"}};
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(const ui::ApplicationRef& app,
                                                           const ns::Dictionary& options) {
  // The configuration is read once, so a configure call after launch does not reach this window or
  // the SDK.
  auto config = configuration();
  window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
  viewController_ = std::make_shared<ViewController>(config.pageAddress);
  window_->setRootViewController(viewController_);
  // The screen's view loads here: the page starts loading and the SDK callback exists before
  // the SDK reports its init.
  window_->makeKeyAndVisible();

  // Both overrides are applied before initWithParams, so they are in place when the SDK starts.
  if (config.gameServiceBase) SDataCenter::getInstance()->setApiURLOverride(config.gameServiceBase);
  ShareVale::setUserCenterServerOverride(config.userCenterBase);
  // The platform binding reaches the user centre through its facade.
  SUserCenterFacade::setCurrent(std::make_shared<ZenqSDKUserCenter>());
  auto sdk = QNSDK::getInstance();
  sdk->setDebug(false);
  sdk->initWithParams(gameParameters());
  SPluginWrapper::applicationDidFinishLaunchingWithOptions(app, options);
  return true;
}

void AppDelegate::applicationWillResignActive(const ui::ApplicationRef& app) {
  SPluginWrapper::applicationWillResignActive(app);
}
void AppDelegate::applicationDidEnterBackground(const ui::ApplicationRef& app) {
  SPluginWrapper::applicationDidEnterBackground(app);
}
void AppDelegate::applicationWillEnterForeground(const ui::ApplicationRef& app) {
  SPluginWrapper::applicationWillEnterForeground(app);
}
void AppDelegate::applicationDidBecomeActive(const ui::ApplicationRef& app) {
  SPluginWrapper::applicationDidBecomeActive(app);
}
void AppDelegate::applicationWillTerminate(const ui::ApplicationRef& app) {
  SPluginWrapper::applicationWillTerminate(app);
}

std::optional<bool> AppDelegate::applicationHandleOpenURL(const ui::ApplicationRef& app, const ns::URLRef& url) {
  SPluginWrapper::applicationOpenURLSourceApplicationAnnotation(app, url, std::nullopt, ns::Value());
  // This always answers true, whatever the plugins did with the URL; they get no source
  // application and an empty annotation.
  return true;
}

std::optional<bool> AppDelegate::applicationOpenURLSourceApplicationAnnotation(
    const ui::ApplicationRef& app, const ns::URLRef& url, const std::optional<std::string>& sourceApplication,
    const ns::Value& annotation) {
  SPluginWrapper::applicationOpenURLSourceApplicationAnnotation(app, url, sourceApplication, annotation);
  return true;
}

std::optional<bool> AppDelegate::applicationOpenURLOptions(const ui::ApplicationRef& app, const ns::URLRef& url,
                                                           const ns::Dictionary& options) {
  SPluginWrapper::applicationOpenURLOptions(app, url, options);
  // Like the other URL callbacks, this reports the URL as handled regardless of the plugins.
  return true;
}

std::optional<ui::InterfaceOrientationMask> AppDelegate::applicationSupportedInterfaceOrientationsForWindow(
    const ui::ApplicationRef& app, const ui::WindowRef& window) {
  return SPluginWrapper::applicationSupportedInterfaceOrientationsForWindow(app, window).value_or(2);
}
