// The user-center server's addresses: the API base every request path is appended to, the box
// application's URL scheme, the page keys, the request paths of the account, pay and user-centre
// screens, and the web pages. The server is configuration ("ZENQOR_SERVER" of "ZQ.plist", see
// ShareVale::userCenterServer) and is reached over https unless the configuration names http.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/net/AnswerDecoding.h"

enum class UserCenterEndpoint : std::size_t {
  ApiBase = 0,           // scheme://host/sdkapicoupon/
  BoxScheme,             // "kavoBox://"
  FanliPageKey,          // "fanliURL"
  TradeDetailPageKey,    // "tradeDetail_" (prefix)
  TradeModePageKey,      // "tradeMode"
  GoldStorePageKey,      // "goldStoreURL"
  ScoreMissionPageKey,   // "scoreMissionURL"
  ActivityPageKey,       // "activityURL"
  HostScheme,            // host + "://"
  BoxPage,               // scheme://host/cdcloud/welcome/box
  Login,                 // "login/dologin"
  Register,              // "login/register"
  PhoneRegister,         // "login/phoneRegister"
  AuthCode,              // "login/yzm"
  IdCheck,               // "login/idcheck"
  Notice,                // "Sdkmsg/indexios"
  SetRole,               // "User/setRole"
  SubNameList,           // "login/iosxiaohao"
  AddSubName,            // "login/iosaddxiaohao"
  Logout,                // "login/logout"
  SetTime,               // "login/setTime"
  HomeNumber,            // "Home/number"
  HomeIndex,             // "Home/index"
  NewsLists,             // "News/lists"
  ServerLists,           // "Server/lists"
  TransactionLists,      // "Transaction/lists"
  CardLists,             // "Card/lists"
  CardReceive,           // "Card/receive"
  HomeCoupons,           // "home/getCoupons"
  HomeCouponsLog,        // "home/getCouponsLog"
  Feedback,              // "Servicesdk/feedback"
  PayCoupons,            // "pay/getcoupons"
  PayWays,               // "pay/getPayWayios"
  VoucherBalance,        // "Ttbpay/getDJQ"
  VoucherPay,            // "Ttbpaynew/djqpay"
  CoinPay,               // "Ttbpaynew/ttbnew"
  CoinBalance,           // "Ttbpay/getTTB"
  CustomerService,       // "Service/getkefu"
  PayRecords,            // "pay/payRecords"
  H5Pay,                 // "H5pay/pay"
  WxH5Pay,               // "wxh5/h5pay"
  WxH5OtherPay,          // "Wxh5other/h5pay"
  WalletAppPay,          // "APayapp/apppayios"
  WalletAppOtherPay,     // "APayappother/apppayios"
  PayResult,             // "Pay/getUserSuccess"
  Agreement,             // "Agreement/xieyi"
  AccountCenterPage,     // scheme://host/appview/User/sdkuser
  ForgetPasswordPage,    // scheme://host/appview/User/forgetpwd
};

class UserCenterEndpoints {
 public:
  static constexpr std::size_t kCount = 48;
  // The server used when the configuration names none.
  static constexpr const char* kDefaultHost = "uc.gamehost.example";

  // The text of an entry (addresses formed from the configured server).
  static std::string value(UserCenterEndpoint entry);
  static std::string value(std::size_t index);
  // Entry 0 followed by a relative path.
  static std::string url(const std::string& path);
  static std::string url(UserCenterEndpoint path) { return url(value(path)); }

  // "https" (default) or "http".
  static std::string scheme();
  // "host" or "host:port".
  static std::string host();
  // scheme + "://" + host.
  static std::string origin();
  // What the answer of an address holds: a list for the list requests (sub-accounts, the user
  // centre's lists, coupons, pay ways, pay records, contacts), one reply for the others.
  static ns::AnswerKind answerKind(std::string_view address);
};
