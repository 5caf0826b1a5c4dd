// The plugin registry: creates the SDK's plugins from their fixed class names through the
// runtime's class registry, finds them by tag, initialises them, and fans every application
// callback out to all of them in registration order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/SPlugin.h"

class SPluginManager;
using SPluginManagerRef = std::shared_ptr<SPluginManager>;

class SPluginManager {
 public:
  static SPluginManagerRef getInstance();

  // The plugin classes, in loading order: "SPlatformWrapper", "SShareWrapper".
  static const std::vector<std::string>& pluginClassNames();

  // Creates and adds a plugin for each listed class that exists; missing classes are skipped.
  void loadAllPlugins();
  // The same for any list of class names (a class that is no SPlugin is skipped too).
  void loadPlugins(const std::vector<std::string>& classNames);
  void unLoadAllPlugins();
  // Ignored when a plugin with the same tag is registered.
  void addPlugin(const SPluginRef& plugin);
  // The first plugin with the tag, or null.
  SPluginRef getPlugin(std::int64_t tag) const;
  // initialize on every plugin, in registration order.
  void initialize();

  void applicationDidFinishLaunchingWithOptions(const SApplicationRef& application, const ns::Dictionary& launchOptions);
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const SApplicationRef& application,
                                                                   const ns::Bytes& deviceToken);
  void applicationDidReceiveRemoteNotification(const SApplicationRef& application, const ns::Dictionary& userInfo);
  void applicationDidReceiveRemoteNotificationFetchCompletionHandler(const SApplicationRef& application,
                                                                     const ns::Dictionary& userInfo,
                                                                     const SPlugin::FetchCompletionHandler& handler);
  void applicationDidReceiveLocalNotification(const SApplicationRef& application, const objc::ObjectRef& notification);
  void applicationWillResignActive(const SApplicationRef& application);
  void applicationDidEnterBackground(const SApplicationRef& application);
  void applicationWillEnterForeground(const SApplicationRef& application);
  void applicationDidBecomeActive(const SApplicationRef& application);
  void applicationWillTerminate(const SApplicationRef& application);
  void applicationOpenURLSourceApplicationAnnotation(const SApplicationRef& application, const ns::URLRef& url,
                                                     const std::optional<std::string>& sourceApplication,
                                                     const ns::Value& annotation);
  void applicationOpenURLOptions(const SApplicationRef& application, const ns::URLRef& url,
                                 const ns::Dictionary& options);

  const std::vector<SPluginRef>& plugins() const { return plugins_; }

  static void resetForTesting();

 private:
  // A snapshot, so a plugin that changes the registry from a callback does not upset the walk.
  std::vector<SPluginRef> snapshot() const { return plugins_; }
  std::vector<SPluginRef> plugins_;
};
