// How long drawing the whole screen holds the main thread, on the screens the demo shows: the
// game's full-screen web view alone, with the user centre's login window over it, and with an
// alert on top; and what writing the picture as PNG adds. One frame at 60 Hz is 16.7 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "platform/graphics/UIImage.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "support/platform/AppHarness.h"
#include "usercenter/account/screens/ZQAlterLoginVC.h"

namespace {

// The values are ordered so that each scene holds every layer of the ones below it: the
// constructor tests scene >= kLoginWindow and scene >= kAlert, so kAlert builds the page, the
// login window and the alert.
enum Scene { kGamePage = 0, kLoginWindow = 1, kAlert = 2 };

struct DemoScreen {
  std::unique_ptr<testing::AppHarness> app;
  std::shared_ptr<ui::Window> game;
  ui::AlertViewRef alert;

  // Built once, outside the timed loop; each layer is settled by pumping or advancing the harness
  // before the next goes on top, so a snapshot draws views that have finished loading and showing.
  explicit DemoScreen(int scene) {
    app = std::make_unique<testing::AppHarness>();
    ui::Application::resetForTesting();
    namespace fs = std::filesystem;
    // With overwrite_existing the copy succeeds even when the target already holds a ZQSDK.bundle.
    fs::copy(GAMEHOST_ZQSDK_BUNDLE, fs::path(app->bundleDirectory()) / "ZQSDK.bundle",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    game = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    auto controller = std::make_shared<ui::ViewController>();
    game->setRootViewController(controller);
    auto page = std::make_shared<ui::WebView>(game->bounds());
    page->loadHTMLString("<html><body><p>game</p></body></html>", nullptr);
    controller->view()->addSubview(page);
    game->makeKeyAndVisible();
    app->pumpUntil([&] { return !page->isLoading(); });
    if (scene >= kLoginWindow) {
      ZQAlterLoginVC::loadAlterLoginVCResultSuccess([](auto&&...) {}, [](auto&&...) {});
      app->advance(1);
    }
    if (scene >= kAlert) {
      alert = ui::AlertView::create("提示", "登录成功", nullptr, std::string("确定"), {});
      alert->show();
      app->pump();
    }
  }
  // Takes the layers down in the reverse order of the constructor and then resets the application,
  // so the next benchmark's DemoScreen starts from a reset application.
  ~DemoScreen() {
    if (alert) alert->dismissWithClickedButtonIndex(0, false);
    if (auto open = ZQAlterLoginVC::openLoginVC()) {
      if (auto window = open->keyWindow()) window->setHidden(true);
      open->setKeyWindow(nullptr);
    }
    app->advance(1);
    game.reset();
    ui::Application::resetForTesting();
  }
};

void BM_DrawScreen(benchmark::State& state) {
  DemoScreen screen(static_cast<int>(state.range(0)));
  auto main = ui::Screen::mainScreen();
  for (auto _ : state) benchmark::DoNotOptimize(main->snapshotImage());
  // Taken after the loop while the scene is still up, the window count tells the three arguments
  // apart in the output.
  state.counters["windows"] = static_cast<double>(ui::Application::sharedApplication()->windows().size());
}
BENCHMARK(BM_DrawScreen)->Arg(kGamePage)->Arg(kLoginWindow)->Arg(kAlert)->Unit(benchmark::kMillisecond);

void BM_DrawScreenAndEncodePNG(benchmark::State& state) {
  DemoScreen screen(kLoginWindow);
  auto main = ui::Screen::mainScreen();
  for (auto _ : state) benchmark::DoNotOptimize(ui::imagePNGRepresentation(main->snapshotImage()));
}
BENCHMARK(BM_DrawScreenAndEncodePNG)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
