// The application delegate: shows the game screen, starts the game-service SDK with the game's
// parameters and hands every application callback on to the SDK's plugins.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/ViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

class AppDelegate : public ui::Responder, public ui::ApplicationDelegate {
 public:
  OBJC_CLASS(AppDelegate)

  // What the host was started with; read when the application launches.
  struct Configuration {
    std::string pageAddress;
    // The game-service API base for every marketing area; the built-in table when absent.
    std::optional<std::string> gameServiceBase;
    // The user-center server ("https://host[:port]"); the bundle's "ZQ.plist" when absent.
    std::optional<std::string> userCenterBase;
  };
  static void configure(Configuration configuration);
  static Configuration configuration();
  // The game parameters the SDK starts with.
  static ns::Dictionary gameParameters();

  bool applicationDidFinishLaunchingWithOptions(const ui::ApplicationRef& app, const ns::Dictionary& options) override;
  void applicationWillResignActive(const ui::ApplicationRef& app) override;
  void applicationDidEnterBackground(const ui::ApplicationRef& app) override;
  void applicationWillEnterForeground(const ui::ApplicationRef& app) override;
  void applicationDidBecomeActive(const ui::ApplicationRef& app) override;
  void applicationWillTerminate(const ui::ApplicationRef& app) override;
  std::optional<bool> applicationHandleOpenURL(const ui::ApplicationRef& app, const ns::URLRef& url) override;
  std::optional<bool> applicationOpenURLSourceApplicationAnnotation(const ui::ApplicationRef& app, const ns::URLRef& url,
                                                                    const std::optional<std::string>& sourceApplication,
                                                                    const ns::Value& annotation) override;
  std::optional<bool> applicationOpenURLOptions(const ui::ApplicationRef& app, const ns::URLRef& url,
                                                const ns::Dictionary& options) override;
  // The plugins' answer, or portrait only when they give none.
  std::optional<ui::InterfaceOrientationMask> applicationSupportedInterfaceOrientationsForWindow(
      const ui::ApplicationRef& app, const ui::WindowRef& window) override;
  ui::WindowRef window() const override { return window_; }

  const std::shared_ptr<ViewController>& viewController() const { return viewController_; }

 private:
  ui::WindowRef window_;
  std::shared_ptr<ViewController> viewController_;
};
