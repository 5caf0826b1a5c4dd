// The user-center server's paged lists: server openings ("Server/lists", upcoming for
// "is_display" "1", opened for "0"), gift packs ("Card/lists"), vouchers ("home/getCoupons",
// "home/getCouponsLog") and trades ("Transaction/lists"), ten entries a page, answered with
// "total_page", "now_page" and "lists" as JSON.
#pragma once

#include <functional>
#include <optional>

#include "support/usercenter/UserCenterServer.h"

namespace uctest {

// The built-in answer of a list path, nullopt for other paths.
std::optional<UserCenterAnswer> listAnswer(const UserCenterExchange& exchange);

// One page of `count` entries made by `entry(index)`, ten a page.
ns::Dictionary pagedAnswer(long count, long page, const std::function<ns::Dictionary(long)>& entry);

}  // namespace uctest
