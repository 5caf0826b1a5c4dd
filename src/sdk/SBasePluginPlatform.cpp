#include "sdk/SBasePluginPlatform.h"

#include <algorithm>
#include <limits>

#include "platform/core/Exception.h"
#include "platform/core/Format.h"
#include "platform/core/Utf16.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "sdk/SDKLineBudget.h"
#include "sdk/SDKLog.h"
#include "sdk/SDKMainThread.h"
#include "sdk/SDataCenter.h"
#include "sdk/SHUD.h"
#include "sdk/SHttpEntityBase.h"
#include "sdk/SHttpUtils.h"
#include "sdk/SModuleManager.h"
#include "sdk/SPayAmount.h"
#include "sdk/SRequestCacheManager.h"
#include "sdk/SUtils.h"
#include "sdk/SValueReaders.h"
#include "platform/ui/ShownText.h"

OBJC_REGISTER(SBasePluginPlatform, SPluginPlatform) {}

namespace {

bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

void setText(ns::Dictionary& d, const char* key, const std::optional<std::string>& text) {
  if (text) d.setObject(*text, key);
}

}  // namespace

SBasePluginPlatform::SBasePluginPlatform() = default;

std::optional<ns::Dictionary> SBasePluginPlatform::propertiesOf(const SErrorRef& error) {
  return error ? error->getPropertys() : std::nullopt;
}

std::optional<ns::Dictionary> SBasePluginPlatform::payOutcome(const SPayInfoRef& asked, const SPayOrderRef& order,
                                                              const SErrorRef& failure) {
  // Several pays can settle at once (an ended login's beside the next login's): each outcome
  // carries the page's own name of its pay and the order made for it, beside the failure.
  ns::Dictionary named = failure ? propertiesOf(failure).value_or(ns::Dictionary()) : ns::Dictionary();
  if (asked) setText(named, "extendInfo", asked->extendInfo);
  if (order) setText(named, "orderId", order->orderId());
  if (named.count() == 0) return std::nullopt;
  return named;
}

std::optional<ns::Dictionary> SBasePluginPlatform::payOutcome(const SPayUnderWayRef& pay, const SErrorRef& failure) {
  return pay ? payOutcome(pay->payInfo(), pay->order(), failure) : propertiesOf(failure);
}

void SBasePluginPlatform::initialize() {
  SDK_ASSERT_MAIN();
  debugEnabled = SDataCenter::getInstance()->debugEnabled();
  hoverButtonLocation = 0;
  sendStatisticsDataWithLabel("init", std::nullopt);
  initSDK();
}

SAppInfoRef SBasePluginPlatform::getAppInfo() const { return SDataCenter::getInstance()->appInfo(); }

std::optional<ns::Dictionary> SBasePluginPlatform::getPlatformSDKParams() {
  return SDataCenter::getInstance()->getPlatformSDKParams();
}

std::optional<ns::Dictionary> SBasePluginPlatform::getUser() {
  SDK_ASSERT_MAIN();
  auto verified = user();
  return verified ? verified->getPropertys() : std::nullopt;
}

SGameLoginRef SBasePluginPlatform::gameSideOf(const SAccountLoginRef& login) {
  if (!login) return nullptr;
  return std::dynamic_pointer_cast<SGameLogin>(login->gameSide([] { return std::make_shared<SGameLogin>(); }));
}

SGameLoginRef SBasePluginPlatform::keptLogin() const {
  auto game = gameSideOf(accountLogin());
  return game && game->loginVerify() ? game : nullptr;
}

SGameLoginRef SBasePluginPlatform::login() const {
  auto kept = keptLogin();
  return kept ? kept : notLoggedIn_;
}

SLoginVerifyRef SBasePluginPlatform::loginVerify() const {
  auto kept = keptLogin();
  return kept ? kept->loginVerify() : nullptr;
}

SUserRef SBasePluginPlatform::user() const {
  auto kept = keptLogin();
  return kept ? kept->user() : nullptr;
}

SRoleInfoRef SBasePluginPlatform::roleInfo() const { return login()->roleInfo; }

void SBasePluginPlatform::clearTempData() {
  SDK_ASSERT_MAIN();
  notLoggedIn_ = std::make_shared<SGameLogin>();
  payInfo.reset();
}

void SBasePluginPlatform::doAntiAddictionQuery() {
  SDK_ASSERT_MAIN();
  SPluginPlatform::doAntiAddictionQuery();
  auto loginVerify = this->loginVerify();
  if (!loginVerify) {
    doAntiAddictionQueryFailure(SErrorPlatform::getCustomError(std::string("未登录状态不能调用防沉迷查询")));
    return;
  }
  if (loginVerify->antiAddictionStatus() == 1) {
    doPlatformAntiAddiction();
  } else {
    doAntiAddictionQuerySuccess(2);
  }
}

void SBasePluginPlatform::onRoleLevelUpgrade(std::uint64_t newRoleLevel) {
  SDK_ASSERT_MAIN();
  SPluginPlatform::onRoleLevelUpgrade(newRoleLevel);
  auto now = login();
  if (now->roleInfo) now->roleInfo->roleLevel = newRoleLevel;
  // A statistic names a player: with nobody logged in there is none to send.
  if (!now->user()) return;
  if (now->levelReported == newRoleLevel) return;
  now->levelReported = newRoleLevel;
  now->roleReported.reset();  // the role the page set last is not the one the server has now
  sendStatisticsDataWithLabel("gamelevelchange", std::nullopt);
}

void SBasePluginPlatform::onRoleNameUpdate(const std::optional<std::string>& newRoleName) {
  SDK_ASSERT_MAIN();
  SPluginPlatform::onRoleNameUpdate(newRoleName);
  auto now = login();
  if (now->roleInfo) now->roleInfo->roleName = newRoleName;
  if (!now->user()) return;
  if (now->nameReported == newRoleName) return;
  now->nameReported = newRoleName;
  now->roleReported.reset();
  sendStatisticsDataWithLabel("rolenamechange", std::nullopt);
}

void SBasePluginPlatform::setRoleInfo(const std::optional<ns::Dictionary>& params) {
  SDK_ASSERT_MAIN();
  applyRoleInfo(params);
}

bool SBasePluginPlatform::applyRoleInfo(const std::optional<ns::Dictionary>& params) {
  SPluginPlatform::setRoleInfo(params);
  auto now = login();
  now->roleInfo = params ? std::make_shared<SRoleInfo>(params) : nullptr;
  const SUserRef user = now->user();

  // Every check runs; the last failing one names the problem.
  std::optional<std::string> message;
  auto fail = [&](bool failing, const char* text) {
    if (failing) message = text;
  };
  const SRoleInfo* role = now->roleInfo.get();
  fail(!user, "还未登录成功?");
  fail(!role, "角色信息为空");
  fail(!role || isEmpty(role->roleId), "角色信息->角色ID为空");
  fail(!role || isEmpty(role->roleName), "角色信息->角色名为空");
  fail(!role || role->roleLevel == 0, "角色信息->角色等级小于或等于0");
  fail(role && role->roleVipLevel < 0, "角色信息->角色VIP等级小于0");
  fail(!role || isEmpty(role->zoneId), "角色信息->区服ID为空");
  fail(!role || isEmpty(role->zoneName), "角色信息->区服名为空");
  fail(role && role->balance < 0.0f, "角色信息->用户游戏币余额不能小于0");
  ns::Value isNewRole = params ? params->objectForKey("isNewRole") : ns::Value();
  fail(isNewRole.isNil(), "角色信息->是否新角色为空");
  std::int64_t isNew = SIntegerValue(isNewRole);
  fail(isNew != 0 && isNew != 1, "角色信息->是否新角色只能传0或1");

  if (message) {
    SHUD::showErrorWithStatus(*message);
    // While debugging, a bad role stops here so the game's developer notices it; the page's
    // data never raises across the bridge.
    if (debugEnabled) {
      SDKLog(ns::format("setRoleInfo: %@", *message));
      return false;
    }
  }
  // With nobody logged in the role is kept for the game, but there is no player to report it for.
  if (!user) return true;
  // The role the server heard last, from the same user, again: nothing to send.
  std::optional<ns::Dictionary> reported;
  if (params) {
    reported = params->mutableCopy();
    setText(*reported, "uid", user->userId);
    setText(*reported, "puid", user->platformUserId);
  }
  if (reported && now->roleReported && now->roleReported->isEqual(*reported)) return true;
  now->roleReported = reported;
  now->levelReported = role ? std::optional<std::uint64_t>(role->roleLevel) : std::nullopt;
  now->nameReported = role ? std::optional<std::optional<std::string>>(role->roleName) : std::nullopt;
  ns::Dictionary event;
  event.setObject(SDecimalText(role ? role->roleLevel : std::uint64_t{0}), "level");
  event.setObject(role && role->isNewRole ? "1" : "0", "isnew");
  sendStatisticsDataWithLabel("role", event);
  return true;
}

void SBasePluginPlatform::setHoverButtonLocation(std::uint64_t location) {
  SDK_ASSERT_MAIN();
  SPluginPlatform::setHoverButtonLocation(location);
  hoverButtonLocation = location;
}

void SBasePluginPlatform::setHoverButtonHidden(bool isHidden) {
  SDK_ASSERT_MAIN();
  SPluginPlatform::setHoverButtonHidden(isHidden);
  hoverButtonHidden = isHidden;
}

namespace {

// The coins the total buys (total in yuan times the rate, cut to whole coins), or nothing when
// that leaves the 64-bit range.
std::optional<std::int64_t> coinsOf(std::int64_t totalCents, std::uint64_t coinRate) {
  auto rate = static_cast<std::int64_t>(coinRate);
  if (totalCents < 0 || rate < 0) return std::nullopt;
  __int128 coins = static_cast<__int128>(totalCents) * rate / 100;
  if (coins > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return static_cast<std::int64_t>(coins);
}

bool tooLong(const std::optional<std::string>& text) {
  return text && ns::utf16Length(*text) > kMaxProductTextLength;
}

// Fills in the product name (and the coin name where it follows from the type). The request has
// passed the checks, so its total and coins exist.
void setDefaultProductName(SPayInfo& pay) {
  std::int64_t total = pay.totalCents().value_or(0);
  std::int64_t yuan = total / 100;
  std::int64_t coins = coinsOf(total, pay.coinRate).value_or(0);
  static const char* const kCards[] = {"月卡", "周卡", "季卡", "年卡", "终身卡"};
  std::uint64_t type = pay.productType;
  if (type == 0) {
    pay.productName = ns::format("%@%@", SDecimalText(coins), pay.coinName ? ns::Value(*pay.coinName) : ns::Value());
  } else if (type <= 5) {
    pay.productName = ns::format("%@元%s", SDecimalText(yuan), kCards[type - 1]);
    pay.coinName = kCards[type - 1];
  } else if (type <= 11) {
    pay.productName = "福利";
    pay.coinName = "福利";
  } else {
    pay.productName = "游戏币";
    pay.coinName = "游戏币";
  }
}

}  // namespace

ns::Dictionary SBasePluginPlatform::getCreatePayOrderParams() const {
  ns::Dictionary params;
  const SUserRef user = this->user();
  const SRoleInfoRef roleInfo = this->roleInfo();
  if (user) setText(params, "uid", user->userId);
  if (roleInfo) {
    setText(params, "roleid", roleInfo->roleId);
    setText(params, "rolename", roleInfo->roleName);
    params.setObject(SDecimalText(roleInfo->roleLevel), "level");
    setText(params, "psname", roleInfo->zoneName);
  }
  if (payInfo && !isEmpty(payInfo->zoneId)) {
    params.setObject(*payInfo->zoneId, "psid");
  } else if (roleInfo) {
    setText(params, "psid", roleInfo->zoneId);
  }
  if (payInfo) {
    params.setObject(SCentsText(payInfo->totalCents().value_or(0)), "amount");
    setText(params, "extinfo", payInfo->extendInfo);
    params.setObject(SDecimalText(payInfo->productType), "paytype");
  }
  return params;
}

void SBasePluginPlatform::doPay(const std::optional<ns::Dictionary>& params) {
  SDK_ASSERT_MAIN();
  SPluginPlatform::doPay(params);
  // One pay at a time, checked before anything of the new one is kept: each order costs a
  // server request, and a page repeating its command must not make one per repeat.
  auto asked = std::make_shared<SPayInfo>(params);
  if (isPaying()) {
    refusePayWhilePaying(asked);
    return;
  }
  if (isPlayTimeCovered()) {
    // The cover is over the game: no order is made for a pay the player could not finish.
    SDKLog("pay refused: the play-time cover is up");
    endUnorderedPay(asked, SErrorPlatform::getPayFailure());
    return;
  }
  logRefusedWhilePaying();
  payInfo = asked;
  const SPayInfo& pay = *payInfo;
  // The game user and role of the login session now: none when the session that was verified
  // has ended (a logout, a switch, another account's login, or its check failing).
  const SUserRef user = this->user();
  const SRoleInfoRef roleInfo = user ? this->roleInfo() : nullptr;

  std::optional<std::string> message;
  auto fail = [&](bool failing, const char* text) {
    if (failing) message = text;
  };
  // Count and rate arrive as unsigned fields; a negative text keeps its sign in the bits.
  auto atLeastOne = [](std::uint64_t value) { return static_cast<std::int64_t>(value) >= 1; };
  fail(!params, "支付信息为空");
  fail(!user, "未登录状态不能支付");
  // Money is whole cents: a price that rounds below one cent is no price.
  fail(!(pay.productPriceCents > 0), "支付信息中productPrice必须大于0");
  fail(!atLeastOne(pay.productCount), "支付信息中productCount必须大于0");
  fail(!atLeastOne(pay.coinRate), "支付信息中coinRate必须大于0");
  if (pay.productPriceCents > 0 && atLeastOne(pay.productCount)) {
    // An infinite or absurd price, or a count that overflows the total, lands here too.
    auto total = pay.totalCents();
    fail(!total || *total > kMaxOrderCents, "支付金额超出单笔上限");
    if (total && *total <= kMaxOrderCents && atLeastOne(pay.coinRate))
      fail(!coinsOf(*total, pay.coinRate), "支付信息中coinRate超出范围");
  }
  fail(tooLong(pay.productName), "支付信息中productName过长");
  fail(tooLong(pay.productDesc), "支付信息中productDesc过长");
  fail(tooLong(pay.coinName), "支付信息中coinName过长");
  fail(!roleInfo, "角色信息为空，未调用setRoleInfo?");
  if (message) {
    endUnorderedPay(payInfo, SErrorPlatform::getPayError(*message));
    return;
  }

  if (isEmpty(payInfo->productId)) {
    auto app = getAppInfo();
    std::int64_t yuan = pay.totalCents().value_or(0) / 100;
    payInfo->productId = ns::format("%@_%lu_%@", app && app->shortName() ? ns::Value(*app->shortName()) : ns::Value(),
                                    static_cast<unsigned long>(pay.productType), SDecimalText(yuan));
  }
  if (isEmpty(payInfo->productName)) setDefaultProductName(*payInfo);
  if (isEmpty(payInfo->productDesc)) payInfo->productDesc = ns::format("购买%@", *payInfo->productName);

  // The pay keeps its own copies: a later command or role report replaces payInfo and roleInfo.
  // (a verified user means a login lasts)
  const SAccountLoginRef askedUnder = accountLogin();
  auto underWay = std::make_shared<SPayUnderWay>(
      std::static_pointer_cast<SPayInfo>(payInfo->copy()),
      roleInfo ? std::static_pointer_cast<SRoleInfo>(roleInfo->copy()) : nullptr, askedUnder);
  payUnderWay_ = underWay;
  std::weak_ptr<SBasePluginPlatform> weakSelf = sharedFromThis<SBasePluginPlatform>();
  // The pay belongs to its login: when that ends, so does the pay.
  std::weak_ptr<SPayUnderWay> weakPay = underWay;
  underWay->bindToLogin(askedUnder ? askedUnder->whenEnded([weakSelf, weakPay] {
    auto self = weakSelf.lock();
    auto pay = weakPay.lock();
    if (self && pay) self->payLoginEnded(pay);
  })
                                   : nullptr);
  underWay->start(getCreatePayOrderParams(),
             [weakSelf](const SPayUnderWayRef& answered, const SPayOrderRef& order, const SErrorRef& error) {
               auto self = weakSelf.lock();
               if (!self) return;
               if (error) {
                 self->endPay(answered, error);
               } else {
                 self->onPayOrdered(answered, order);
               }
             });
}

void SBasePluginPlatform::payLoginEnded(const SPayUnderWayRef& pay) {
  if (pay != payUnderWay_) return;
  if (pay->stage() != SPayUnderWay::Stage::OrderOut) {
    // The pay centre ends its entry in the leaving account's name and answers for it, off screen;
    // meanwhile the next login may pay.
    SDKLog("the login of a pay in the pay centre has ended; the pay settles aside");
    settling_.push_back(std::move(payUnderWay_));
    logRefusedWhilePaying();
    return;
  }
  SDKLog("the login session of a pay whose order is out has ended; the pay ends unpaid");
  pay->cancel();
  doPayFailure(SErrorPlatform::getPayFailure());
}

void SBasePluginPlatform::endPay(const SPayUnderWayRef& pay, const SErrorRef& failure) {
  SDK_ASSERT_MAIN();
  auto aside = std::find(settling_.begin(), settling_.end(), pay);
  if (pay && aside != settling_.end()) {
    // Its one outcome, to the game as it is; the pay under way now is another login's.
    settling_.erase(aside);
    callback(failure ? SDKActionCodePayFailure : SDKActionCodePaySuccess, payOutcome(pay, failure));
    return;
  }
  if (!pay || pay != payUnderWay_) {
    SDKLog("a pay that has ended already was answered; nothing changes");
    return;
  }
  if (failure) {
    doPayFailure(failure);
  } else {
    doPaySuccess();
  }
}

void SBasePluginPlatform::refusePayWhilePaying(const SPayInfoRef& asked) {
  if (++refusedWhilePaying_ == 1) SDKLog("pay refused: another pay is under way (further refusals are counted)");
  // Straight to the page: doPayFailure would end the pay under way. Its own code: the page must
  // not read it as a failure of the pay under way, whose outcome is still to come.
  callback(SDKActionCodePayFailure, payOutcome(asked, nullptr, SErrorPlatform::getPayBusy()));
}

void SBasePluginPlatform::endUnorderedPay(const SPayInfoRef& asked, const SErrorRef& failure) {
  payUnderWay_.reset();
  logRefusedWhilePaying();
  callback(SDKActionCodePayFailure, payOutcome(asked, nullptr, failure));
}

void SBasePluginPlatform::logRefusedWhilePaying() {
  if (refusedWhilePaying_ > 1)
    SDKLog(ns::format("pay refused %llu times while another pay was under way",
                      static_cast<unsigned long long>(refusedWhilePaying_)));
  refusedWhilePaying_ = 0;
}

void SBasePluginPlatform::onPayOrdered(const SPayUnderWayRef& pay, const SPayOrderRef& payOrder) {
  SDK_ASSERT_MAIN();
  if (!pay || pay != payUnderWay_) {
    SDKLog("an order of a pay that has ended was answered; it opens nothing");
    return;
  }
  if (!payOrder) {
    endPay(pay, SErrorPlatform::getPayFailure());
    return;
  }
  if (isPlayTimeCovered()) {
    SDKLog("an order was answered under the play-time cover; it opens nothing");
    endPay(pay, SErrorPlatform::getPayFailure());
    return;
  }
  // A web-pay address that is not a web page counts as none: the order goes on as one without.
  if (auto address = SUtils::serverWebAddress(payOrder->wpu(), "-[SBasePluginPlatform onCreatePayOrderSuccess:] wpu")) {
    if (payOrder->opensInBrowser()) {
      auto application = ui::Application::sharedApplication();
      if (application) application->openURL(address);
    } else {
      SUtils::openWebView(*payOrder->wpu());
    }
    // A web payment reports nothing: the pay ends here.
    logRefusedWhilePaying();
    payUnderWay_.reset();
    return;
  }
  // An order the pay centre could not name is no order.
  if (isEmpty(payOrder->orderId())) {
    endPay(pay, SErrorPlatform::getPayFailure());
    return;
  }
  pay->enterPayCentre();
  doPayByOrder(payOrder);
}

void SBasePluginPlatform::doInitSDKSuccess() {
  SDK_ASSERT_MAIN();
  if (initSucceed) return;
  initSucceed = true;
  callback(SDKActionCodeInitSuccess, std::nullopt);
  if (didCallLoginMethod) doLogin();
}

void SBasePluginPlatform::doInitSDKFailure(const SErrorRef& error) {
  SDK_ASSERT_MAIN();
  initSucceed = false;
  callback(SDKActionCodeInitFailure, propertiesOf(error));
}

void SBasePluginPlatform::loginChecked(const SAccountLoginRef& login, const SLoginVerifyRef& result) {
  SDK_ASSERT_MAIN();
  auto verified = gameSideOf(login);
  if (!verified) {
    // The account it was asked for has left: the game hears nothing of it.
    SDKLog("a login verified after its login ended is dropped");
    return;
  }
  verified->verified(result);
  auto user = verified->user();
  callback(SDKActionCodeLoginSuccess, user ? user->getPropertys() : std::nullopt);
}

void SBasePluginPlatform::doLoginFailure(const SErrorRef& error) {
  SDK_ASSERT_MAIN();
  callback(SDKActionCodeLoginFailure, propertiesOf(error));
}

void SBasePluginPlatform::loginCheckFailed(const SAccountLoginRef& login, const SErrorRef& error) {
  SDK_ASSERT_MAIN();
  auto checked = gameSideOf(login);
  if (!checked) {
    SDKLog("a login check failed after its login ended; the game hears nothing of it");
    return;
  }
  // The login's account is not verified: it has no game user until a check succeeds.
  checked->unverified();
  if (error && error->asksForNewLogin()) {
    if (!checked->reLogin) {
      // The server asked for a fresh login: one silent attempt of this login before the game
      // hears of it. The login it begins has none of its own, or a server asking every time
      // would be logged in again for ever and the game would never hear.
      checked->reLogin = true;
      doReLogin(login->account());
      return;
    }
    SHUD::showErrorWithStatus(ui::shownServerText(error->message));
  }
  callback(SDKActionCodeLoginFailure, propertiesOf(error));
}

void SBasePluginPlatform::onActivateCanceled() {
  SDK_ASSERT_MAIN();
  callback(SDKActionCodeLoginFailure, propertiesOf(SErrorPlatform::getCustomError(std::string("取消激活"))));
}

void SBasePluginPlatform::doAccountSwitchLogoutSuccess() {
  SDK_ASSERT_MAIN();
  clearTempData();
  callback(SDKActionCodeAccountSwitchLogoutSuccess, std::nullopt);
}

void SBasePluginPlatform::doAccountSwitchFailure(const SErrorRef& error) {
  SDK_ASSERT_MAIN();
  callback(SDKActionCodeAccountSwitchFailure, propertiesOf(error));
}

void SBasePluginPlatform::doPaySuccess() {
  SDK_ASSERT_MAIN();
  const SPayUnderWayRef ended = std::move(payUnderWay_);
  payUnderWay_.reset();
  logRefusedWhilePaying();
  callback(SDKActionCodePaySuccess, payOutcome(ended, nullptr));
}

void SBasePluginPlatform::doPayFailure(const SErrorRef& error) {
  SDK_ASSERT_MAIN();
  const SPayUnderWayRef ended = std::move(payUnderWay_);
  payUnderWay_.reset();
  logRefusedWhilePaying();
  callback(SDKActionCodePayFailure, payOutcome(ended, error));
}

void SBasePluginPlatform::doAntiAddictionQuerySuccess(std::int64_t status) {
  SDK_ASSERT_MAIN();
  auto now = keptLogin();
  if (now && now->user() && now->loginVerify() && now->loginVerify()->antiAddictionStatus() == 1 &&
      now->certificationReported != status) {
    now->certificationReported = status;
    sendStatisticsDataWithLabel("certification", ns::Dictionary{{"is_adult", SDecimalText(status)}});
  }
  callback(SDKActionCodeAntiAddictionQuerySuccess, ns::Dictionary{{"result", SDecimalText(status)}});
}

void SBasePluginPlatform::doAntiAddictionQueryFailure(const SErrorRef& error) {
  SDK_ASSERT_MAIN();
  callback(SDKActionCodeAntiAddictionQueryFailure, propertiesOf(error));
}

// One verification, the delegate of its handler: it answers for the login it was asked under,
// and only while the platform holds it (a newer verification or its login's end lets it go).
class SBasePluginPlatform::LoginCheck : public SLoginVerifyHandlerDelegate {
 public:
  LoginCheck(std::weak_ptr<SBasePluginPlatform> platform, SAccountLoginRef login)
      : platform_(std::move(platform)), login_(std::move(login)) {}

  void onLoginVerifySuccess(const SLoginVerifyRef& result) override {
    if (auto platform = platform_.lock()) platform->loginChecked(login_, result);
  }
  void onLoginVerifyFailure(const SErrorRef& error) override {
    if (auto platform = platform_.lock()) platform->loginCheckFailed(login_, error);
  }
  void onActivateCanceled() override {
    if (auto platform = platform_.lock()) platform->onActivateCanceled();
  }

  std::weak_ptr<SBasePluginPlatform> platform_;
  SAccountLoginRef login_;
  SLoginVerifyHandlerRef handler;
  std::shared_ptr<void> endWatch;  // the login's end drops the check
};

void SBasePluginPlatform::dropLoginCheck() {
  auto check = std::move(loginCheck_);
  if (check && check->handler) check->handler->abandon();
}

void SBasePluginPlatform::doLoginVerify(const std::optional<ns::Dictionary>& params) {
  doLoginVerify(params, std::nullopt);
}

void SBasePluginPlatform::doLoginVerify(const std::optional<ns::Dictionary>& params,
                                        const std::optional<std::string>& reLoginSpentBy) {
  SDK_ASSERT_MAIN();
  dropLoginCheck();
  auto login = accountLogin();
  if (!login || !login->lasts()) {
    SDKLog("a login check with nobody logged in to the account platform: nothing is checked");
    doLoginFailure(SErrorPlatform::getLoginFailure());
    return;
  }
  // Only the same account's login inherits the spent allowance: another account logged in
  // inside that window has its own.
  if (reLoginSpentBy && login->account() == reLoginSpentBy) {
    if (auto side = gameSideOf(login)) side->reLogin = true;
  }
  std::weak_ptr<SBasePluginPlatform> weakSelf = sharedFromThis<SBasePluginPlatform>();
  auto check = std::make_shared<LoginCheck>(weakSelf, login);
  std::weak_ptr<LoginCheck> weakCheck = check;
  check->endWatch = login->whenEnded([weakSelf, weakCheck] {
    auto self = weakSelf.lock();
    auto ended = weakCheck.lock();
    if (self && ended && self->loginCheck_ == ended) self->dropLoginCheck();
  });
  loginVerifyHandler = std::make_shared<SLoginVerifyHandler>(params, check);
  check->handler = loginVerifyHandler;
  loginCheck_ = check;
  loginVerifyHandler->start();
}

void SBasePluginPlatform::sendStatisticsDataWithLabel(const std::string& label,
                                                      const std::optional<ns::Dictionary>& params) {
  SDK_ASSERT_MAIN();
  ns::Dictionary event = params ? params->mutableCopy() : ns::Dictionary();
  const SRoleInfoRef roleInfo = this->roleInfo();
  const SUserRef user = this->user();
  if (roleInfo) {
    setText(event, "roleid", roleInfo->roleId);
    setText(event, "rolename", roleInfo->roleName);
    setText(event, "psid", roleInfo->zoneId);
    setText(event, "psname", roleInfo->zoneName);
    event.setObject(SDecimalText(roleInfo->roleLevel), "rolelevel");
    setText(event, "fightvalue", roleInfo->fightValue);
  }
  if (user) {
    setText(event, "uid", user->userId);
    setText(event, "puid", user->platformUserId);
  }
  // A statistic names the player logged in; with nobody there is none to send. Only "init"
  // reports the game itself.
  if (!user && label != "init") return;
  // The statistics of a login go in its own queue, and its waiting events go with it; one that
  // fails waits for the network only while its login lasts.
  auto owner = login();
  if (!owner->statistics) {
    // A failed statistic waits for the network while its login lasts, as the login's handle says:
    // its side may outlive the login in someone's hands. The queue itself is kept on the side
    // (a handle the binding hands out may be made afresh on every call).
    std::function<bool()> lasts;
    if (user) {
      if (auto handle = accountLogin())
        lasts = [handle] { return handle->lasts(); };
      else
        lasts = [] { return false; };
    }
    owner->statistics = SStatisticsQueue::create([lasts](const std::string& label, const ns::Dictionary& params,
                                                         SStatisticsQueue::Done done) {
      try {
        SHttpUtils::requestWithPath(
            label, params,
            [label, done](const SRequestRef&, const ns::Value& response) {
              done();
              if (SHttpEntityBase(response).success())
                SDKLogBudgeted("Analytics " + label + " ok", ns::format("Analytics %@ 提交成功", label));
            },
            [label, done, lasts](const SRequestRef& request, const SErrorRef& error) {
              // (a replay from the retry queue that fails comes back here: `done` has already run)
              done();
              SDKLogBudgeted("Analytics " + label + " failed",
                             ns::format("Analytics %@ 提交失败，error is %@", label, error ? error->message : std::string()));
              if (request) request->setReplayWhile(lasts);
              SRequestCacheManager::getInstance()->addTempRequest(request);
            });
      } catch (const objc::Exception& e) {
        // A waiting event starts from another request's callback, where nothing may be thrown.
        SDKLog(ns::format("Analytics %@ not sent: %@", label, e.reason()));
        done();
      }
    });
  }
  owner->statistics->submit(label, std::move(event));
}

void SBasePluginPlatform::callback(std::int64_t action, const std::optional<ns::Dictionary>& result) {
  SDK_ASSERT_MAIN();
  if (auto module = SModuleManager::getInstance()->getModule(0)) module->callbackWithAction(action, result);
}
