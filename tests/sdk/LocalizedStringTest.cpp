/*
 * Checks that SDKLocalizedString reads a key from the strings table of the folder picked by the
 * app's language number, and otherwise falls back to a built-in Chinese table. The fixture writes
 * each table into the app bundle and repoints the main bundle so new folders are seen. Each case
 * sets the language, clears the HUD and captures the log before one lookup. It then settles before
 * checking whether an error HUD and one matching log line appeared.
 */
#include <gtest/gtest.h>

#include "SdkTestSupport.h"
#include "platform/core/Log.h"
#include "platform/foundation/Bundle.h"
#include "sdk/SDKLocalizedString.h"

using namespace sdktest;

namespace {

class LocalizedStringTest : public SdkTest {
 protected:
  // Installs fresh app info holding only the short name and the given language number.
  void setLanguage(long language) {
    SDataCenter::getInstance()->setAppInfo(
        std::make_shared<SAppInfo>(ns::Dictionary{{"shortName", "demo"}, {"language", language}}));
  }
  void addTable(const std::string& folder, const std::string& contents) {
    app->addBundleFile(folder + ".lproj/SLocalizable.strings", contents);
    // The bundle reads its language folders once; a new app bundle sees the new ones.
    ns::Bundle::setMainBundlePath(app->bundleDirectory());
  }
};

}  // namespace

TEST_F(LocalizedStringTest, ChosenLanguageFolderWithBuiltInChineseFallback) {
  addTable("en", "\"hint\" = \"Notice\";\n\"cancel\" = \"Cancel\";\n\"confirm\" = \"confirm\";\n\"loading\" = \"\";\n");
  addTable("ko", "\"hint\" = \"알림\";\n");
  addTable("zh-Hant", "\"hint\" = \"提示(繁)\";\n");
  struct Case {
    long language;
    const char* key;
    std::optional<std::string> expected;
    bool hud;
  };
  // Per these cases, 2 picks "en", 4 "ko", 1 "zh-Hant", 3 "th" and 0 "zh-Hans"; a missing key with
  // no built-in text yields std::nullopt yet still raises the HUD.
  std::vector<Case> cases = {
      {2, "hint", "Notice", false},
      {2, "retry", "重试", true},                         // missing in the table
      {2, "confirm", "确定", true},                       // text equal to its key counts as missing
      {2, "loading", "加载中\u00B7\u00B7\u00B7", true},   // an empty text too
      {4, "hint", "알림", false},
      {1, "hint", "提示(繁)", false},
      {3, "hint", "提示", true},                          // no "th" folder at all
      {0, "hint", "提示", false},                         // no "zh-Hans" folder: silent fallback
      {7, "cancel", "取消", true},                        // "zh-Hans" is missing too
      {2, "no_such_key", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " in " + std::to_string(c.language));
    setLanguage(c.language);
    // Clears the previous case's HUD so a visible one can only come from this lookup.
    dismissHud();
    // Opened per iteration, so the count and emptiness checks see only this case's lines.
    ns::LogCapture log;
    EXPECT_EQ(SDKLocalizedString(c.key), c.expected);
    settle();
    std::string message = std::string("本地化语言缺失，Key:") + c.key + "不存在";
    if (c.hud) {
      EXPECT_EQ(hud(), (HudState{true, message, "error"}));
      EXPECT_EQ(log.count("QNSDK:" + message), 1u);
    } else {
      EXPECT_FALSE(hud().visible);
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

TEST_F(LocalizedStringTest, DeviceLanguageUsesThePreferredFolder) {
  addTable("zh-Hans", "\"hint\" = \"提示一下\";\n");
  addTable("en", "\"hint\" = \"Notice\";\n");
  setLanguage(-1);  // the pinned device prefers zh-Hans-CN
  EXPECT_EQ(SDKLocalizedString("hint").value_or(""), "提示一下");
  EXPECT_EQ(SDKLocalizedString("retry").value_or(""), "重试");  // silent fallback
  settle();
  EXPECT_FALSE(hud().visible);
  setLanguage(7);  // unknown languages look in "zh-Hans"
  EXPECT_EQ(SDKLocalizedString("hint").value_or(""), "提示一下");
}

TEST_F(LocalizedStringTest, BuiltInTable) {
  std::vector<std::pair<const char*, const char*>> table = {
      {"loading", "加载中···"},
      {"hint", "提示"},
      {"retry", "重试"},
      {"verify_fail", "登录验证失败，请检查网络连接或稍后重试(Token timeout)"},
      {"payment_failed", "支付失败"},
      {"verifying", "正在验证支付结果···"},
      {"confirm", "确定"},
      {"cancel", "取消"},
      {"update_now", "立即更新"},
      {"continue_the_game", "继续游戏"},
      {"verify_pay_fail", "支付验证失败"},
      {"verify_pay_fail_and_restart", "支付验证失败，请检查网络后尝试重启游戏"},
      {"error_parse_response", "解析错误"},
      {"error_network", "网络错误"},
      {"error_login_cancel", "登录取消"},
      {"error_login_fail", "登录失败"},
      {"error_pay_cancel", "支付取消"},
      {"error_pay_fail", "支付失败"},
  };
  // value_or("?") keeps a missing built-in entry a plain mismatch instead of dereferencing an
  // empty optional.
  for (const auto& [key, text] : table) EXPECT_EQ(SDKDefaultString(key).value_or("?"), text) << key;
  // Compares the raw bytes after the prefix, so the suffix must be exactly these bytes.
  EXPECT_EQ(std::string(*SDKDefaultString("loading")).substr(std::string("加载中").size()), "\xC2\xB7\xC2\xB7\xC2\xB7");
  // The lookup is case sensitive, so "Loading" has no entry.
  EXPECT_FALSE(SDKDefaultString("Loading"));
}
