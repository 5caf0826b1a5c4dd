// Shared pieces of the HUD tests: one app on one emulated device per test (manual clock, the
// test thread as main) with the HUD pictures in its bundle and a shown key window, a recorder
// of the status HUD's notifications, and pixel reading from snapshots.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/EmulatedApps.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/platform/AppHarness.h"
#include "support/platform/BuildPaths.h"

class HudTest : public ::testing::Test {
 protected:
  // The device a test runs on; tests of older systems change the profile.
  virtual testing::AppHarness::Options harnessOptions() { return {}; }

  void SetUp() override {
    harness = std::make_unique<testing::AppHarness>(harnessOptions());
    ui::Application::resetForTesting();
    ui::EmulatedApps::shared().reset();
    ui::View::clearRecordedAnimations();
    installHudPictures();
  }
  void TearDown() override {
    // The keyboard goes down for good before the app is dropped (a keyboard still animating
    // away would outlive this test's clock).
    if (window) window->endEditing(true);
    advance(0.5);
    window.reset();
    settle();
    ui::Application::resetForTesting();
    harness.reset();
  }

  // Runs what is ready, including work that becomes ready on the way (a dispatch after 0).
  void settle() {
    for (int i = 0; i < 4; ++i) harness->pump();
  }
  // Lets queued work start first, so that what it schedules counts from now.
  void advance(double seconds) {
    settle();
    harness->advance(seconds);
    settle();
  }

  // Copies the shipped "SResources.bundle" pictures into this app's bundle.
  void installHudPictures() {
    namespace fs = std::filesystem;
    for (auto& entry : fs::directory_iterator(fs::path(HUD_RESOURCES_DIR) / "SResources.bundle")) {
      std::ifstream in(entry.path(), std::ios::binary);
      ns::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      harness->addBundleFile("SResources.bundle/" + entry.path().filename().string(), bytes);
    }
  }

  // A full-screen window made key and visible, with a plain root controller whose view it returns.
  std::shared_ptr<ui::View> showWindow() {
    window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    rootController = std::make_shared<ui::ViewController>();
    window->setRootViewController(rootController);
    window->makeKeyAndVisible();
    settle();
    return rootController->view();
  }

  std::unique_ptr<testing::AppHarness> harness;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> rootController;
};

// What a notification carried.
struct PostedNotification {
  std::string name;
  bool hasObject = false;
  std::optional<std::string> status;  // the status user info, when present
  bool operator==(const PostedNotification&) const = default;
};

// Records the notifications of the given names while it lives.
class NotificationRecorder {
 public:
  explicit NotificationRecorder(std::vector<std::string> names) {
    for (auto& name : names)
      tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserverForName(
          name, nullptr, nullptr, [this](const ns::Notification& n) {
            PostedNotification p{n.name, n.object != nullptr, std::nullopt};
            ns::Value status = n.userInfo.objectForKey("SPWProgressHUDStatusUserInfoKey");
            if (status.isString()) p.status = status.str();
            if (n.userInfo.count() > 0 && !status.isString()) p.status = "<other user info>";
            posted.push_back(p);
          }));
  }
  ~NotificationRecorder() {
    for (auto& t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t.get());
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& p : posted) out.push_back(p.name);
    return out;
  }
  std::vector<PostedNotification> posted;

 private:
  std::vector<std::shared_ptr<objc::Object>> tokens_;
};

// The pixels of a snapshot, read as straight (not premultiplied) RGBA in 0-255.
struct Pixels {
  explicit Pixels(const ui::ImageRef& image) {
    if (!image || !image->CGImage()) return;
    width = image->CGImage()->width();
    height = image->CGImage()->height();
    scale = image->scale();
    bytes = image->CGImage()->copyPixels(cg::kBitmapPremultipliedFirstHost);
  }
  struct RGBA {
    int r = 0, g = 0, b = 0, a = 0;
  };
  // The pixel under a point given in points.
  RGBA at(double x, double y) const {
    std::size_t px = static_cast<std::size_t>(std::floor(x * scale)), py = static_cast<std::size_t>(std::floor(y * scale));
    if (px >= width || py >= height) return {};
    std::size_t i = (py * width + px) * 4;
    int a = bytes[i + 3];
    auto unpremultiply = [a](int c) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); };
    return {unpremultiply(bytes[i + 2]), unpremultiply(bytes[i + 1]), unpremultiply(bytes[i]), a};
  }
  // Mean brightness (0-255) of the pixels under a point, weighted by their alpha over black.
  double lumaOverBlack(double x, double y) const {
    RGBA p = at(x, y);
    return (p.r + p.g + p.b) / 3.0 * p.a / 255.0;
  }
  std::size_t width = 0, height = 0;
  double scale = 1;
  ns::Bytes bytes;
};
