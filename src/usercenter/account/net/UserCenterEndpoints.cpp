/*
 * Maps each UserCenterEndpoint to its text. Fixed relative paths and page keys come from the
 * kFixed table by index. The five server-based addresses are built on every call from the
 * configured server, so a changed configuration shows at the next call. server() reads and checks
 * that configuration; scheme(), host() and origin() expose its parts, and url() puts the API base
 * in front of a path. answerKind() tells list requests from single-record ones by matching an
 * address against the table's list paths.
 */
#include "usercenter/account/net/UserCenterEndpoints.h"

#include <array>
#include <utility>

#include "platform/core/Log.h"
#include "usercenter/account/session/ShareVale.h"

namespace {

// Relative paths and fixed texts; addresses built from the server are "" here.
constexpr std::array<const char*, UserCenterEndpoints::kCount> kFixed = {
    "",                         // 0 API base
    "kavoBox://",               // 1
    "fanliURL",                 // 2
    "tradeDetail_",             // 3
    "tradeMode",                // 4
    "goldStoreURL",             // 5
    "scoreMissionURL",          // 6
    "activityURL",              // 7
    "",                         // 8 host scheme
    "",                         // 9 box page
    "login/dologin",            // 10
    "login/register",           // 11
    "login/phoneRegister",      // 12
    "login/yzm",                // 13
    "login/idcheck",            // 14
    "Sdkmsg/indexios",          // 15
    "User/setRole",             // 16
    "login/iosxiaohao",         // 17
    "login/iosaddxiaohao",      // 18
    "login/logout",             // 19
    "login/setTime",            // 20
    "Home/number",              // 21
    "Home/index",               // 22
    "News/lists",               // 23
    "Server/lists",             // 24
    "Transaction/lists",        // 25
    "Card/lists",               // 26
    "Card/receive",             // 27
    "home/getCoupons",          // 28
    "home/getCouponsLog",       // 29
    "Servicesdk/feedback",      // 30
    "pay/getcoupons",           // 31
    "pay/getPayWayios",         // 32
    "Ttbpay/getDJQ",            // 33
    "Ttbpaynew/djqpay",         // 34
    "Ttbpaynew/ttbnew",         // 35
    "Ttbpay/getTTB",            // 36
    "Service/getkefu",          // 37
    "pay/payRecords",           // 38
    "H5pay/pay",                // 39
    "wxh5/h5pay",               // 40
    "Wxh5other/h5pay",          // 41
    "APayapp/apppayios",        // 42
    "APayappother/apppayios",   // 43
    "Pay/getUserSuccess",       // 44
    "Agreement/xieyi",          // 45
    "",                         // 46 account centre
    "",                         // 47 password recovery
};

// The configured server as (scheme, host). Anything but an http(s) address or a bare host falls
// back to the default, with a log line.
std::pair<std::string, std::string> server() {
  ns::Value configured = ShareVale::sharedInstance()->userCenterServer();
  const std::string* text = configured.string();
  // A missing, non-text or empty setting uses the default host over https.
  if (!text || text->empty()) return {"https", UserCenterEndpoints::kDefaultHost};
  std::string scheme = "https";
  std::string host = *text;
  std::size_t separator = host.find("://");
  if (separator != std::string::npos) {
    scheme = host.substr(0, separator);
    host = host.substr(separator + 3);
  }
  while (!host.empty() && host.back() == '/') host.pop_back();
  bool usable = (scheme == "https" || scheme == "http") && !host.empty() &&
                host.find_first_of("/?#@ \t\r\n") == std::string::npos;
  if (!usable) {
    ns::Log("UserCenterEndpoints: ZENQOR_SERVER %@ is not a server address; using %@", *text,
            std::string(UserCenterEndpoints::kDefaultHost));
    return {"https", UserCenterEndpoints::kDefaultHost};
  }
  return {scheme, host};
}

}  // namespace

std::string UserCenterEndpoints::scheme() { return server().first; }
std::string UserCenterEndpoints::host() { return server().second; }

std::string UserCenterEndpoints::origin() {
  // A single server() call supplies both parts, so scheme and host always come from the same read
  // of the configuration.
  auto [scheme, host] = server();
  return scheme + "://" + host;
}

std::string UserCenterEndpoints::value(UserCenterEndpoint entry) { return value(static_cast<std::size_t>(entry)); }

std::string UserCenterEndpoints::value(std::size_t index) {
  // Indexes of kCount or more fall to the default branch and yield an empty string. The
  // server-based entries must be caught here because their table slots are empty.
  switch (static_cast<UserCenterEndpoint>(index)) {
    case UserCenterEndpoint::ApiBase: return origin() + "/sdkapicoupon/";
    case UserCenterEndpoint::HostScheme: return host() + "://";
    case UserCenterEndpoint::BoxPage: return origin() + "/cdcloud/welcome/box";
    case UserCenterEndpoint::AccountCenterPage: return origin() + "/appview/User/sdkuser";
    case UserCenterEndpoint::ForgetPasswordPage: return origin() + "/appview/User/forgetpwd";
    default: break;
  }
  return index < kCount ? kFixed[index] : "";
}

std::string UserCenterEndpoints::url(const std::string& path) { return value(UserCenterEndpoint::ApiBase) + path; }

ns::AnswerKind UserCenterEndpoints::answerKind(std::string_view address) {
  static constexpr UserCenterEndpoint kLists[] = {
      UserCenterEndpoint::SubNameList,      UserCenterEndpoint::HomeIndex,    UserCenterEndpoint::NewsLists,
      UserCenterEndpoint::ServerLists,      UserCenterEndpoint::TransactionLists, UserCenterEndpoint::CardLists,
      UserCenterEndpoint::HomeCoupons,      UserCenterEndpoint::HomeCouponsLog, UserCenterEndpoint::PayCoupons,
      UserCenterEndpoint::PayWays,          UserCenterEndpoint::PayRecords,   UserCenterEndpoint::CustomerService,
  };
  // Query and fragment are dropped first, so "…/sdkapicoupon/News/lists?page=2" is compared as
  // ending in "News/lists".
  address = address.substr(0, address.find_first_of("?#"));
  for (UserCenterEndpoint list : kLists) {
    std::string_view path = kFixed[static_cast<std::size_t>(list)];
    // The path must be a whole final segment with '/' just before it, so "…/XNews/lists" stays a
    // Record. The match is case-sensitive, and a bare "News/lists" with nothing before it never
    // matches.
    if (address.size() > path.size() && address.ends_with(path) && address[address.size() - path.size() - 1] == '/')
      return ns::AnswerKind::List;
  }
  // Any address that matches no listed path, including the fixed page keys, counts as a single
  // record.
  return ns::AnswerKind::Record;
}
