/*
 * Static forwarding layer between the host's application delegate and the SDK. The lifecycle,
 * remote- and local-notification and open-URL callbacks each go unchanged to the plugin manager
 * singleton. The manager is looked up again on each call, not cached. The orientation and
 * autorotation questions go instead to the plugin registered under tag 0, seen as the platform
 * interface.
 */
#include "sdk/SPluginWrapper.h"

#include "sdk/SPluginManager.h"
#include "sdk/SPluginPlatform.h"

namespace {
SPluginManagerRef manager() { return SPluginManager::getInstance(); }
// Casting a null pointer yields null, so a missing plugin 0 and a plugin 0 of some other class
// both come back as null.
SPluginPlatformRef platform() { return std::dynamic_pointer_cast<SPluginPlatform>(manager()->getPlugin(0)); }
}  // namespace

void SPluginWrapper::applicationDidFinishLaunchingWithOptions(const SApplicationRef& application,
                                                              const ns::Dictionary& launchOptions) {
  // The launch options pass through unfiltered; any reading of them is left to the manager.
  manager()->applicationDidFinishLaunchingWithOptions(application, launchOptions);
}

void SPluginWrapper::applicationDidRegisterForRemoteNotificationsWithDeviceToken(const SApplicationRef& application,
                                                                                 const ns::Bytes& deviceToken) {
  manager()->applicationDidRegisterForRemoteNotificationsWithDeviceToken(application, deviceToken);
}

void SPluginWrapper::applicationDidReceiveRemoteNotification(const SApplicationRef& application,
                                                             const ns::Dictionary& userInfo) {
  manager()->applicationDidReceiveRemoteNotification(application, userInfo);
}

void SPluginWrapper::applicationDidReceiveRemoteNotificationFetchCompletionHandler(
    const SApplicationRef& application, const ns::Dictionary& userInfo, const SPlugin::FetchCompletionHandler& handler) {
  manager()->applicationDidReceiveRemoteNotificationFetchCompletionHandler(application, userInfo, handler);
}

void SPluginWrapper::applicationDidReceiveLocalNotification(const SApplicationRef& application,
                                                            const objc::ObjectRef& notification) {
  manager()->applicationDidReceiveLocalNotification(application, notification);
}

void SPluginWrapper::applicationWillResignActive(const SApplicationRef& application) {
  manager()->applicationWillResignActive(application);
}

void SPluginWrapper::applicationDidEnterBackground(const SApplicationRef& application) {
  manager()->applicationDidEnterBackground(application);
}

void SPluginWrapper::applicationWillEnterForeground(const SApplicationRef& application) {
  manager()->applicationWillEnterForeground(application);
}

void SPluginWrapper::applicationDidBecomeActive(const SApplicationRef& application) {
  manager()->applicationDidBecomeActive(application);
}

void SPluginWrapper::applicationWillTerminate(const SApplicationRef& application) {
  manager()->applicationWillTerminate(application);
}

void SPluginWrapper::applicationOpenURLSourceApplicationAnnotation(const SApplicationRef& application,
                                                                   const ns::URLRef& url,
                                                                   const std::optional<std::string>& sourceApplication,
                                                                   const ns::Value& annotation) {
  // An absent source application is forwarded as absent rather than as an empty string.
  manager()->applicationOpenURLSourceApplicationAnnotation(application, url, sourceApplication, annotation);
}

void SPluginWrapper::applicationOpenURLOptions(const SApplicationRef& application, const ns::URLRef& url,
                                               const ns::Dictionary& options) {
  manager()->applicationOpenURLOptions(application, url, options);
}

std::optional<unsigned long> SPluginWrapper::applicationSupportedInterfaceOrientationsForWindow(
    const SApplicationRef& application, const std::shared_ptr<ui::Window>& window) {
  auto plugin = platform();
  // With no platform plugin the answer is absent, so the host keeps its own orientation default.
  if (!plugin) return std::nullopt;
  return plugin->applicationSupportedInterfaceOrientationsForWindow(application, window);
}

std::optional<bool> SPluginWrapper::shouldAutorotate() {
  auto plugin = platform();
  // Absent here for the same reason; only a platform plugin can give a definite yes or no.
  if (!plugin) return std::nullopt;
  return plugin->shouldAutorotate();
}
