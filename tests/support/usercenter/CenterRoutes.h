// The user-center server's side of the floating ball and the user center: the red-dot counts
// ("Home/number"), the home data ("Home/index"), the news ("News/lists"), the feedback form, and
// the web pages the center shows (user page, news and activity pages, the customer-service chat
// with its copy and QQ links, the ball's picture).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "support/usercenter/UserCenterServer.h"

namespace uctest {

// The built-in answer of a user-center path of the center, nullopt for other paths.
std::optional<UserCenterAnswer> centerAnswer(const UserCenterExchange& exchange,
                                             const std::map<std::string, UserCenterAccount>& accounts);
// Adds the center's web pages and the ball's picture to the server.
void addCenterPages(UserCenterServer& server);

// The pages' paths.
inline constexpr const char* kIconPath = "/appview/kefu/sdk_floaticon";
inline constexpr const char* kUserPagePath = "/appview/User/sdkuser";
inline constexpr const char* kChatPagePath = "/robot/h5chat.html";
inline constexpr const char* kNewsPagePrefix = "/appview/news/";
inline constexpr const char* kActivityPagePath = "/appview/activity/today";

}  // namespace uctest
