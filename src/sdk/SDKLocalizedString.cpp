/*
 * Looks up SDK texts in the language from the app info. That language picks an .lproj folder in
 * the main bundle, and -1 reads the main bundle's table directly. A result that is missing, empty
 * or just the key itself falls back to the built-in table.
 */
#include "sdk/SDKLocalizedString.h"

#include <array>
#include <utility>

#include "platform/core/Format.h"
#include "platform/foundation/Bundle.h"
#include "sdk/SDKLog.h"
#include "sdk/SDataCenter.h"
#include "sdk/SHUD.h"

namespace {

// Languages 1 to 4 have folders of their own, and 0 and every other number fall to zh-Hans.
const char* folderForLanguage(std::int64_t language) {
  switch (language) {
    case 1: return "zh-Hant";
    case 2: return "en";
    case 3: return "th";
    case 4: return "ko";
    default: return "zh-Hans";
  }
}

}  // namespace

std::optional<std::string> SDKDefaultString(const std::string& key) {
  static const std::array<std::pair<const char*, const char*>, 18> kTable = {{
      {"loading", "加载中\u00B7\u00B7\u00B7"},
      {"hint", "提示"},
      {"retry", "重试"},
      {"verify_fail", "登录验证失败，请检查网络连接或稍后重试(Token timeout)"},
      {"payment_failed", "支付失败"},
      {"verifying", "正在验证支付结果\u00B7\u00B7\u00B7"},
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
  }};
  // This is a linear scan of the 18 entries, where the first matching key wins and an unknown key
  // gives nothing.
  for (const auto& [k, text] : kTable)
    if (key == k) return std::string(text);
  return std::nullopt;
}

std::optional<std::string> SDKLocalizedString(const std::string& key) {
  auto appInfo = SDataCenter::getInstance()->appInfo();
  std::int64_t language = appInfo ? appInfo->language() : 0;
  auto main = ns::Bundle::mainBundle();
  std::optional<std::string> text;
  // -1 chooses no folder and asks the main bundle's own SLocalizable table.
  if (language == -1) {
    if (main) text = main->localizedStringForKey(key, "", "SLocalizable");
  } else if (main) {
    if (auto folder = main->pathForResource(folderForLanguage(language), "lproj")) {
      if (auto lproj = ns::Bundle::bundleWithPath(*folder)) text = lproj->localizedStringForKey(key, "", "SLocalizable");
    }
  }
  // A text equal to the key counts as missing, as does an empty one. Only a language other than 0
  // and -1 gets the log line and the error HUD; those two fall back silently.
  if (!text || text->empty() || *text == key) {
    if (language != 0 && language != -1) {
      std::string message = ns::format("本地化语言缺失，Key:%@不存在", key);
      SDKLog(message);
      SHUD::showErrorWithStatus(message);
    }
    return SDKDefaultString(key);
  }
  return text;
}
