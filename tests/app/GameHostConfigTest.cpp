/*
 * Exercises how GameHostConfig reads a start-up file. fromValue takes parsed JSON plus the folder
 * that relative file names are joined to, and fromFile reads a file and uses the file's own
 * folder. The tests cover every key being read and resolved, each refusal and the reason text its
 * error must contain, reading and failing to read real files in a temporary folder, and the cap on
 * how many JSON values a file may hold before it is parsed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/GameHostConfig.h"
#include "app/GameHostStartupFile.h"
#include "platform/foundation/JSONSerialization.h"

namespace {

ns::Value parse(const std::string& json) { return ns::JSONSerialization::JSONObjectWithData(std::string_view(json)); }

}  // namespace

// Relative names are joined to "/work/demo" and absolute ones stay as they are, so "../phone.json"
// resolves to "/work/phone.json".
TEST(GameHostConfig, ReadsEveryKeyAndResolvesFilesFromItsFolder) {
  auto config = GameHostConfig::fromValue(parse(R"({
      "page": "https://game.example/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58",
      "bundle": "app.bundle", "data": "/var/gh", "profile": "../phone.json",
      "gameServiceBase": "https://127.0.0.1:4443/gs/", "userCenterBase": "http://127.0.0.1:8080/",
      "payGatewayBase": "https://127.0.0.1:9443/", "anchors": ["ca.pem", "/etc/other.pem"], "player": "run.player", "exitAfter": 12.5,
      "chatPage": "https://chat.example/robot/h5chat.html?sysNum=op7&receiveId=&sourceId=game"})"),
                                          "/work/demo");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->page, "https://game.example/index/7c1e04f9a2b85d36e0f4a9c2b7d13e58");
  EXPECT_EQ(config->bundle, std::optional<std::string>("/work/demo/app.bundle"));
  EXPECT_EQ(config->data, std::optional<std::string>("/var/gh"));
  EXPECT_EQ(config->profile, std::optional<std::string>("/work/phone.json"));
  // gameServiceBase keeps its path and trailing slash, while the two server addresses below lose
  // their trailing slash.
  EXPECT_EQ(config->gameServiceBase, std::optional<std::string>("https://127.0.0.1:4443/gs/"));
  // The user-center SDK adds its paths to the bare server address.
  EXPECT_EQ(config->userCenterBase, std::optional<std::string>("http://127.0.0.1:8080"));
  EXPECT_EQ(config->payGatewayBase, std::optional<std::string>("https://127.0.0.1:9443"));
  // Anchors are resolved one by one, in their given order.
  EXPECT_EQ(config->anchors, (std::vector<std::string>{"/work/demo/ca.pem", "/etc/other.pem"}));
  EXPECT_EQ(config->player, std::optional<std::string>("/work/demo/run.player"));
  EXPECT_EQ(config->exitAfter, std::optional<double>(12.5));
  // The chat page is kept as written, with its empty query value included.
  EXPECT_EQ(config->chatPage,
            std::optional<std::string>("https://chat.example/robot/h5chat.html?sysNum=op7&receiveId=&sourceId=game"));

  // With page alone, every optional field stays empty and anchors is an empty list.
  auto minimal = GameHostConfig::fromValue(parse(R"({"page": "https://g.example/"})"), "");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->bundle || minimal->data || minimal->gameServiceBase || minimal->exitAfter ||
               minimal->payGatewayBase || minimal->chatPage);
  EXPECT_TRUE(minimal->anchors.empty());
}

TEST(GameHostConfig, RefusesBadFilesWithAReason) {
  struct Case {
    const char* json;
    const char* reason;
  };
  // Each case pairs a refused file with a fragment its error must contain. Several shapes share
  // one message: a negative exitAfter and a text one both give "must be a number".
  std::vector<Case> cases = {
      {R"([1])", "not a JSON object"},
      {R"({})", "\"page\" (the game page's address) is required"},
      {R"({"page": 5})", "\"page\" (the game page's address) is required"},
      {R"({"page": "http://g.example/"})", "must be an https address"},
      {R"({"page": "file:///etc/passwd"})", "must be an https address"},
      {R"({"page": "https://g.example/", "bundle": 1})", "\"bundle\" must be a text"},
      {R"({"page": "https://g.example/", "gameServiceBase": "ftp://x/"})", "\"gameServiceBase\" must be a web address"},
      {R"({"page": "https://g.example/", "userCenterBase": "https://uc.example/sdkapicoupon/"})",
       "\"userCenterBase\" must be a server address without a path"},
      {R"({"page": "https://g.example/", "userCenterBase": "https://u:p@uc.example"})",
       "\"userCenterBase\" must be a server address without a path"},
      {R"({"page": "https://g.example/", "userCenterBase": "uc.example"})", "\"userCenterBase\" must be a web address"},
      {R"({"page": "https://g.example/", "payGatewayBase": "http://127.0.0.1:9443"})",
       "\"payGatewayBase\" must be an https server address without a path"},
      {R"({"page": "https://g.example/", "payGatewayBase": "https://gw.example/mgw.htm"})",
       "\"payGatewayBase\" must be an https server address without a path"},
      {R"({"page": "https://g.example/", "payGatewayBase": 443})", "\"payGatewayBase\" must be a text"},
      {R"({"page": "https://g.example/", "anchors": "ca.pem"})", "\"anchors\" must be a list"},
      {R"({"page": "https://g.example/", "anchors": [1]})", "\"anchors\" must be a list"},
      {R"({"page": "https://g.example/", "exitAfter": "soon"})", "\"exitAfter\" must be a number"},
      {R"({"page": "https://g.example/", "exitAfter": -1})", "\"exitAfter\" must be a number"},
      {R"({"page": "https://g.example/", "chatPage": "http://chat.example/robot/h5chat.html"})",
       "\"chatPage\" must be an https address"},
      {R"({"page": "https://g.example/", "chatPage": "robot/h5chat.html"})", "\"chatPage\" must be an https address"},
      {R"({"page": "https://g.example/", "chatPage": 7})", "\"chatPage\" must be an https address"},
  };
  for (const auto& c : cases) {
    ns::ErrorRef error;
    EXPECT_FALSE(GameHostConfig::fromValue(parse(c.json), "/d", &error)) << c.json;
    ASSERT_TRUE(error) << c.json;
    // The check is a substring match, so the message may carry more than the listed reason. The
    // full text is printed on failure.
    EXPECT_NE(error->localizedDescription().find(c.reason), std::string::npos)
        << c.json << " -> " << error->localizedDescription();
  }
}

TEST(GameHostConfig, ReadsFiles) {
  // The process id keeps this folder apart from other runs of the test at the same time.
  auto dir = std::filesystem::temp_directory_path() / ("gamehost-config-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto good = dir / "host.json";
  std::ofstream(good) << R"({"page": "https://g.example/", "player": "p.txt"})";
  auto bad = dir / "bad.json";
  std::ofstream(bad) << "{nope";

  auto config = GameHostConfig::fromFile(good.string());
  ASSERT_TRUE(config);
  // player resolves against the file's own folder, not the working directory.
  EXPECT_EQ(config->player, std::optional<std::string>((dir / "p.txt").string()));
  ns::ErrorRef error;
  EXPECT_FALSE(GameHostConfig::fromFile(bad.string(), &error));
  ASSERT_TRUE(error);
  // The same error variable is reused, so the check below reads the error that the missing file
  // left.
  EXPECT_FALSE(GameHostConfig::fromFile((dir / "missing.json").string(), &error));
  EXPECT_NE(error->localizedDescription().find("cannot read"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// A start-up file's values are counted before it is parsed: 140 KB of zeros would otherwise make
// 70,000 values, and 16 MB of them eight million.
TEST(GameHostConfig, AFileOfMoreJSONValuesThanTheLimitIsRefusedUnparsed) {
  auto dir = std::filesystem::temp_directory_path() / ("gamehost-config-values-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "host.json";
  std::string zeros;
  // Writes exactly kStartupFileMaxValues zeros joined by commas; three would give "0,0,0". The
  // object, its page text and the array add at least three more values, so the count passes the
  // limit.
  for (std::size_t i = 0; i < kStartupFileMaxValues; ++i) zeros += i ? ",0" : "0";
  std::ofstream(file) << R"({"page": "https://g.example/", "padding": [)" << zeros << "]}";
  ns::ErrorRef error;
  EXPECT_FALSE(GameHostConfig::fromFile(file.string(), &error));
  ASSERT_TRUE(error);
  // The message names the limit itself, so the expected text is built from the same constant.
  EXPECT_NE(error->localizedDescription().find("more than " + std::to_string(kStartupFileMaxValues) + " JSON values"),
            std::string::npos)
      << error->localizedDescription();
  std::filesystem::remove_all(dir);
}
