// The player script: how scripts are read, and each step kind driving a real screen through
// touches and key presses on the manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/GameHostPlayer.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/graphics/UIImage.h"
#include "platform/system/DeviceProfile.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/platform/AppHarness.h"

namespace {

// A small floating window that follows a dragging finger, as a floating control does.
class PlayerBadge : public ui::Window {
 public:
  // Gives the badge a class name of its own, which the drag test's {"class": "PlayerBadge"} views
  // match and which the player's log lines show.
  OBJC_CLASS(PlayerBadge)
  using ui::Window::Window;
};

}  // namespace

// Registers PlayerBadge with UIWindow as the class it derives from; it adds nothing of its own.
OBJC_REGISTER(PlayerBadge, UIWindow) {}

namespace {

// Every script here is written as JSON text and parsed with this, so stepsFromValue receives the
// value tree, not the text.
ns::Value parse(const std::string& json) { return ns::JSONSerialization::JSONObjectWithData(std::string_view(json)); }

// A small login screen: two fields, a login button that shows a greeting and then an alert,
// two buttons of the same title, and a button hidden under a cover.
class PlayerTest : public ::testing::Test {
 protected:
  // Each test starts from a fresh harness and a reset application, then builds the screen
  // described above in one full-screen window.
  void SetUp() override {
    app = std::make_unique<testing::AppHarness>();
    ui::Application::resetForTesting();
    // The window covers the whole screen, so its points are screen points; the drag test reads
    // touch locations in it for that reason.
    window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    controller = std::make_shared<ui::ViewController>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    auto root = controller->view();

    name = std::make_shared<ui::TextField>(cg::Rect(20, 60, 280, 40));
    // Scripts find the fields by these placeholders, and the log names a field by its placeholder
    // even after text has been typed into it.
    name->setPlaceholder("请输入账号");
    password = std::make_shared<ui::TextField>(cg::Rect(20, 110, 280, 40));
    password->setPlaceholder("请输入密码");
    // Secure entry is why the player logs "typed 7 characters" for this field rather than the text
    // typed.
    password->setSecureTextEntry(true);
    greeting = std::make_shared<ui::Label>(cg::Rect(20, 160, 280, 30));
    // The greeting is built from the name field at the moment of the tap, so it shows what the
    // type steps left there; the alert's cancel button is 取消 and its other button 确定.
    login = button("登录", cg::Rect(20, 200, 120, 40), [this] {
      greeting->setText("欢迎回来，" + name->text());
      alert = ui::AlertView::create("提示", "登录成功", nullptr, std::string("取消"), {"确定"});
      alert->show();
    });
    // Two buttons share the title 选择, at x 20 and 150; each records its own index, so {"index": 1}
    // picking the second leaves chosen as {1}.
    for (int i = 0; i < 2; ++i)
      button("选择", cg::Rect(20 + 130.0 * i, 260, 120, 40), [this, i] { chosen.push_back(i); });
    // This button lies under the cover added below: the cover spans y 300 to 380 and is added
    // later, so it is on top and no touch reaches the button, which is the "covered view" case.
    hidden = button("隐藏", cg::Rect(20, 320, 120, 40), [this] { chosen.push_back(99); });
    auto cover = std::make_shared<ui::View>(cg::Rect(0, 300, 320, 80));
    for (auto view : std::vector<ui::ViewRef>{name, password, greeting}) root->addSubview(view);
    root->addSubview(cover);
    app->pump();
  }
  // The player goes first so none of its polls runs against a screen being taken apart; a
  // still-shown alert is dismissed without animation, and the pump lets window and controller go
  // before the application is reset.
  void TearDown() override {
    player.reset();
    if (alert && alert->isVisible()) alert->dismissWithClickedButtonIndex(0, false);
    alert.reset();
    window.reset();
    controller.reset();
    app->pump();
    ui::Application::resetForTesting();
    app.reset();
  }
  // Makes a titled button on the root view whose action runs on touch-up inside, as when a finger
  // lifts over it.
  std::shared_ptr<ui::Button> button(const std::string& title, cg::Rect frame, std::function<void()> action) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setTitle(title, ui::ControlStateNormal);
    b->addHandler([action](const ui::ControlRef&, const ui::EventRef&) { action(); }, ui::ControlEventTouchUpInside);
    controller->view()->addSubview(b);
    return b;
  }
  // Plays the script on the manual clock, a tenth of a second at a time, for at most `limit`
  // seconds of app time; the outcome, or nullopt when it did not end.
  std::optional<bool> play(const std::string& script, double limit = 60, const std::string& snapshots = "") {
    ns::ErrorRef error;
    // A refused script fails the test here with its reason, then play returns nullopt just as for
    // a script that did not end.
    auto steps = GameHostPlayer::stepsFromValue(parse(script), &error);
    EXPECT_TRUE(steps) << (error ? error->localizedDescription() : "");
    if (!steps) return std::nullopt;
    std::optional<bool> outcome;
    // The player is kept in the fixture so it stays alive while the clock runs and tests can ask
    // it afterwards for completedSteps or isRunning.
    player = std::make_shared<GameHostPlayer>(std::move(*steps));
    if (!snapshots.empty()) player->setSnapshotFolder(snapshots);
    // App time at the start, so tests can check how long a script took, as the avatar and image
    // tests do.
    started = core::Clock::current().now();
    player->start([&outcome](bool ok) { outcome = ok; });
    // App time moves only in this loop, kPollInterval at a time, and it stops as soon as the
    // completion sets outcome; with the default limit that is up to 60 s of app time.
    for (double t = 0; !outcome && t < limit; t += GameHostPlayer::kPollInterval) app->advance(GameHostPlayer::kPollInterval);
    return outcome;
  }
  std::vector<std::string> playerLines(const ns::LogCapture& log) {
    // Keeps only the player's own lines, those starting with "player: "; rfind at position 0 is a
    // prefix test.
    std::vector<std::string> out;
    for (auto& line : log.lines())
      if (line.rfind("player: ", 0) == 0) out.push_back(line);
    return out;
  }

  std::unique_ptr<testing::AppHarness> app;
  ui::WindowRef window;
  std::shared_ptr<ui::ViewController> controller;
  std::shared_ptr<ui::TextField> name, password;
  std::shared_ptr<ui::Label> greeting;
  std::shared_ptr<ui::Button> login, hidden;
  // Set by the login action; kept so TearDown can dismiss it and tests can check it was closed.
  ui::AlertViewRef alert;
  std::vector<int> chosen;
  std::shared_ptr<GameHostPlayer> player;
  double started = 0;
};

}  // namespace

TEST(GameHostPlayerScript, ReadsStepsAndRefusesMistakesWithAReason) {
  // The top-level timeout of 4 applies to steps without their own, so the first step takes 4 and
  // the second keeps its 0.5.
  auto steps = GameHostPlayer::stepsFromValue(parse(R"({"timeout": 4, "steps": [
      {"waitFor": {"class": "UILabel", "text": "欢", "contains": true}, "index": 2},
      {"waitForText": "登录成功", "timeout": 0.5},
      {"tap": "登录"},
      {"type": "demo", "into": {"placeholder": "请输入账号"}, "replace": true},
      {"pressAlertButton": "确定"},
      {"wait": 1.5}]})"));
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 6u);
  using Kind = GameHostPlayer::StepKind;
  EXPECT_EQ((*steps)[0].kind, Kind::WaitForView);
  // The view's description lists only the keys the script set, with contains shown as "contained".
  EXPECT_EQ((*steps)[0].view.description(), R"({class "UILabel", text "欢", contained})");
  EXPECT_EQ((*steps)[0].index, 2u);
  EXPECT_EQ((*steps)[0].timeout, 4);
  EXPECT_EQ((*steps)[1].timeout, 0.5);
  EXPECT_EQ((*steps)[2].kind, Kind::Tap);
  EXPECT_EQ((*steps)[2].view.text, std::optional<std::string>("登录"));
  EXPECT_EQ((*steps)[3].kind, Kind::Type);
  EXPECT_TRUE((*steps)[3].replace);
  EXPECT_EQ((*steps)[3].view.placeholder, std::optional<std::string>("请输入账号"));
  EXPECT_EQ((*steps)[4].kind, Kind::PressAlertButton);
  EXPECT_EQ((*steps)[5].seconds, 1.5);
  // A bare list takes the default time-out.
  auto bare = GameHostPlayer::stepsFromValue(parse(R"([{"wait": 0}])"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->at(0).timeout, GameHostPlayer::kDefaultTimeout);

  struct Case {
    const char* script;
    const char* reason;
  };
  // Each refused script names its reason and step errors count from 1; snapshot names must be bare
  // file names ending in ".png", and "to" must be a two-number list, allowed only on a drag.
  std::vector<Case> cases = {
      {R"("tap")", "a list of steps"},
      {R"({"steps": 3})", "a list of steps"},
      {R"({"timeout": "soon", "steps": []})", "\"timeout\" must be a number"},
      {R"([5])", "step 1: a step is an object"},
      {R"([{"wait": 1}, {}])", "step 2: a step has exactly one of"},
      {R"([{"wait": 1, "tap": "x"}])", "step 1: a step has exactly one of"},
      {R"([{"tap": {"colour": "red"}}])", "step 1: unknown view key \"colour\""},
      {R"([{"tap": {}}])", "step 1: the view names nothing to look for"},
      {R"([{"tap": 7}])", "step 1: a view is a text or an object"},
      {R"([{"waitFor": {"imageSize": [3]}}])", "step 1: \"imageSize\" must be [width, height]"},
      {R"([{"waitFor": {"imageSize": "3x3"}}])", "step 1: \"imageSize\" must be [width, height]"},
      {R"([{"tap": ""}])", "step 1: the view's text is empty"},
      {R"([{"type": "x"}])", "step 1: \"type\" needs \"into\""},
      {R"([{"waitForText": ""}])", "step 1: \"waitForText\" must be a non-empty text"},
      {R"([{"wait": -1}])", "step 1: \"wait\" must be a number of seconds"},
      {R"([{"wait": true}])", "step 1: \"wait\" must be a number of seconds"},
      {R"([{"tap": "x", "index": 1.5}])", "step 1: \"index\" must be a whole number"},
      {R"([{"tap": "x", "timeout": -2}])", "step 1: \"timeout\" must be a number"},
      {R"([{"tap": "x", "later": 1}])", "step 1: unknown key \"later\""},
      {R"([{"snapshot": "shots/login.png"}])", "step 1: \"snapshot\" must be a file name ending in \".png\""},
      {R"([{"snapshot": "..\\login.png"}])", "step 1: \"snapshot\" must be a file name"},
      {R"([{"snapshot": "..png"}])", "step 1: \"snapshot\" must be a file name"},
      {R"([{"snapshot": "login.jpg"}])", "step 1: \"snapshot\" must be a file name"},
      {R"([{"snapshot": ".png"}])", "step 1: \"snapshot\" must be a file name"},
      {R"([{"snapshot": 3}])", "step 1: \"snapshot\" must be a file name"},
      {R"([{"drag": "x"}])", "step 1: \"drag\" needs \"to\""},
      {R"([{"drag": "x", "to": [1]}])", "step 1: \"to\" must be a screen point"},
      {R"([{"drag": "x", "to": [1, "2"]}])", "step 1: \"to\" must be a screen point"},
      {R"([{"drag": "x", "to": {"x": 1, "y": 2}}])", "step 1: \"to\" must be a screen point"},
      {R"([{"tap": "x", "to": [1, 2]}])", "step 1: \"to\" belongs to a \"drag\" step"},
  };
  for (const auto& c : cases) {
    ns::ErrorRef error;
    // A refused script gives no steps and sets the error, whose text need only contain the reason.
    EXPECT_FALSE(GameHostPlayer::stepsFromValue(parse(c.script), &error)) << c.script;
    ASSERT_TRUE(error) << c.script;
    EXPECT_NE(error->localizedDescription().find(c.reason), std::string::npos)
        << c.script << " -> " << error->localizedDescription();
  }
}

TEST(GameHostPlayerScript, ScriptsPastTheStepAndValueLimitsAreRefusedBeforeTheyTakeMemory) {
  namespace fs = std::filesystem;
  // Builds count copies of item joined by commas between open and close, "[" and "]" unless a case
  // asks for an object.
  auto list = [](std::size_t count, const std::string& item, const char* open = "[", const char* close = "]") {
    std::string text = open;
    for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + item;
    return text + close;
  };
  auto steps = [&](std::size_t count, const std::string& step) { return list(count, step); };
  // The process id in the folder name keeps concurrent test runs from sharing it.
  fs::path dir = fs::temp_directory_path() / ("gamehost-player-limits-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* name;
    std::string script;
    const char* reason;  // nullptr: read
  };
  // The reasons below show this limit as 10000; a script of exactly that many steps is read and
  // one more is refused.
  const std::size_t cap = GameHostPlayer::kMaxSteps;
  // The step limit holds whether the steps are a bare list or sit under "steps" in an object.
  std::vector<Case> cases = {
      {"as many steps as allowed", steps(cap, R"({"wait": 0})"), nullptr},
      {"one step too many", steps(cap + 1, R"({"wait": 0})"), "a player script has at most 10000 steps, not 10001"},
      {"in an object", R"({"timeout": 1, "steps": )" + steps(cap + 1, R"({"tap": "x"})") + "}",
       "a player script has at most 10000 steps"},
      // A list of numbers is not a script, but is refused before its values are built.
      {"many values", steps(GameHostPlayer::kMaxScriptValues, "0"), "more than 320000 JSON values"},
      {"many members", list(GameHostPlayer::kMaxScriptValues / 2, R"("k": 0)", "[{", "}]"), "more than 320000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir / "player.json";
    // Truncated each time so a shorter script leaves nothing of a longer one behind.
    std::ofstream(file, std::ios::trunc) << c.script;
    ns::ErrorRef error;
    // Each script is read through stepsFromFile, so the limits are met while the file is read.
    auto read = GameHostPlayer::stepsFromFile(file.string(), &error);
    if (!c.reason) {
      ASSERT_TRUE(read) << error->localizedDescription();
      EXPECT_EQ(read->size(), cap);
      continue;
    }
    EXPECT_FALSE(read);
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find(c.reason), std::string::npos) << error->localizedDescription();
  }
  fs::remove_all(dir);
}

TEST_F(PlayerTest, EveryStepKindActsAsAPersonWould) {
  ns::LogCapture log;
  // An avatar appears three seconds in, as a screen that loads something would show it.
  dispatch::after(3, dispatch::main(), [this] {
    auto avatar = std::make_shared<ui::View>(cg::Rect(250, 20, 40, 40));
    avatar->setAccessibilityLabel("头像");
    controller->view()->addSubview(avatar);
  });
  // Step 2 types "wrong" into the empty name field; step 3 then finds that field by its text
  // "wrong" and replaces it, so the field ends as "demo01".
  auto outcome = play(R"([
      {"waitFor": {"placeholder": "请输入账号"}},
      {"type": "wrong", "into": {"placeholder": "请输入账号"}},
      {"type": "demo01", "into": {"text": "wrong"}, "replace": true},
      {"type": "s3cret!", "into": {"placeholder": "请输入密码"}},
      {"tap": {"title": "选择"}, "index": 1},
      {"waitFor": {"label": "头像"}},
      {"tap": {"title": "登录"}},
      {"waitForText": "欢迎回来"},
      {"pressAlertButton": "确定"},
      {"wait": 2}])");
  ASSERT_EQ(outcome, std::optional<bool>(true));
  EXPECT_EQ(name->text(), "demo01");
  EXPECT_EQ(password->text(), "s3cret!");
  EXPECT_EQ(chosen, std::vector<int>{1});
  EXPECT_EQ(greeting->text(), "欢迎回来，demo01");
  EXPECT_FALSE(alert->isVisible());
  EXPECT_EQ(player->completedSteps(), 10u);
  // At least 5 s: the avatar comes at 3 s and the last step waits 2 more.
  EXPECT_GE(core::Clock::current().now() - started, 5.0);

  // A found view is logged by class and its text or placeholder; the plain avatar view has
  // neither, so step 6 logs only UIView.
  EXPECT_EQ(playerLines(log), (std::vector<std::string>{
                                  "player: 10 steps",
                                  R"(player: step 1: saw UITextField "请输入账号")",
                                  R"(player: step 2: typed "wrong" into UITextField "请输入账号")",
                                  R"(player: step 3: typed "demo01" into UITextField "请输入账号")",
                                  R"(player: step 4: typed 7 characters into UITextField "请输入密码")",
                                  R"(player: step 5: tapped UIButton "选择")",
                                  R"(player: step 6: saw UIView)",
                                  R"(player: step 7: tapped UIButton "登录")",
                                  R"(player: step 8: saw the text "欢迎回来")",
                                  R"(player: step 9: pressed "确定" of the alert "提示")",
                                  R"(player: step 10: waited 2 s)",
                                  "player: done, 10 steps",
                              }));
  // The password is typed, never written down.
  EXPECT_FALSE(log.contains("s3cret!"));
}

TEST_F(PlayerTest, WaitsForAnImageOfAGivenSizeInPoints) {
  ns::LogCapture log;
  auto picture = std::make_shared<ui::ImageView>(cg::Rect(10, 300, 80, 32));
  controller->view()->addSubview(picture);
  // A 4 x 2 point image first, then the 80 x 32 point one (240 x 96 pixels at scale 3).
  auto bitmap = [](std::size_t w, std::size_t h) {
    return cg::Image::create(w, h, 8, 32, w * 4, cg::ColorSpace::createDeviceRGB(),
                             cg::kCGBitmapByteOrderDefault | cg::kCGImageAlphaNoneSkipLast,
                             cg::DataProvider::createWithBytes(ns::Bytes(w * h * 4, 200)));
  };
  // 8 x 4 pixels at scale 2 is 4 x 2 points, so the first image does not match.
  picture->setImage(ui::Image::imageWithCGImage(bitmap(8, 4), 2));
  // Two seconds in, 240 x 96 pixels at scale 3 gives the 80 x 32 points the step waits for.
  dispatch::after(2, dispatch::main(), [picture, bitmap] { picture->setImage(ui::Image::imageWithCGImage(bitmap(240, 96), 3)); });
  auto outcome = play(R"([{"waitFor": {"imageSize": [80, 32]}}])");
  ASSERT_EQ(outcome, std::optional<bool>(true));
  EXPECT_GE(core::Clock::current().now() - started, 2.0);
  EXPECT_EQ(playerLines(log)[1], "player: step 1: saw UIImageView");
}

TEST_F(PlayerTest, AStepThatTimesOutEndsTheScriptWithItsReason) {
  struct Case {
    const char* name;
    const char* step;
    const char* line;
  };
  // "not enough matches" asks for index 2 of the two 选择 buttons, a third match; "no text input"
  // names the 登录 button, which takes no text; "covered view" is the button under the cover.
  std::vector<Case> cases = {
      {"missing view", R"({"tap": {"title": "注册"}, "timeout": 1})",
       R"(player: step 2 failed: no view {title "注册"} after 1 s)"},
      {"not enough matches", R"({"waitFor": {"title": "选择"}, "index": 2, "timeout": 1})",
       R"(player: step 2 failed: only 2 views {title "选择"}, none at index 2 after 1 s)"},
      {"covered view", R"({"tap": {"title": "隐藏"}, "timeout": 0.5})",
       R"(player: step 2 failed: UIButton "隐藏" cannot be reached by a touch after 0.5 s)"},
      {"no text input", R"({"type": "x", "into": {"title": "登录"}, "timeout": 1})",
       R"(player: step 2 failed: no text input {title "登录"} after 1 s)"},
      {"no alert", R"({"pressAlertButton": "确定", "timeout": 1})",
       R"(player: step 2 failed: no alert with the button "确定" after 1 s)"},
      {"text not shown", R"({"waitForText": "再见", "timeout": 2})",
       R"(player: step 2 failed: the text "再见" is not shown after 2 s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns::LogCapture log;
    // Each failing step sits between a wait of 0 and a tap of a 选择 button that would record in
    // chosen if it ran.
    std::string script = std::string(R"([{"wait": 0}, )") + c.step + R"(, {"tap": {"title": "选择"}}])";
    EXPECT_EQ(play(script), std::optional<bool>(false));
    auto lines = playerLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.line);
    // Only the opening wait counts as completed; the failed step does not.
    EXPECT_EQ(player->completedSteps(), 1u);
    EXPECT_FALSE(player->isRunning());
  }
  // The third step of each script never ran.
  EXPECT_TRUE(chosen.empty());
}

TEST_F(PlayerTest, SnapshotsSaveTheScreenAndAFailedStepLeavesItsPicture) {
  namespace fs = std::filesystem;
  // Nothing here creates this folder, two levels deep and with a space in its name, yet the
  // pictures are found in it after the run.
  fs::path folder = fs::path(app->containerDirectory()) / "shots" / "run 1";
  ns::LogCapture log;
  EXPECT_EQ(play(R"([{"snapshot": "login.png"}, {"tap": {"title": "登录"}}, {"snapshot": "after-login.png"},
                     {"tap": {"title": "注册"}, "timeout": 1}])",
                 60, folder.string()),
            std::optional<bool>(false));
  auto screen = ui::Screen::mainScreen();
  // The picture's pixel size is the screen's points times its scale.
  std::size_t w = static_cast<std::size_t>(screen->bounds().size.width * screen->scale());
  std::size_t h = static_cast<std::size_t>(screen->bounds().size.height * screen->scale());
  std::string size = "(" + std::to_string(w) + " x " + std::to_string(h) + " px)";
  // The failing step 4 also leaves a picture named failed-step-4.png, logged after its failure
  // line.
  EXPECT_EQ(playerLines(log), (std::vector<std::string>{
                                  "player: 4 steps",
                                  "player: step 1: snapshot login.png " + size,
                                  R"(player: step 2: tapped UIButton "登录")",
                                  "player: step 3: snapshot after-login.png " + size,
                                  R"(player: step 4 failed: no view {title "注册"} after 1 s)",
                                  "player: step 4: snapshot failed-step-4.png " + size,
                              }));
  for (const char* file : {"login.png", "after-login.png", "failed-step-4.png"}) {
    SCOPED_TRACE(file);
    std::ifstream in(folder / file, std::ios::binary);
    ns::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ui::ImageRef image = ui::Image::imageWithData(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CGImage()->width(), w);
    EXPECT_EQ(image->CGImage()->height(), h);
  }
  // Only the pictures: nothing half written is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

TEST_F(PlayerTest, AScreenTooLargeToDrawFailsTheSnapshotStepWithAReason) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(app->containerDirectory()) / "shots";
  // A profile set in code is not checked as a read one is: 80000 px a side.
  sys::DeviceProfile huge = *sys::DeviceProfile::current();
  sys::DeviceProfile before = huge;
  huge.screenWidth = 20000;
  huge.screenHeight = 20000;
  huge.screenScale = 4;
  sys::DeviceProfile::setCurrent(huge);
  ns::LogCapture log;
  // The short limit of 5 s is enough, as the step fails after its own 0.3 s timeout.
  auto outcome = play(R"([{"snapshot": "huge.png", "timeout": 0.3}])", 5, folder.string());
  sys::DeviceProfile::setCurrent(before);
  EXPECT_EQ(outcome, std::optional<bool>(false));
  // The failure picture cannot be drawn either; that is logged as a step 1 line, not as a second
  // failure.
  EXPECT_EQ(playerLines(log), (std::vector<std::string>{
                                  "player: 1 steps",
                                  "player: step 1 failed: the screen (80000 x 80000 px) could not be drawn for "
                                  "huge.png after 0.3 s",
                                  "player: step 1: the screen (80000 x 80000 px) could not be drawn for "
                                  "failed-step-1.png",
                              }));
  EXPECT_FALSE(fs::exists(folder / "huge.png"));
}

// Links a snapshots folder already holds, under the picture's name or beside it, are replaced,
// never written through: the files they point at keep their bytes.
TEST_F(PlayerTest, ASnapshotNeverWritesThroughALinkInItsFolder) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(app->containerDirectory()) / "linked shots";
  fs::create_directories(folder);
  const fs::path precious = fs::path(app->containerDirectory()) / "precious.txt";
  { std::ofstream(precious) << "keep me"; }
  // A link under the picture's own name and under each of the two names beside it, all pointing at
  // the same file outside the folder.
  for (const char* link : {"login.png", ".login.png.partial", ".login.png.tmp"}) fs::create_symlink(precious, folder / link);
  ns::LogCapture log;
  EXPECT_EQ(play(R"([{"snapshot": "login.png"}])", 60, folder.string()), std::optional<bool>(true));
  std::ifstream in(precious);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(kept == "keep me") << "the linked file now holds " << kept.size() << " bytes";
  // login.png is now a file of its own, the link having been replaced.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "login.png")));
}

TEST_F(PlayerTest, WithoutASnapshotFolderNeitherAStepNorAFailureWritesAPicture) {
  ns::LogCapture log;
  // Without setSnapshotFolder the step fails once its 0.5 s timeout passes.
  EXPECT_EQ(play(R"([{"snapshot": "login.png", "timeout": 0.5}])"), std::optional<bool>(false));
  EXPECT_EQ(playerLines(log).back(), R"(player: step 1 failed: no snapshot folder for "login.png" after 0.5 s)");
}

TEST_F(PlayerTest, WaitsLetTheRunLoopGoOnAndCancelStopsQuietly) {
  bool completed = false;
  player = std::make_shared<GameHostPlayer>(
      std::vector<GameHostPlayer::Step>{GameHostPlayer::Step{GameHostPlayer::StepKind::Wait, {}, "", 0, 10, 5}});
  player->start([&](bool) { completed = true; });
  // Other work on the main run loop goes on while the player waits.
  int ticks = 0;
  // Ten rounds of 0.2 s, 2 s of app time, each with one block queued on the main queue; all ten
  // run while the step is still waiting.
  for (int i = 0; i < 10; ++i) {
    dispatch::async(dispatch::main(), [&] { ++ticks; });
    app->advance(0.2);
  }
  EXPECT_EQ(ticks, 10);
  EXPECT_TRUE(player->isRunning());
  // Cancelling ends the run without calling the completion, and the wait is not counted as
  // completed even after 10 more seconds.
  player->cancel();
  app->advance(10);
  EXPECT_FALSE(completed);
  EXPECT_EQ(player->completedSteps(), 0u);
}

TEST_F(PlayerTest, DragsMoveAViewThroughTheTouchPathAndTouchesFindThePartOnTheScreen) {
  // A badge half off the left edge: a tap lands in the middle of its visible half, and a drag
  // starts there and moves it in several steps, as a finger would.
  auto badge = std::make_shared<PlayerBadge>(cg::Rect(-25, 300, 50, 50));
  // One level above the main window, so touches at its place reach the badge first.
  badge->setWindowLevel(window->windowLevel() + 1);
  badge->setRootViewController(std::make_shared<ui::ViewController>());
  badge->setHidden(false);
  std::vector<cg::Point> taps, moves;
  // The handlers hold the badge only weakly, since the badge owns the recognizers that own them.
  std::weak_ptr<PlayerBadge> weakBadge = badge;
  auto tapRecognizer = std::make_shared<ui::TapGestureRecognizer>();
  tapRecognizer->addHandler([&](ui::GestureRecognizer& r) { taps.push_back(r.locationInView(weakBadge.lock())); });
  auto pan = std::make_shared<ui::PanGestureRecognizer>();
  pan->addHandler([&](ui::GestureRecognizer& r) {
    auto self = weakBadge.lock();
    // Only moves and the lift move the badge, so the recorded moves are the finger's path after
    // the pan has begun.
    if (r.state() != ui::GestureRecognizerState::Changed && r.state() != ui::GestureRecognizerState::Ended) return;
    cg::Point onScreen = r.locationInView(window);  // the full-screen window's points are the screen's
    moves.push_back(onScreen);
    self->setCenter(onScreen);
  });
  badge->addGestureRecognizer(tapRecognizer);
  badge->addGestureRecognizer(pan);

  ns::LogCapture log;
  auto outcome = play(R"([
      {"tap": {"class": "PlayerBadge"}},
      {"drag": {"class": "PlayerBadge"}, "to": [200, 120.5]}])");
  ASSERT_EQ(outcome, std::optional<bool>(true));
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_EQ(taps[0], (cg::Point{37.5, 25}));  // screen (12.5, 325)
  EXPECT_EQ(badge->center(), (cg::Point{200, 120.5}));
  EXPECT_GE(moves.size(), 5u);  // the finger moved in steps, not in one jump
  EXPECT_EQ(moves.back(), (cg::Point{200, 120.5}));
  auto lines = playerLines(log);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "player: step 1: tapped PlayerBadge");
  EXPECT_EQ(lines[2], "player: step 2: dragged PlayerBadge to (200, 120.5)");

  // Wholly off the screen, nothing can touch it.
  badge->setFrame(cg::Rect(-80, 300, 50, 50));
  ns::LogCapture offScreen;
  EXPECT_EQ(play(R"([{"drag": {"class": "PlayerBadge"}, "to": [100, 100], "timeout": 0.5}])"), std::optional<bool>(false));
  EXPECT_EQ(playerLines(offScreen).back(), "player: step 1 failed: PlayerBadge cannot be reached by a touch after 0.5 s");
  badge->setHidden(true);
}
