// The real gamehost program at start-up: how it ends (a failed player step, a signal,
// "exitAfter"), what becomes of its data and temporary folders, and which start-up files, screens,
// player scripts and snapshot steps it refuses before anything runs.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GameHostProgramFixture.h"
#include "platform/graphics/UIImage.h"
#include "platform/system/DeviceProfile.h"
#include "support/platform/BuildPaths.h"

namespace fs = std::filesystem;
using programtest::GameHostProgramTest;
using programtest::kPagePath;

// Runs each case against a host with no "data" key, so the host makes its own data folder under
// the fixture's tmp folder. However the host ends (a failed step, "exitAfter" or SIGTERM), that
// folder must be gone afterwards and tmp must be empty.
TEST_F(GameHostProgramTest, TheHostEndsAsToldAndTakesItsOwnDataFolderWithIt) {
  struct Case {
    const char* name;
    ns::Dictionary config;
    std::string player;
    bool terminate;  // ended by SIGTERM once the page shows its first event
    // The exit status finish() must report; for the signal case it is 128 + SIGTERM, 143 on Linux
    // where SIGTERM is 15.
    int status;
    std::vector<std::string> lines;
  };
  // The page writes "action 1" once it shows its first event, so this one-step script ends as soon
  // as the page is live.
  const std::string pageReady = playerScript(R"({"waitForText": "action 1"})");
  // A failed step ends with status 1 either way. Without "exitAfter" the host exits on the failure
  // itself; with it, the host still waits out its configured time. The bare-array script with
  // "timeout": 0 fails at once. "exitAfter" alone, with no script, ends with status 0.
  std::vector<Case> cases = {
      {"a failed step without exitAfter", {},
       playerScript(R"({"waitForText": "action 1"}, {"tap": {"title": "开始"}, "timeout": 0.3})"), false, 1,
       {R"(player: step 1: saw the text "action 1")",
        R"(player: step 2 failed: no view {title "开始"} after 0.3 s)", "gamehost: the player script failed; exiting"}},
      {"a failed step with exitAfter", ns::Dictionary{{"exitAfter", 1}},
       R"([{"tap": {"title": "开始"}, "timeout": 0}])", false, 1,
       {R"(player: step 1 failed: no view {title "开始"} after 0 s)",
        "gamehost: exiting after 1 seconds as configured"}},
      {"exitAfter", ns::Dictionary{{"exitAfter", 0.3}}, "", false, 0,
       {"gamehost: exiting after 0.3 seconds as configured"}},
      {"a signal", {}, pageReady, true, 128 + SIGTERM,
       {R"(player: step 1: saw the text "action 1")", "player: done, 1 steps", "gamehost: ending on signal 15"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameHostProcess host;
    startHost(host, c.config, c.player);
    std::string dataLine;
    // Waits only for the data-folder line, which the host prints before it runs any step, so the
    // folder can be checked while the host still runs.
    ASSERT_TRUE(host.readUntil([&](const std::string& line) {
      if (line.rfind("gamehost: data folder ", 0) == 0) dataLine = line;
      return !dataLine.empty();
    })) << host.transcript();
    // The prefix "gamehost: data folder " is 22 characters. For "gamehost: data folder /w/tmp/abc
    // (made for ...)" the path is "/w/tmp/abc".
    std::string folder = dataLine.substr(22, dataLine.find(" (made for") - 22);
    EXPECT_EQ(fs::path(folder).parent_path(), work / "tmp");
    EXPECT_TRUE(fs::is_directory(fs::path(folder) / "container"));
    // The signal is sent only after the script is done, so the page has shown its first event and
    // the host ends mid-run rather than during start-up.
    if (c.terminate) {
      ASSERT_TRUE(host.readUntil([](const std::string& line) { return line == "player: done, 1 steps"; }))
          << host.transcript();
      host.signal(SIGTERM);
    }
    EXPECT_EQ(host.finish(), std::optional<int>(c.status)) << host.transcript();
    for (const auto& line : c.lines) EXPECT_TRUE(host.hasLine(line)) << line << "\n" << host.transcript();
    // The made-for-itself folder is removed on every ending, and nothing else was left in tmp.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(leftovers().empty());
  }
}

// A "data" key names the folder relative to the start-up file's folder (here work/data). The host
// prints it with no "(made for" suffix, and the folder outlives the host with both its container
// and device parts.
TEST_F(GameHostProgramTest, AGivenDataFolderStays) {
  GameHostProcess host;
  startHost(host, ns::Dictionary{{"data", "data"}, {"exitAfter", 0.3}});
  EXPECT_EQ(host.finish(), std::optional<int>(0)) << host.transcript();
  EXPECT_TRUE(host.hasLine("gamehost: data folder " + (work / "data").string())) << host.transcript();
  EXPECT_TRUE(fs::is_directory(work / "data" / "container"));
  EXPECT_TRUE(fs::is_directory(work / "data" / "device"));
}

// "snapshots" names a folder beside the start-up file. Two snapshots, taken 0.2 s apart, must both
// land there at full screen size.
TEST_F(GameHostProgramTest, SnapshotStepsWritePicturesIntoTheStartUpFilesFolder) {
  GameHostProcess host;
  startHost(host, ns::Dictionary{{"snapshots", "shots"}},
            playerScript(R"({"waitForText": "action 1"}, {"snapshot": "page.png"}, {"wait": 0.2},
                            {"snapshot": "again.png"})"));
  ASSERT_TRUE(host.readUntil([](const std::string& line) { return line.rfind("player: done", 0) == 0; }))
      << host.transcript();
  host.signal(SIGTERM);
  host.finish();
  // The host runs on the pinned device: its screen in pixels.
  sys::DeviceProfile device = sys::DeviceProfile::pinned();
  auto w = static_cast<std::size_t>(device.screenWidth * device.screenScale);
  auto h = static_cast<std::size_t>(device.screenHeight * device.screenScale);
  for (const char* file : {"page.png", "again.png"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(host.hasLineContaining(std::string(": snapshot ") + file + " (" + std::to_string(w) + " x " +
                                       std::to_string(h) + " px)"))
        << host.transcript();
    std::ifstream in(work / "shots" / file, std::ios::binary);
    ns::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Decoding proves each file is a real image and not just a file of the right name.
    ui::ImageRef image = ui::Image::imageWithData(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CGImage()->width(), w);
    EXPECT_EQ(image->CGImage()->height(), h);
  }
}

// Every step is checked before the first one runs. In "a path", step 1 is a harmless wait that
// still never runs, because step 2 is refused. Each refusal ends the host with status 2 and no
// "player: " line at all.
TEST_F(GameHostProgramTest, ABadSnapshotStepIsRefusedBeforeAnyStepRuns) {
  struct Case {
    const char* name;
    ns::Dictionary config;
    const char* player;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"a path", ns::Dictionary{{"snapshots", "shots"}}, R"([{"wait": 0}, {"snapshot": "../escape.png"}])",
       "step 2: \"snapshot\" must be a file name"},
      {"not a png", ns::Dictionary{{"snapshots", "shots"}}, R"([{"snapshot": "shot.bmp"}])",
       "step 1: \"snapshot\" must be a file name"},
      {"no folder", {}, R"([{"snapshot": "shot.png"}])", "names no \"snapshots\" folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameHostProcess host;
    startHost(host, c.config, c.player);
    EXPECT_EQ(host.finish(), std::optional<int>(2)) << host.transcript();
    EXPECT_TRUE(host.hasLineContaining(c.reason)) << host.transcript();
    EXPECT_FALSE(host.hasLineContaining("player: ")) << host.transcript();
    // "../escape.png" under shots would have been work/escape.png, so the refused step wrote
    // nothing outside its folder.
    EXPECT_FALSE(fs::exists(work / "escape.png"));
  }
}

// 20000 points at scale 4 is 80000 pixels a side, past the 8192 limit (and 16777216 is 4096
// squared). The loop runs for i = 0 through 10000, which makes 10001 steps with a comma before
// each but the first.
TEST_F(GameHostProgramTest, AScreenTooLargeToDrawOrTooManyPlayerStepsEndTheHostAtStart) {
  std::ofstream(work / "huge.json")
      << ns::jsonString(ns::Dictionary{{"screen", ns::Dictionary{{"width", 20000}, {"height", 20000}, {"scale", 4}}}});
  std::string tooManySteps = "[";
  for (std::size_t i = 0; i <= 10000; ++i) tooManySteps += i ? R"(,{"wait": 0})" : R"({"wait": 0})";
  tooManySteps += "]";
  struct Case {
    const char* name;
    ns::Dictionary config;
    std::string player;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"a screen of 80000 px a side", ns::Dictionary{{"profile", "huge.json"}, {"snapshots", "shots"}},
       R"([{"snapshot": "first.png"}])", "screen must be at most 8192 pixels a side and 16777216 pixels in all"},
      {"10001 steps", {}, tooManySteps, "a player script has at most 10000 steps, not 10001"},
  };
  // The cases are taken by reference because each config gets "exitAfter" added below.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With "exitAfter" set, a host that accepted the case would end on its own with status 0, so
    // the expected status 2 can only come from the refusal.
    c.config.setObject(1, "exitAfter");
    GameHostProcess host;
    startHost(host, c.config, c.player);
    EXPECT_EQ(host.finish(), std::optional<int>(2)) << host.transcript();
    EXPECT_TRUE(host.hasLineContaining(c.reason)) << host.transcript();
    EXPECT_FALSE(host.hasLineContaining("player: ")) << host.transcript();
    EXPECT_FALSE(fs::exists(work / "shots" / "first.png"));
  }
}

// The build puts the bundle beside the program binary, and the fixture's user-center server reads
// its key table from there too.
TEST_F(GameHostProgramTest, TheDefaultBundleIsBuiltNextToTheProgram) {
  fs::path bundle = fs::path(GAMEHOST_BINARY).parent_path() / "GameHost.app";
  for (const char* file : {"Info.plist", "ZQ.plist", "ZQCodeKeys.json", "SResources.bundle/sdkParams.json",
                           "SResources.bundle/btn_close.png", "SResources.bundle/success.png",
                           "ZQSDK.bundle/ZQUserShow.storyboard"})
    EXPECT_TRUE(fs::is_regular_file(bundle / file)) << file;
  // The key table the app and the demo's server share is a usable one.
  std::ifstream keys(bundle / "ZQCodeKeys.json");
  EXPECT_TRUE(uctest::UserCenterServer::keyTableFromJSON(
      std::string((std::istreambuf_iterator<char>(keys)), std::istreambuf_iterator<char>())));

  GameHostProcess host;
  startHost(host, {}, playerScript(R"({"waitForText": "action 1"})"));
  ASSERT_TRUE(host.readUntil([](const std::string& line) { return line == "player: done, 1 steps"; }))
      << host.transcript();
  // SIGTERM waits until the game service has the SDK's init request, which carries the bundle's
  // identity checked below.
  ASSERT_TRUE(gameService.waitForRequests("init", 1));
  host.signal(SIGTERM);
  host.finish();
  EXPECT_TRUE(host.hasLine("gamehost: bundle " + bundle.string())) << host.transcript();
  // The SDK read the bundle: the app's identity and the parameter file's channel.
  auto init = gameService.requests("init").at(0);
  EXPECT_EQ(init.param("app_identifier"), "com.quorlen.vastrel");
  EXPECT_EQ(init.param("vname"), "1.0.0");
  EXPECT_EQ(init.param("chid"), "1");
  EXPECT_EQ(init.param("appkey"), "qlnvstrb");
}

// Each bad file ends the host with status 2 and exactly one line naming it; nothing else is
// printed.
TEST_F(GameHostProgramTest, StartUpFilesThatAreNoRegularFileOrTooLongEndTheHostWithOneLine) {
  fs::create_directories(work / "folder");
  {
    // Sparse: one byte past the limit without writing 16 MB.
    std::ofstream(work / "long.json") << "{}";
    // The resize makes the file 16 << 20 = 16777216 bytes plus one, so it is one byte over the 16
    // MB limit without writing data.
    fs::resize_file(work / "long.json", (16u << 20) + 1);
  }
  std::string folder = (work / "folder").string(), longFile = (work / "long.json").string();
  // A start-up file of its own for each case.
  auto startUp = [&](const std::string& name, ns::Dictionary extra) {
    ns::Dictionary config{{"page", pages->url(kPagePath)}, {"exitAfter", 0.3}};
    // A key in `extra` replaces the default of the same name.
    for (const auto& [key, value] : extra.entries()) config.setObject(value, key);
    std::ofstream(work / name) << ns::jsonString(config);
    return (work / name).string();
  };
  struct Case {
    const char* name;
    std::string configFile;
    std::string line;
  };
  std::vector<Case> cases = {
      {"a start-up file that is a folder", folder, "gamehost: " + folder + ": not a regular file"},
      {"a start-up file that is a device", "/dev/zero", "gamehost: /dev/zero: not a regular file"},
      {"a start-up file that is too long", longFile, "gamehost: " + longFile + ": longer than 16 MB"},
      {"an anchor that is a folder", startUp("anchor.json", ns::Dictionary{{"anchors", ns::Array{"folder"}}}),
       "gamehost: anchor " + folder + ": not a regular file"},
      {"a device profile that is a device", startUp("profile.json", ns::Dictionary{{"profile", "/dev/zero"}}),
       "gamehost: device profile /dev/zero: not a regular file"},
      {"a player script that is too long", startUp("player.json", ns::Dictionary{{"player", "long.json"}}),
       "gamehost: player script " + longFile + ": longer than 16 MB"},
      {"a data folder that is a file", startUp("data.json", ns::Dictionary{{"data", "long.json"}}),
       "gamehost: cannot make " + longFile + ": Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameHostProcess host;
    // The case's file is passed straight to start(), bypassing startHost, so the fixture adds no
    // anchors or game-service address to it.
    ASSERT_TRUE(host.start(c.configFile, (work / "tmp").string(), (work / "home").string()));
    EXPECT_EQ(host.finish(), std::optional<int>(2)) << host.transcript();
    EXPECT_EQ(host.lines(), std::vector<std::string>{c.line}) << host.transcript();
  }
}

// Without "data" the host makes its folder under $TMPDIR; when that is no folder it can write in,
// the host ends at once with one line and status 1, as for any data folder it cannot make.
TEST_F(GameHostProgramTest, AnUnusableTemporaryFolderEndsTheHostWithOneLine) {
  std::ofstream(work / "plain-file") << "x";
  fs::create_directories(work / "read-only");
  // The owner may list and enter this folder but not create entries in it.
  fs::permissions(work / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
  ns::Dictionary config{{"page", pages->url(kPagePath)}, {"exitAfter", 0.3}};
  std::ofstream(work / "host.json") << ns::jsonString(config);
  struct Case {
    const char* name;
    std::string tmpdir;
    std::string line;
  };
  // When the temporary folder itself is unusable, the line says "the temporary folder ... is not
  // usable". When it exists but no folder can be made in it, the line says "cannot make a data
  // folder in". Both end with status 1, where bad start-up files end with 2.
  std::vector<Case> cases = {
      {"a file", (work / "plain-file").string(),
       "gamehost: cannot make a data folder: the temporary folder " + (work / "plain-file").string() +
           " is not usable: Not a directory"},
      {"a missing folder", (work / "missing").string(),
       "gamehost: cannot make a data folder: the temporary folder " + (work / "missing").string() +
           " is not usable: No such file or directory"},
      // A folder no one can make folders in.
      {"/proc", "/proc", "gamehost: cannot make a data folder in /proc: No such file or directory"},
  };
  // (the superuser writes in a folder whatever its permissions)
  if (::geteuid() != 0)
    cases.push_back({"a folder that cannot be written in", (work / "read-only").string(),
                     "gamehost: cannot make a data folder in " + (work / "read-only").string() +
                         ": Permission denied"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameHostProcess host;
    // The case's folder is handed to the host as its temporary folder; the start-up file has no
    // "data" key.
    ASSERT_TRUE(host.start((work / "host.json").string(), c.tmpdir, (work / "home").string()));
    EXPECT_EQ(host.finish(), std::optional<int>(1)) << host.transcript();
    EXPECT_EQ(host.lines(), std::vector<std::string>{c.line}) << host.transcript();
  }
  // Gives the folder its full owner permissions back before TearDown removes the work folder.
  fs::permissions(work / "read-only", fs::perms::owner_all);
}
