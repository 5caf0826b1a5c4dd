/*
 * Keeps one shared registry behind a lock-guarded lazy getter and fills it by creating instances
 * of named runtime classes. It holds at most one plugin per tag. initialize and every application
 * callback walk a copy of the list in insertion order, so the listed class order decides which
 * plugin hears an event first.
 */
#include "sdk/SPluginManager.h"

#include <mutex>

#include "platform/core/NoDestructor.h"
#include "platform/runtime/Class.h"
#include "sdk/SDKMainThread.h"

namespace {
// Guards both lazy creation and the test reset, so two first callers on different threads cannot
// each build a registry.
std::mutex gPluginManagerInstanceMutex;
// Never destroyed, so a caller late in program exit still finds a valid pointer.
core::NoDestructor<SPluginManagerRef> gPluginManagerInstance;
}  // namespace

SPluginManagerRef SPluginManager::getInstance() {
  std::lock_guard lock(gPluginManagerInstanceMutex);
  if (!*gPluginManagerInstance) *gPluginManagerInstance = std::make_shared<SPluginManager>();
  return *gPluginManagerInstance;
}

// Swaps in a fresh, empty registry; anyone still holding the old pointer keeps the old registry
// and its plugins.
void SPluginManager::resetForTesting() {
  std::lock_guard lock(gPluginManagerInstanceMutex);
  *gPluginManagerInstance = std::make_shared<SPluginManager>();
}

const std::vector<std::string>& SPluginManager::pluginClassNames() {
  // Built once on first call and never destroyed. Because addPlugin checks tags, an earlier name
  // here wins when two classes share a tag.
  static const core::NoDestructor<std::vector<std::string>> kNames(std::vector<std::string>{"SPlatformWrapper", "SShareWrapper"});
  return *kNames;
}

void SPluginManager::loadAllPlugins() { loadPlugins(pluginClassNames()); }

void SPluginManager::loadPlugins(const std::vector<std::string>& classNames) {
  for (const auto& name : classNames) {
    auto cls = objc::getClass(name);
    if (!cls) continue;
    // createInstance yields a base object; the cast turns anything that is not an SPlugin into
    // null, which is then dropped.
    auto plugin = std::dynamic_pointer_cast<SPlugin>(cls->createInstance());
    if (plugin) addPlugin(plugin);
  }
}

// Drops only the registry's references: a plugin held elsewhere lives on, and a later load creates
// fresh instances.
void SPluginManager::unLoadAllPlugins() { plugins_.clear(); }

void SPluginManager::addPlugin(const SPluginRef& plugin) {
  if (!plugin) return;
  // The first plugin registered under a tag stays. Adding a second tag-0 plugin keeps the earlier
  // object and drops the new one without notice.
  for (const auto& p : plugins_)
    if (p->tag() == plugin->tag()) return;
  plugins_.push_back(plugin);
}

SPluginRef SPluginManager::getPlugin(std::int64_t tag) const {
  for (const auto& p : plugins_)
    if (p->tag() == tag) return p;
  return nullptr;
}

void SPluginManager::initialize() {
  SDK_ASSERT_MAIN();
  // A plugin removed by an earlier one during this walk is still initialised, since the copy holds
  // it; one added is not reached until the next walk.
  for (const auto& p : snapshot()) p->initialize();
}

void SPluginManager::applicationDidFinishLaunchingWithOptions(const SApplicationRef& application,
                                                              const ns::Dictionary& launchOptions) {
  for (const auto& p : snapshot()) p->applicationDidFinishLaunchingWithOptions(application, launchOptions);
}

void SPluginManager::applicationDidRegisterForRemoteNotificationsWithDeviceToken(const SApplicationRef& application,
                                                                                 const ns::Bytes& deviceToken) {
  for (const auto& p : snapshot()) p->applicationDidRegisterForRemoteNotificationsWithDeviceToken(application, deviceToken);
}

void SPluginManager::applicationDidReceiveRemoteNotification(const SApplicationRef& application,
                                                             const ns::Dictionary& userInfo) {
  for (const auto& p : snapshot()) p->applicationDidReceiveRemoteNotification(application, userInfo);
}

void SPluginManager::applicationDidReceiveRemoteNotificationFetchCompletionHandler(
    const SApplicationRef& application, const ns::Dictionary& userInfo, const SPlugin::FetchCompletionHandler& handler) {
  // Every plugin receives the same completion handler; nothing here tracks which of them calls it.
  for (const auto& p : snapshot())
    p->applicationDidReceiveRemoteNotificationFetchCompletionHandler(application, userInfo, handler);
}

void SPluginManager::applicationDidReceiveLocalNotification(const SApplicationRef& application,
                                                            const objc::ObjectRef& notification) {
  for (const auto& p : snapshot()) p->applicationDidReceiveLocalNotification(application, notification);
}

void SPluginManager::applicationWillResignActive(const SApplicationRef& application) {
  for (const auto& p : snapshot()) p->applicationWillResignActive(application);
}

void SPluginManager::applicationDidEnterBackground(const SApplicationRef& application) {
  for (const auto& p : snapshot()) p->applicationDidEnterBackground(application);
}

void SPluginManager::applicationWillEnterForeground(const SApplicationRef& application) {
  for (const auto& p : snapshot()) p->applicationWillEnterForeground(application);
}

void SPluginManager::applicationDidBecomeActive(const SApplicationRef& application) {
  for (const auto& p : snapshot()) p->applicationDidBecomeActive(application);
}

void SPluginManager::applicationWillTerminate(const SApplicationRef& application) {
  for (const auto& p : snapshot()) p->applicationWillTerminate(application);
}

void SPluginManager::applicationOpenURLSourceApplicationAnnotation(const SApplicationRef& application,
                                                                   const ns::URLRef& url,
                                                                   const std::optional<std::string>& sourceApplication,
                                                                   const ns::Value& annotation) {
  // The URL goes to every plugin. These callbacks return nothing, so there is no early stop when
  // one plugin handles it.
  for (const auto& p : snapshot())
    p->applicationOpenURLSourceApplicationAnnotation(application, url, sourceApplication, annotation);
}

void SPluginManager::applicationOpenURLOptions(const SApplicationRef& application, const ns::URLRef& url,
                                               const ns::Dictionary& options) {
  for (const auto& p : snapshot()) p->applicationOpenURLOptions(application, url, options);
}
