// Shared fixture of the game-service SDK tests: one emulated app per test (bundle, container,
// device, manual clock), the SDK's process-wide objects forgotten before and after, the HUD
// double cleared, and small plugins registered under their own class names.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/JSONSerialization.h"
#include "platform/ui/Application.h"
#include "platform/ui/EmulatedApps.h"
#include "platform/ui/Screen.h"
#include "sdk/QNSDK.h"
#include "sdk/SDataCenter.h"
#include "sdk/SPluginManager.h"
#include "sdk/SPluginPlatform.h"
#include "sdk/SPluginShare.h"
#include "sdk/SWindowManager.h"
#include "support/platform/AppHarness.h"
#include "support/platform/BuildPaths.h"
#include "ui/hud/SPWProgressHUD.h"

namespace sdktest {

// A platform plugin that answers like the user-center binding and records what reaches it.
class TestPlatformPlugin : public SPluginPlatform {
 public:
  OBJC_CLASS(TestPlatformPlugin)
  TestPlatformPlugin();

  std::optional<std::string> getPlatformKey() override { return platformKey; }
  std::optional<std::string> getPlatformSDKVersion() override { return sdkVersion; }
  std::optional<ns::Dictionary> getPlatformSDKParams() override { return SDataCenter::getInstance()->getPlatformSDKParams(); }
  std::optional<ns::Dictionary> getCustomRequestParams() override { return customParams; }
  std::optional<ns::Dictionary> getUser() override { return user; }
  bool hasPlatformUserCenter() override { return true; }
  std::optional<unsigned long> applicationSupportedInterfaceOrientationsForWindow(
      const SApplicationRef&, const std::shared_ptr<ui::Window>&) override {
    return 30;
  }
  void initialize() override;
  void doLogin() override;
  void doPay(const std::optional<ns::Dictionary>& params) override;
  void onRoleLevelUpgrade(std::uint64_t level) override;
  void applicationOpenURLOptions(const SApplicationRef&, const ns::URLRef& url, const ns::Dictionary&) override;

  std::optional<std::string> platformKey = std::string("dadodev");
  std::optional<std::string> sdkVersion = std::string("2.2");
  std::optional<ns::Dictionary> customParams;
  std::optional<ns::Dictionary> user;
  std::vector<std::string> calls;
  // Every plugin's open-URL calls, in order, across plugins.
  static std::vector<std::string>& openURLLog();
};

class TestSharePlugin : public SPluginShare {
 public:
  OBJC_CLASS(TestSharePlugin)
  void initialize() override { calls.push_back("initialize"); }
  void applicationOpenURLOptions(const SApplicationRef&, const ns::URLRef& url, const ns::Dictionary&) override;
  std::vector<std::string> calls;
};

// What the status HUD shows at the moment.
struct HudState {
  bool visible = false;
  std::string text;
  std::string kind;  // "spinner", "info", "success", "error", or "" when hidden
  bool operator==(const HudState&) const = default;
};

class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QNSDK::resetForTesting();
    TestPlatformPlugin::openURLLog().clear();
    app = std::make_unique<testing::AppHarness>(options());
    ui::Application::resetForTesting();
    ui::EmulatedApps::shared().reset();
    installHudPictures();
    // The game's window, as the host shows it before the SDK starts.
    gameController = std::make_shared<ui::ViewController>();
    gameWindow = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    gameWindow->setRootViewController(gameController);
    gameWindow->makeKeyAndVisible();
    settle();
  }
  void TearDown() override {
    QNSDK::resetForTesting();
    SWindowManager::resetForTesting();
    dismissHud();
    gameWindow.reset();
    settle();
    ui::Application::resetForTesting();
    app.reset();
  }
  virtual testing::AppHarness::Options options() { return testing::AppHarness::Options(); }

  // Runs what is ready, including work that becomes ready on the way.
  void settle() {
    for (int i = 0; i < 4; ++i) app->pump();
  }
  // Takes the HUD away and lets its fade-out finish.
  void dismissHud() {
    SPWProgressHUD::dismiss();
    settle();
    app->advance(2);
    settle();
  }
  static HudState hud() {
    HudState state;
    if (!SPWProgressHUD::isVisible()) return state;
    auto view = SPWProgressHUD::sharedView();
    state.visible = true;
    state.text = view->statusLabel()->text();
    auto shown = view->imageView()->isHidden() ? nullptr : view->imageView()->image();
    auto same = [&](const ui::ImageRef& picture) { return shown && picture && shown->CGImage() == picture->CGImage(); };
    state.kind = same(view->errorImage()) ? "error" : same(view->infoImage()) ? "info"
               : same(view->successImage()) ? "success" : shown ? "picture" : "spinner";
    return state;
  }
  // The shipped HUD pictures, copied into this app's "SResources.bundle".
  void installHudPictures() {
    namespace fs = std::filesystem;
    for (auto& entry : fs::directory_iterator(fs::path(HUD_RESOURCES_DIR) / "SResources.bundle")) {
      std::ifstream in(entry.path(), std::ios::binary);
      ns::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      app->addBundleFile("SResources.bundle/" + entry.path().filename().string(), bytes);
    }
  }
  // Writes "SResources.bundle/<name>" into the app bundle.
  void addResource(const std::string& name, const std::string& contents) {
    app->addBundleFile("SResources.bundle/" + name, contents);
  }
  void addParams(const ns::Value& params, const std::string& name = "sdkParams.json") {
    addResource(name, ns::jsonString(params));
  }
  // Loads the test plugins into the registry, platform first.
  std::shared_ptr<TestPlatformPlugin> loadTestPlugins() {
    SPluginManager::getInstance()->loadPlugins({"TestPlatformPlugin", "TestSharePlugin"});
    return platformPlugin();
  }
  std::shared_ptr<TestPlatformPlugin> platformPlugin() {
    return std::dynamic_pointer_cast<TestPlatformPlugin>(SPluginManager::getInstance()->getPlugin(0));
  }

  std::unique_ptr<testing::AppHarness> app;
  std::shared_ptr<ui::ViewController> gameController;
  ui::WindowRef gameWindow;
};

}  // namespace sdktest
