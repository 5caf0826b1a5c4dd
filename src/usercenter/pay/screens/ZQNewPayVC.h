// ZQNewPayVC is the pay center: the screen on which a player pays one order of the game. The
// facade opens it with the order (role, server, amount, product texts, the game's extension
// string) and two result callbacks. It asks the user-center server which pay ways are open and
// what the player holds, shows the order at its discounted price, lets the player choose one of
// the pay styles the server's list offers (of six; none without a list it could read) and a
// coupon, pays, and reports the outcome through the callbacks.
//
// Platform coins and vouchers are paid on this screen. The web styles open the pay page
// (ZQWebPayVC) and, when the player comes back, show the result card and poll the server; the
// wallet app style hands a signed order to the wallet bridge and waits for the server's
// confirmation the same way.
//
// One entry is one order of the game, held in one value (ZQPayEntry): its phase, the account that
// opened it, its order number ("on", the same on every try, so the server never takes one order
// twice) and its last refusal. Every event goes through handle(), which runs what the entry's
// table says for the phase. A refused try keeps the pay center open for another; the game hears
// one outcome when the entry ends: a success when a try was paid, else the last refusal, else a
// cancellation; where a pay may be out without a confirmation, the server is asked once and its
// answer is the outcome, and where it gives none within kLeaveDeadline of the tap that ended the
// entry, the outcome is kUnsettled with kUnsettledCode. A logout, an account switch or the minors'
// cover ends the entry the same way. One order at a time; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/dispatch/Queue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ScrollView.h"
#include "ui/hud/sd_QVProgressHUD.h"
#include "usercenter/account/net/NetWorkManager.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/ui/ZQBaseVC.h"
#include "usercenter/pay/net/NSObjectZQPayAPI.h"
#include "usercenter/pay/screens/ZQCouponsModel.h"
#include "usercenter/pay/screens/ZQPayAmounts.h"
#include "usercenter/pay/screens/ZQPayEntry.h"
#include "usercenter/pay/screens/ZQPayNoticeView.h"
#include "usercenter/pay/screens/ZQPayWays.h"

class ZQWebPayVC;

// What an event of the pay center's entry carries.
struct ZQPayEventDetail {
  std::optional<std::string> message;  // the outcome's or the card's text
  long code = 0;
  std::optional<std::string> toast;
  ns::ErrorRef error;
  bool openBox = false;
  std::string address, title;  // a page order's page
  bool official = false;
  std::shared_ptr<APayInfo> wallet;  // a wallet order
};

class ZQNewPayVC : public ZQBaseVC, public NSObjectZQPayAPI {
 public:
  OBJC_CLASS(ZQNewPayVC)
  static constexpr const char* kStoryboardName = "ZQNewPayVC";
  static constexpr const char* kTitle = "充值中心";
  static constexpr const char* kBadAmount = "金额格式异常";
  static constexpr const char* kBadData = "数据格式错误";
  static constexpr const char* kPayFailed = "支付失败";
  static constexpr const char* kPaid = "支付成功";
  static constexpr const char* kWaiting = "支付中...";
  static constexpr const char* kCancelled = "取消充值";
  static constexpr const char* kOrderRefused = "无法通知服务器";
  static constexpr const char* kProcessing = "订单处理中，请稍候";
  // A coupon whose value is not a number from 0 to the order's price.
  static constexpr const char* kBadCoupon = "优惠券金额异常，不能使用";
  // The outcome when the server gave no readable answer about a pay that may be out.
  static constexpr const char* kUnsettled = "支付结果未知";
  // Failure codes: the card closed unconfirmed (or the player left), the order was refused, the
  // entry itself was refused (a bad amount, an order already open), the result is not known.
  static constexpr long kUnconfirmedCode = ZQPayCode::kUnconfirmed;
  static constexpr long kUnsettledCode = ZQPayCode::kUnsettled;
  static constexpr long kRefusedCode = ZQPayCode::kRefused;
  static constexpr long kEntryRefusedCode = ZQPayCode::kEntryRefused;
  static constexpr double kPollInterval = 2;
  static constexpr int kPollCount = 30;
  // Seconds from the tap (or logout, or cover) that ends an entry to its outcome, at most.
  static constexpr double kLeaveDeadline = 30;

  enum PayStyle : unsigned long { None = 0, WxH5 = 1, WalletH5 = 2, Coins = 3, Voucher = 4, WalletApp = 5, OfficialWx = 6 };

  // The facade's pay entry: refuses it (failure, code kEntryRefusedCode) when the login it was
  // asked under has ended or the minors' cover is up, checks the amount, keeps the order in a new
  // entry bound to that login, hides the floating ball and presents the pay center over the top
  // window.
  static void loadToPayVCWithroleid(const std::string& roleId, const std::string& serviceId, const std::string& money,
                                    const std::string& cpExtend, const std::string& productName,
                                    const std::string& productDesc, const ZQLoginTie& login,
                                    ZQPaySuccessCallback success, ZQPayFailedCallback faild);
  // The pay center that is open now, or nullptr: the one a window's screens present as the root
  // of a navigation and are not sending away (its presenter owns it while it shows it).
  static std::shared_ptr<ZQNewPayVC> openPayVC();

  ~ZQNewPayVC() override;

  void viewDidLoad() override;
  // The scrolling content starts below the status and navigation bars.
  void viewWillLayoutSubviews() override;
  bool shouldAutorotate() const override { return false; }

  // Pay ways and balances from the server.
  void loadData();
  void initUI();
  void setPayStyle(unsigned long style);
  void setPayViewWithPayStyle(unsigned long style, const ui::ButtonRef& currentBtn);

  // The rows' selection actions.
  void doWXPay() { selectStyle(WxH5, "微信H5"); }
  void doAPay() { selectStyle(WalletH5, "钱包H5"); }
  void doPtbPay() { selectStyle(Coins, "平台币"); }
  void doDjqPay() { selectStyle(Voucher, "代金券支付"); }
  void doGFAPay() { selectStyle(WalletApp, "钱包APP"); }
  void doGFWxPay() { selectStyle(OfficialWx, "官方微信H5"); }
  // The pay button.
  void doPay();
  // The coupon button: the coupon picker over the pay center, for the entry's own login; only
  // while a way to pay is being chosen and that login lasts.
  void goToCoupons();
  // Applies a chosen coupon to the amounts (always from the order amount), only while a way to
  // pay is being chosen. A coupon whose value is not a number from 0 to the price is refused with
  // kBadCoupon and changes nothing; one that names no id changes nothing either.
  void applyCoupon(const std::shared_ptr<ZQCouponsModel>& model);

  // Back: closes the pay center and brings the ball back, reporting the last refusal or, when
  // there was none, a cancellation. Refused (with a toast) while an order request or the last
  // question is out, whose answer decides the outcome; while the wallet or the page has an order,
  // the server is asked first.
  void popAction() override;
  bool isOrderRequestOut() const {
    return entry_.phase == ZQPayEntry::Phase::OrderOut || entry_.phase == ZQPayEntry::Phase::LeavingOrderOut;
  }
  ZQPayEntry::Phase phase() const { return entry_.phase; }
  const ZQPayEntry& entry() const { return entry_; }
  // The pay center's order number for this entry.
  const std::string& orderNumber() const { return entry_.orderNumber; }
  // The game's order this entry holds.
  const ZQPayOrderSlots& order() const { return entry_.order; }

  // The one door of every event: runs what the entry's table says for the phase it is in. When
  // the entry's login ends or the cover comes, the pay center leaves the screen at once; an entry
  // that still waits for its order's answer or the server's settles off screen, within
  // kLeaveDeadline, and holds back no later entry.
  using EventDetail = ZQPayEventDetail;
  void handle(ZQPayEntry::Event event, const EventDetail& detail = EventDetail());
  // The open entry ends: the minors' cover came.
  static void coverEntry();
  // Whether the pay center is on screen (an ended entry still settling is not).
  bool isOnScreen() const { return !offScreen_ && !closed_; }

  // Web and wallet orders.
  void goToPayWithType(const std::string& type, const std::string& title);
  void goToAPayAppPay();
  void goToGFWxPay();
  void payWithFree();

  // The result card and the poll.
  std::shared_ptr<ui::View> coverView();
  std::shared_ptr<ZQPayNoticeView> noticeView();
  void loadTimer();
  void resume() { loadTimer(); }
  void pause();

  unsigned long payStyle() const { return payStyle_; }
  unsigned long firstSelected() const { return firstSelected_; }
  // The ways the server's list offers this entry; none until it is read, none without one.
  const ZQPayWays& ways() const { return ways_; }
  // The server's price factor (ZQPayAmounts::kNoDiscount: none).
  float discount() const { return discount_; }
  bool isAPayTwo() const { return isAPayTwo_; }
  bool isWxpayTwo() const { return isWxpayTwo_; }
  std::shared_ptr<sd_QVProgressHUD> hud() const { return hud_; }
  const dispatch::TimerSourceRef& timer() const { return timer_; }
  ui::ButtonRef selectedIconBtn() const { return selectedIconBtn_.lock(); }

  // Outlets.
  std::weak_ptr<ui::Label> productNameL, moneyL, realMoneyL, discountL, remainPtbL, remainDjqL;
  std::weak_ptr<ui::Button> apayIconBtn, GFAPayIconBtn, wxIconBtn, GFWxIconBtn, ptbIconBtn, djqIconBtn;
  std::weak_ptr<ui::ScrollView> scrollView;
  std::weak_ptr<ui::Button> payBtn, couponsBtn;
  std::weak_ptr<ui::LayoutConstraint> apayViewH, GFAPayViewH, wxViewH, GFWxViewH, ptbViewH, djqViewH;
  std::weak_ptr<ui::LayoutConstraint> infoLeft, typeLeft;

 private:
  void selectStyle(unsigned long style, const char* label);
  void readPayWays(const ns::Value& reply);
  // No list was read (refused, unreadable, no known way): every row collapses, none can be chosen.
  void offerNoWay();
  void collapseRowsNotOffered();
  void removeHud();
  void setPayButtonEnabled(bool enabled);
  ZQPayOrder orderArguments();
  std::string realMoneyText(unsigned long style) const;
  // The card in the waiting, paid or given state, shown over the top window.
  void showCard(const ns::ErrorRef& error, const std::string& status);
  void showWaitingCard();
  bool isCardShown() const;
  void closeCard(const ns::ErrorRef& error, const std::string& status, bool openBox);
  void returnFromPage(const std::shared_ptr<ZQWebPayVC>& page);
  void pushPage(const std::string& address, const std::string& title, bool official);
  void popPage();
  // The actions of the entry's table.
  void run(ZQPayEntry::Action action, const EventDetail& detail);
  // Sends the chosen way's order request.
  void startOrder();
  void handToWallet(const std::shared_ptr<APayInfo>& info);
  // Asks the server about the entry's order, unless a question is out; `last`: the question
  // whose answer is the outcome.
  void askServer(bool last);
  void cancelQuestion();
  void startLeaveDeadline();
  // A web or wallet order's refusal or free order, as the order calls report it.
  void orderRefused(const OrderRefusal& refusal);
  void openBoxApp();
  // The report of this order's outcome, to run now or later; the outcome counts as reported.
  std::function<void()> outcomeReport(bool success, const std::string& message, long code);
  // Closes the pay center; `closed` runs once it has left the screen.
  void close(std::function<void()> closed = nullptr);
  // An ended entry that still settles leaves the screen now; it keeps itself until it closes.
  void leaveScreen();
  // The screen is gone: the ball hears it once per entry.
  void releaseBall();

  std::shared_ptr<sd_QVProgressHUD> hud_;
  unsigned long payStyle_ = None;
  unsigned long firstSelected_ = None;
  ZQPayWays ways_ = ZQPayWays::asking();
  float discount_ = ZQPayAmounts::kNoDiscount;
  bool isAPayTwo_ = false;
  bool isWxpayTwo_ = false;
  std::weak_ptr<ui::Button> selectedIconBtn_;
  std::shared_ptr<ui::View> coverView_;
  std::shared_ptr<ZQPayNoticeView> noticeView_;
  dispatch::TimerSourceRef timer_;
  dispatch::TimerSourceRef leaveDeadline_;
  ZQPayEntry entry_;
  bool closed_ = false;
  bool offScreen_ = false;
  bool ballReleased_ = false;
  std::shared_ptr<ZQNewPayVC> settling_;  // itself, while settling off screen
  unsigned long questions_ = 0;
  std::shared_ptr<objc::Object> activeObserver_;
};
