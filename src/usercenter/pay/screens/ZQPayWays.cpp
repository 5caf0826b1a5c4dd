/*
 * Reads the server's list of pay ways into a bit set of styles 1 to 6, folding 31 and 32 into 5
 * and 6 and noting which kind was named.
 */
#include "usercenter/pay/screens/ZQPayWays.h"

#include <optional>

#include "platform/foundation/AnswerFields.h"

namespace {

// The style a way of the list stands for (31 and 32 are second kinds of 5 and 6), or 0.
std::int64_t styleOf(std::int64_t way) {
  if (way == 31) return 5;
  if (way == 32) return 6;
  return way;
}

// A non-dictionary entry, or a "z" that is not a code, gives 0, which falls outside the style
// range and is skipped.
std::int64_t wayOf(const ns::Value& entry) {
  return entry.isDictionary() ? ns::answerCode(entry["z"]).value_or(0) : 0;
}

}  // namespace

ZQPayWays ZQPayWays::fromList(const ns::Array& list) {
  ZQPayWays ways(State::Offered);
  // The first entry is taken even if it names no known style, so firstWay may be 7 or 0.
  if (!list.empty()) ways.firstWay_ = styleOf(wayOf(list.values().front()));
  for (const ns::Value& entry : list.values()) {
    const std::int64_t way = wayOf(entry);
    const std::int64_t style = styleOf(way);
    if (style < kFirstStyle || style > kLastStyle) continue;
    ways.offered_ |= 1u << style;
    // If 5 or 6 is named twice, the last entry decides its kind.
    if (style == 5) ways.walletAppSecondKind_ = way == 31;
    if (style == 6) ways.weChatSecondKind_ = way == 32;
  }
  // A list naming no known style offers nothing, exactly like a refused list.
  if (ways.offered_ == 0) return none();
  return ways;
}

bool ZQPayWays::offers(std::int64_t style) const {
  return state_ == State::Offered && style >= kFirstStyle && style <= kLastStyle && (offered_ & (1u << style)) != 0;
}
