/*
 * Builds paged JSON lists of fixed entries for the user center's list paths. listAnswer picks the
 * entry count and the entry maker by path, and pagedAnswer cuts out the asked page.
 */
#include "support/usercenter/ListRoutes.h"

#include <algorithm>

#include "platform/core/Format.h"
#include "platform/core/TextValues.h"

namespace uctest {

namespace {

constexpr long kPageSize = 10;

}  // namespace

ns::Dictionary pagedAnswer(long count, long page, const std::function<ns::Dictionary(long)>& entry) {
  // Rounds up: 25 entries make 3 pages, 3 make 1 and 0 make 0.
  const long total = (count + kPageSize - 1) / kPageSize;
  ns::Array lists;
  // Page 0 or below gives an empty list because of the page > 0 test, and so does a page past the
  // end, since its first index is at or past count. Page 3 of 25 takes indices 20 to 24.
  for (long i = (page - 1) * kPageSize; page > 0 && i < std::min(count, page * kPageSize); ++i) lists.addObject(entry(i));
  return ns::Dictionary{{"total_page", total}, {"now_page", page}, {"lists", lists}};
}

std::optional<UserCenterAnswer> listAnswer(const UserCenterExchange& x) {
  const long page = static_cast<long>(ns::integerValue(x.text("pagecode")));
  if (x.path == "Server/lists") {
    // Upcoming lists have 12 entries (two pages) and opened lists 25 (three pages).
    const bool upcoming = x.text("is_display") == "1";
    auto answer = pagedAnswer(upcoming ? 12 : 25, page, [upcoming](long i) {
      return ns::Dictionary{{"servername", ns::format("%@%ld服", upcoming ? "新" : "老", i + 1)},
                            {"day", "12-13"},
                            {"hour", "10:00"}};
    });
    // Adds the key "auto" holding the upcoming flag as a boolean.
    answer.setObject(ns::Value(upcoming), ns::Value("auto"));
    return UserCenterAnswer::plainJSON(answer);
  }
  if (x.path == "Card/lists") {
    auto answer = pagedAnswer(3, page, [](long i) {
      return ns::Dictionary{{"ID", ns::format("%ld", i + 1)}, {"name", ns::format("礼包%ld", i + 1)},
                            {"excerpt", "金币x100"}, {"getstatus", "0"}, {"code", ""},
                            {"part_num", "12"}, {"percentage", "35"}, {"instructions", "在游戏内兑换"}};
    });
    return UserCenterAnswer::plainJSON(answer);
  }
  if (x.path == "home/getCoupons" || x.path == "home/getCouponsLog") {
    const bool all = x.path == "home/getCouponsLog";
    // The log has 14 entries over two pages and the plain list 4. In the log each odd index is
    // ended, and "use" alternates 0 and 1 in both.
    auto answer = pagedAnswer(all ? 14 : 4, page, [all](long i) {
      const bool ended = all && i % 2 == 1;
      return ns::Dictionary{{"status", ended ? "1" : "0"}, {"gamename", "测试游戏"}, {"av_time", "2026-12-31"},
                            {"use", ns::format("%ld", i % 2)}, {"coupon_money", "10"}, {"pay_money", "100"}};
    });
    return UserCenterAnswer::plainJSON(answer);
  }
  if (x.path == "Transaction/lists") {
    // 13 trades make two pages, the second with three; ids run from 100 and "devicetype" cycles
    // through 0, 1 and 2.
    auto answer = pagedAnswer(13, page, [](long i) {
      return ns::Dictionary{{"tradeId", ns::format("%ld", 100 + i)}, {"prices", "88"}, {"server", "一区"},
                            {"time", "2026-12-12"}, {"devicetype", ns::format("%ld", i % 3)}, {"gamename", "测试游戏"},
                            {"title", ns::format("账号%ld", i + 1)}, {"pic1", ""}};
    });
    return UserCenterAnswer::plainJSON(answer);
  }
  return std::nullopt;
}

}  // namespace uctest
