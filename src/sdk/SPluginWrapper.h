// The class operations through which the host hands every application-delegate callback to the
// SDK's plugins, and asks the platform plugin about interface orientations and autorotation.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sdk/SPlugin.h"

class SPluginWrapper {
 public:
  static void applicationDidFinishLaunchingWithOptions(const SApplicationRef& application,
                                                       const ns::Dictionary& launchOptions);
  static void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const SApplicationRef& application,
                                                                          const ns::Bytes& deviceToken);
  static void applicationDidReceiveRemoteNotification(const SApplicationRef& application,
                                                      const ns::Dictionary& userInfo);
  static void applicationDidReceiveRemoteNotificationFetchCompletionHandler(
      const SApplicationRef& application, const ns::Dictionary& userInfo, const SPlugin::FetchCompletionHandler& handler);
  static void applicationDidReceiveLocalNotification(const SApplicationRef& application,
                                                     const objc::ObjectRef& notification);
  static void applicationWillResignActive(const SApplicationRef& application);
  static void applicationDidEnterBackground(const SApplicationRef& application);
  static void applicationWillEnterForeground(const SApplicationRef& application);
  static void applicationDidBecomeActive(const SApplicationRef& application);
  static void applicationWillTerminate(const SApplicationRef& application);
  static void applicationOpenURLSourceApplicationAnnotation(const SApplicationRef& application, const ns::URLRef& url,
                                                            const std::optional<std::string>& sourceApplication,
                                                            const ns::Value& annotation);
  static void applicationOpenURLOptions(const SApplicationRef& application, const ns::URLRef& url,
                                        const ns::Dictionary& options);

  // The platform plugin's orientation mask for the window; absent without a platform plugin.
  static std::optional<unsigned long> applicationSupportedInterfaceOrientationsForWindow(
      const SApplicationRef& application, const std::shared_ptr<ui::Window>& window);
  // The platform plugin's answer; absent without one (the host reads absent as YES).
  static std::optional<bool> shouldAutorotate();
};
