// The game-service SDK does its work in plugins: the platform plugin (tag 0) and the share
// plugin (tag 1). SPlugin is their base: a tag, the application callbacks that the host fans
// out to every plugin (each does nothing here), and the operations a module may call by name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/Class.h"

namespace ui {
class Application;
class Window;
}  // namespace ui

class SPlugin;
using SPluginRef = std::shared_ptr<SPlugin>;
using SApplicationRef = std::shared_ptr<ui::Application>;

class SPlugin : public objc::Object {
 public:
  OBJC_CLASS(SPlugin)

  using FetchCompletionHandler = std::function<void(unsigned long result)>;
  // An operation called by name with at most one object argument; its result may be nil.
  using NamedOperation = std::function<ns::Value(const ns::Value& argument)>;

  // initWithTag:
  explicit SPlugin(std::int64_t tag = 0);

  std::int64_t tag() const { return tag_; }

  // Called once when the SDK is initialised.
  virtual void initialize() {}

  virtual void applicationDidFinishLaunchingWithOptions(const SApplicationRef& application,
                                                        const ns::Dictionary& launchOptions) {}
  virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const SApplicationRef& application,
                                                                           const ns::Bytes& deviceToken) {}
  virtual void applicationDidReceiveRemoteNotification(const SApplicationRef& application,
                                                       const ns::Dictionary& userInfo) {}
  virtual void applicationDidReceiveRemoteNotificationFetchCompletionHandler(const SApplicationRef& application,
                                                                             const ns::Dictionary& userInfo,
                                                                             const FetchCompletionHandler& handler) {}
  virtual void applicationDidReceiveLocalNotification(const SApplicationRef& application,
                                                      const objc::ObjectRef& notification) {}
  virtual void applicationWillResignActive(const SApplicationRef& application) {}
  virtual void applicationDidEnterBackground(const SApplicationRef& application) {}
  virtual void applicationWillEnterForeground(const SApplicationRef& application) {}
  virtual void applicationDidBecomeActive(const SApplicationRef& application) {}
  virtual void applicationWillTerminate(const SApplicationRef& application) {}
  virtual void applicationOpenURLSourceApplicationAnnotation(const SApplicationRef& application,
                                                             const ns::URLRef& url,
                                                             const std::optional<std::string>& sourceApplication,
                                                             const ns::Value& annotation) {}
  virtual void applicationOpenURLOptions(const SApplicationRef& application, const ns::URLRef& url,
                                         const ns::Dictionary& options) {}

  // Whether the plugin has an operation of that selector name ("doLogin", "doPay:").
  bool respondsToSelector(std::string_view selector) const;
  // Calls it with the argument (nil when none); nil when it has none or gives nothing back.
  ns::Value performSelector(std::string_view selector, const ns::Value& argument = ns::Value());

 protected:
  // Makes an operation callable by name; a subclass's entry replaces the base's.
  void exportOperation(const std::string& selector, NamedOperation operation);

 private:
  std::int64_t tag_;
  std::map<std::string, NamedOperation, std::less<>> operations_;
};
