// One pay-center entry through its phases: the table itself, cell by cell, and rows that each
// bring an entry to a phase by the real roads (a held coin pay, a pay page, the wallet app, the waiting card, the last question), lets
// one event happen there, and checks what the game hears, what it shows, what the server was asked
// and in whose name, and what was charged: every acting cell has a row that fails when the cell's
// action or next phase changes. The server answers its result queries as each row says: truthfully,
// late, unreadably, with an error status, about another order, or dripping.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PayCenterFixture.h"
#include "WalletDoubles.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/pay/net/ZQPayClient.h"
#include "usercenter/pay/screens/ZQWebPayVC.h"

namespace uctest {
namespace {

using Phase = ZQPayEntry::Phase;
using Event = ZQPayEntry::Event;
using Answering = UserCenterPayWorld::Answering;

// What the game hears.
enum class Heard { Nothing, Paid, Cancelled, Unpaid, Unknown, Refused };

struct Cell {
  const char* name;
  Phase from;
  Event event;
  Answering answering = Answering::Truthful;  // how result queries are answered from the event on
  bool paidOnServer = false;                  // the server holds the entry's payment before the event
  std::optional<Phase> after{};               // the phase after the event (nullopt: closed)
  Heard heard = Heard::Nothing;
  int coinOrders = 0;                         // coin pays the server took for the entry, at the end
  const char* toast = nullptr;                // a toast the event shows at once
  const char* card = nullptr;                 // the result card's text after the event
  bool asksAtOnce = false;                    // the event asks the server at once (a new count of polls)
  // The event is handed to the entry as its source hands it over, for a cell no real road reaches
  // for certain: the question out is cancelled when the entry leaves, so no poll answers there;
  // the leave deadline ties with the deadline of the request out, which started no later.
  bool direct = false;
};

class PayEntryLifecycleTest : public WalletPayCenterTest {
 protected:
  static constexpr const char* kOtherUser = "player02";

  void SetUp() override {
    WalletPayCenterTest::SetUp();
    // The page order's page is served without paying: payments come only where a row says.
    server.setScript("paypage/h5", [](const UserCenterExchange&) {
      std::string html = "<html><head><title>收银台</title></head><body></body></html>";
      return UserCenterAnswer::raw(ns::Bytes(html.begin(), html.end()), 200, "text/html; charset=utf-8");
    });
    wallet->app->setHandler([](const ns::URLRef&, const std::string&) {});  // keeps the order
  }

  std::shared_ptr<ZQWebPayVC> page(const std::shared_ptr<ZQNewPayVC>& vc) {
    auto nav = vc->navigationController();
    return nav && !nav->viewControllers().empty() ? std::dynamic_pointer_cast<ZQWebPayVC>(nav->viewControllers().back())
                                                  : nullptr;
  }
  int coinOrders() {
    int n = 0;
    for (const auto& order : world().orders()) n += order.path == "Ttbpaynew/ttbnew" ? 1 : 0;
    return n;
  }
  void settleQuietly() {
    until(idle);
    app.pump();
  }

  static bool answersTheOrder(Event event) {
    return event == Event::OrderPaid || event == Event::OrderFree || event == Event::OrderRefused ||
           event == Event::OrderLost || event == Event::PageOrdered || event == Event::WalletOrdered;
  }
  static ns::URLRef walletReturn(const std::string& status, const std::string& orderId) {
    return ns::URL::URLWithString("ZenqorAPayScheme1001://safepay/?resultStatus=%7B" + status +
                                  "%7D;memo=%7B%7D;result=%7Bout_trade_no=" + orderId + "%7D");
  }

  // Holds the order request the row's event answers (a coin pay unless the event is a page's or a
  // wallet's order) and taps pay; false when the request did not arrive.
  bool sendHeldOrder(const std::shared_ptr<ZQNewPayVC>& vc, Event event) {
    std::string path = "Ttbpaynew/ttbnew";
    auto row = vc->ptbIconBtn;
    std::optional<UserCenterAnswer> answer;
    if (event == Event::PageOrdered || event == Event::OrderFree) {
      path = "H5pay/pay";
      row = vc->wxIconBtn;
      if (event == Event::OrderFree) answer = UserCenterAnswer::coded(ns::Dictionary{{"z", "11"}, {"b", "免支付"}});
    } else if (event == Event::WalletOrdered) {
      path = "APayapp/apppayios";
      row = vc->GFAPayIconBtn;
    } else if (event == Event::OrderRefused) {
      answer = UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"c", "平台币余额不足"}});
    } else if (event == Event::OrderLost) {
      const std::string garbage = "not an answer";
      answer = UserCenterAnswer::raw(ns::Bytes(garbage.begin(), garbage.end()), 200);
    }
    heldPath = path;
    coinGate = holdAnswers(path, answer);
    return payBy(vc, row) && until([&] { return coinGate->arrived(); });
  }

  // Brings a new entry to `phase` by its real road, the one on which `event` can happen; null when
  // it could not.
  std::shared_ptr<ZQNewPayVC> reach(Phase phase, Event event = Event::PayTap) {
    world().setPayWays({"3", "1", "5"});
    auto vc = open();
    if (!vc) return nullptr;
    rowEntry = vc;
    switch (phase) {
      case Phase::Choosing:
        break;
      case Phase::Closed:
        vc->popAction();
        app.advance(1);
        break;
      case Phase::OrderOut:
      case Phase::LeavingOrderOut:
        if (!sendHeldOrder(vc, event)) return nullptr;
        if (phase == Phase::LeavingOrderOut) ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch");
        break;
      case Phase::AwaitingServer:
        if (event == Event::WalletRefused || event == Event::WalletClaimed) {
          // The wallet has spoken once (a claim): the card waits for the server, the try still held.
          if (!payBy(vc, vc->GFAPayIconBtn) || !exchanged("APayapp/apppayios", 1)) return nullptr;
          app.advance(0.5);
          ui::EmulatedApps::shared().returnToHost(walletReturn("6002", world().orders().back().id));
          if (!until([&] { return polls() > 0; })) return nullptr;
          settleQuietly();
          break;
        }
        [[fallthrough]];
      case Phase::PageOut:
      case Phase::Confirmed:
      case Phase::Leaving:
        if (!payBy(vc, vc->wxIconBtn) || !exchanged("H5pay/pay", 1)) return nullptr;
        app.advance(1);
        if (!page(vc)) return nullptr;
        keptPage = page(vc);
        if (phase == Phase::PageOut) break;
        if (!tapBack(page(vc)) || !until([&] { return polls() > 0; })) return nullptr;
        settleQuietly();
        if (phase == Phase::Confirmed) {
          world().payNumber(vc->orderNumber());
          app.advance(ZQNewPayVC::kPollInterval);
          until([&] { return polls() > 1; });
          settleQuietly();
        }
        if (phase == Phase::Leaving) {
          world().setResultAnswering(Answering::Held);
          auto button = automation::findViewWithText("返回游戏");
          if (!button || !automation::tap(button) || !until([&] { return world().heldCount() > 0; })) return nullptr;
        }
        break;
      case Phase::WalletOut:
      case Phase::AwaitingWallet:
      case Phase::LeavingPayerOut:
        if (!payBy(vc, vc->GFAPayIconBtn) || !exchanged("APayapp/apppayios", 1)) return nullptr;
        app.advance(0.5);
        if (phase == Phase::AwaitingWallet) {
          // Back from the pay center while the wallet keeps the order.
          vc->popAction();
          if (!until([&] { return polls() > 0; })) return nullptr;
          settleQuietly();
        }
        if (phase == Phase::LeavingPayerOut) {
          world().setResultAnswering(Answering::Held);
          UserCenterNeighbours::coverPayCenter()();
          if (!until([&] { return world().heldCount() > 0; })) return nullptr;
        }
        break;
    }
    return vc->phase() == phase ? vc : nullptr;
  }

  void fire(const std::shared_ptr<ZQNewPayVC>& vc, Event event) {
    switch (event) {
      case Event::PayTap:
        vc->doPay();
        break;
      case Event::Back:
        vc->popAction();
        break;
      case Event::ReturnToGame: {
        auto button = automation::findViewWithText("返回游戏");
        ASSERT_TRUE(button && automation::tap(button));
        break;
      }
      case Event::AccountEnded:
        // The session ends, and the next account is logged in by the time anything goes out.
        ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch");
        ZQLoginSession::begin(kOtherUser, "sid-2");
        break;
      case Event::Covered:
        UserCenterNeighbours::coverPayCenter()();
        break;
      case Event::AppActive:
        ui::EmulatedApps::shared().returnToHost();
        break;
      case Event::PollTick:
        // Two ticks: the second finds the first one's question still out when the answer is held.
        app.advance(ZQNewPayVC::kPollInterval);
        until([&] { return world().heldCount() > 0 || NSObjectZQPayAPI::payClientsIdle(); });
        app.advance(ZQNewPayVC::kPollInterval);
        app.pump();
        mostQuestionsOut = std::max(mostQuestionsOut, ZQPayClient::shared()->tasks().size());
        break;
      case Event::LeaveDeadline:
        app.advance(ZQNewPayVC::kLeaveDeadline + 1);
        break;
      case Event::OrderPaid:
      case Event::OrderFree:
      case Event::OrderRefused:
      case Event::OrderLost:
      case Event::PageOrdered:
      case Event::WalletOrdered:
        // The held order request is answered.
        coinGate->open();
        until([&] { return coinGate->settled(); });
        until([&] { return server.exchangesFor(heldPath).size() > 0; });
        settleQuietly();
        break;
      case Event::WalletRefused:
        ui::EmulatedApps::shared().returnToHost(walletReturn("6001", world().orders().back().id));
        break;
      case Event::WalletClaimed:
        ui::EmulatedApps::shared().returnToHost(walletReturn("6002", world().orders().back().id));
        break;
      case Event::PageReturn:
        ASSERT_TRUE(keptPage);
        keptPage->popAction();
        break;
      case Event::PollsUsedUp:
        // Every poll is answered before the next tick; the one after the last is the event.
        for (int tick = 0; tick <= ZQNewPayVC::kPollCount + 2 && ZQNewPayVC::openPayVC() == vc; ++tick) {
          if (vc->phase() != Phase::AwaitingServer && vc->phase() != Phase::AwaitingWallet) break;
          app.advance(ZQNewPayVC::kPollInterval);
          settleQuietly();
        }
        break;
      default:
        FAIL() << "no road fires " << ZQPayEntry::nameOf(event);
    }
  }

  // Ends whatever is left of a row's entry and puts the world back.
  void endRow() {
    world().setResultAnswering(Answering::Truthful);
    if (coinGate) {
      // A held coin pay lands in the world's orders when its answer is made, even after the app gave
      // up on it: let it land in this row, not the next.
      coinGate->open();
      until([&] { return coinGate->settled(); });
    }
    coinGate = nullptr;
    keptPage = nullptr;
    // An entry still on screen, or settling off it, ends within its deadline.
    if (auto entry = std::exchange(rowEntry, nullptr); entry && entry->phase() != Phase::Closed) {
      entry->handle(Event::Covered);
      app.advance(ZQNewPayVC::kLeaveDeadline + 1);
    }
    settleQuietly();
    app.advance(1);
    if (!heldPath.empty()) server.setScript(heldPath, nullptr);
    heldPath.clear();
    if (ZQLoginSession::current().userName != kUser) {
      ZQLoginSession::begin(kUser, "sid-1");
      ZQLoginSession::chooseSubAccount("player01_1");
    }
  }

  std::shared_ptr<AnswerGate> coinGate;
  std::shared_ptr<ZQNewPayVC> rowEntry;
  std::string heldPath;
  std::shared_ptr<ZQWebPayVC> keptPage;
  std::size_t mostQuestionsOut = 0;
};

TEST_F(PayEntryLifecycleTest, EachRowsEventEndsInTheOutcomeItsRowNames) {
  static constexpr const char* kBusy = "订单处理中，请稍候";
  const Cell cells[] = {
      // Choosing: a tap pays; leaving, logout and the cover end it unpaid without asking.
      {"choosing, tap pays", Phase::Choosing, Event::PayTap, {}, false, std::nullopt, Heard::Paid, 1},
      {"choosing, back", Phase::Choosing, Event::Back, {}, false, std::nullopt, Heard::Cancelled},
      {"choosing, logout", Phase::Choosing, Event::AccountEnded, {}, false, std::nullopt, Heard::Cancelled},
      {"choosing, cover", Phase::Choosing, Event::Covered, {}, false, std::nullopt, Heard::Cancelled},
      // OrderOut: nothing new starts; ending waits for the answer out.
      {"order out, tap", Phase::OrderOut, Event::PayTap, {}, false, Phase::OrderOut, Heard::Nothing},
      {"order out, back", Phase::OrderOut, Event::Back, {}, false, Phase::OrderOut, Heard::Nothing, 0, kBusy},
      {"order out, logout", Phase::OrderOut, Event::AccountEnded, {}, false, Phase::LeavingOrderOut, Heard::Nothing},
      {"order out, cover", Phase::OrderOut, Event::Covered, {}, false, Phase::LeavingOrderOut, Heard::Nothing},
      // PageOut: no pay beside the page; ending asks the server in the entry's name, and while the
      // page may still take the payment "unpaid" settles nothing.
      {"page out, tap", Phase::PageOut, Event::PayTap, {}, false, Phase::PageOut, Heard::Nothing},
      {.name = "page out, back", .from = Phase::PageOut, .event = Event::Back, .after = Phase::AwaitingServer,
       .card = "支付中...", .asksAtOnce = true},
      {"page out, logout, unpaid", Phase::PageOut, Event::AccountEnded, {}, false, std::nullopt, Heard::Unknown},
      {"page out, cover, unpaid", Phase::PageOut, Event::Covered, {}, false, std::nullopt, Heard::Unknown},
      {"page out, logout, paid", Phase::PageOut, Event::AccountEnded, {}, true, std::nullopt, Heard::Paid},
      {"page out, cover, unreadable", Phase::PageOut, Event::Covered, Answering::Unreadable, false, std::nullopt,
       Heard::Unknown},
      // WalletOut: coming back without a result asks; ending asks.
      {"wallet out, tap", Phase::WalletOut, Event::PayTap, {}, false, Phase::WalletOut, Heard::Nothing},
      {"wallet out, front again", Phase::WalletOut, Event::AppActive, {}, false, Phase::AwaitingWallet, Heard::Nothing},
      {"wallet out, back", Phase::WalletOut, Event::Back, {}, false, Phase::AwaitingWallet, Heard::Nothing},
      {"wallet out, cover, paid", Phase::WalletOut, Event::Covered, {}, true, std::nullopt, Heard::Paid},
      {"wallet out, logout, paid", Phase::WalletOut, Event::AccountEnded, {}, true, std::nullopt, Heard::Paid},
      {"wallet out, logout, unpaid", Phase::WalletOut, Event::AccountEnded, {}, false, std::nullopt, Heard::Unknown},
      {"wallet out, cover, held", Phase::WalletOut, Event::Covered, Answering::Held, false, Phase::LeavingPayerOut,
       Heard::Nothing},
      // AwaitingServer: no pay; the poll and the last question decide.
      {"waiting, tap", Phase::AwaitingServer, Event::PayTap, {}, false, Phase::AwaitingServer, Heard::Nothing},
      {"waiting, tick, paid", Phase::AwaitingServer, Event::PollTick, {}, true, Phase::Confirmed, Heard::Nothing},
      {"waiting, tick, error status over paid", Phase::AwaitingServer, Event::PollTick, Answering::ErrorStatusPaid, true,
       Phase::AwaitingServer, Heard::Nothing},
      {"waiting, tick, another order", Phase::AwaitingServer, Event::PollTick, Answering::AnotherOrder, false,
       Phase::AwaitingServer, Heard::Nothing},
      {"waiting, tick while held", Phase::AwaitingServer, Event::PollTick, Answering::Held, false,
       Phase::AwaitingServer, Heard::Nothing},
      {"waiting, return, unpaid", Phase::AwaitingServer, Event::ReturnToGame, {}, false, std::nullopt, Heard::Unpaid},
      {"waiting, return, paid", Phase::AwaitingServer, Event::ReturnToGame, {}, true, std::nullopt, Heard::Paid},
      {"waiting, return, unreadable", Phase::AwaitingServer, Event::ReturnToGame, Answering::Unreadable, true,
       std::nullopt, Heard::Unknown},
      {"waiting, return, error status over paid", Phase::AwaitingServer, Event::ReturnToGame,
       Answering::ErrorStatusPaid, false, std::nullopt, Heard::Unknown},
      {"waiting, return, another order", Phase::AwaitingServer, Event::ReturnToGame, Answering::AnotherOrder, false,
       std::nullopt, Heard::Unknown},
      {"waiting, return, hang-up", Phase::AwaitingServer, Event::ReturnToGame, Answering::HangUp, true, std::nullopt,
       Heard::Unknown},
      {"waiting, return, held", Phase::AwaitingServer, Event::ReturnToGame, Answering::Held, true, Phase::Leaving,
       Heard::Nothing},
      {"waiting, logout, paid", Phase::AwaitingServer, Event::AccountEnded, {}, true, std::nullopt, Heard::Paid},
      {"waiting, logout, unpaid", Phase::AwaitingServer, Event::AccountEnded, {}, false, std::nullopt, Heard::Unpaid},
      {"waiting, cover, unpaid", Phase::AwaitingServer, Event::Covered, {}, false, std::nullopt, Heard::Unpaid},
      {"waiting, back, unpaid", Phase::AwaitingServer, Event::Back, {}, false, std::nullopt, Heard::Unpaid},
      {"waiting, the wallet refuses after its claim", Phase::AwaitingServer, Event::WalletRefused, {}, false,
       Phase::AwaitingServer, Heard::Nothing, 0, nullptr, "取消充值"},
      {.name = "waiting, the wallet claims again", .from = Phase::AwaitingServer, .event = Event::WalletClaimed,
       .after = Phase::AwaitingServer, .card = "支付中...", .asksAtOnce = true},
      {"waiting, back from the page again", Phase::AwaitingServer, Event::PageReturn, {}, false,
       Phase::AwaitingServer, Heard::Nothing, 0, nullptr, "支付中...", true},
      // AwaitingWallet: the wallet still holds the order; leaving settles only on "paid".
      {"waiting on the wallet, tap", Phase::AwaitingWallet, Event::PayTap, {}, false, Phase::AwaitingWallet,
       Heard::Nothing},
      {"waiting on the wallet, return, unpaid", Phase::AwaitingWallet, Event::ReturnToGame, {}, false, std::nullopt,
       Heard::Unknown},
      {"waiting on the wallet, back, unpaid", Phase::AwaitingWallet, Event::Back, {}, false, std::nullopt,
       Heard::Unknown},
      {"waiting on the wallet, logout, unpaid", Phase::AwaitingWallet, Event::AccountEnded, {}, false, std::nullopt,
       Heard::Unknown},
      {"waiting on the wallet, cover, unpaid", Phase::AwaitingWallet, Event::Covered, {}, false, std::nullopt,
       Heard::Unknown},
      {"waiting on the wallet, cover, paid", Phase::AwaitingWallet, Event::Covered, {}, true, std::nullopt,
       Heard::Paid},
      {"waiting on the wallet, tick, paid", Phase::AwaitingWallet, Event::PollTick, {}, true, Phase::Confirmed,
       Heard::Nothing},
      {"waiting on the wallet, the wallet refuses", Phase::AwaitingWallet, Event::WalletRefused, {}, false,
       Phase::AwaitingServer, Heard::Nothing, 0, nullptr, "取消充值"},
      // Its claim hands the order back to the server: leaving then settles on "unpaid" too.
      {.name = "waiting on the wallet, the wallet claims", .from = Phase::AwaitingWallet,
       .event = Event::WalletClaimed, .after = Phase::AwaitingServer, .card = "支付中...", .asksAtOnce = true},
      {"waiting on the wallet, polls used up, unpaid", Phase::AwaitingWallet, Event::PollsUsedUp, {}, false,
       std::nullopt, Heard::Unknown},
      // The poll's count runs out: one last question, and only "paid" settles.
      {"waiting, polls used up, unpaid", Phase::AwaitingServer, Event::PollsUsedUp, {}, false, std::nullopt,
       Heard::Unknown},
      // Confirmed: every way out is the success, at once.
      {"confirmed, tap", Phase::Confirmed, Event::PayTap, {}, true, Phase::Confirmed, Heard::Nothing},
      {"confirmed, cover", Phase::Confirmed, Event::Covered, Answering::Held, true, std::nullopt, Heard::Paid},
      {"confirmed, logout", Phase::Confirmed, Event::AccountEnded, Answering::Held, true, std::nullopt, Heard::Paid},
      {"confirmed, return", Phase::Confirmed, Event::ReturnToGame, Answering::Held, true, std::nullopt, Heard::Paid},
      {"confirmed, back", Phase::Confirmed, Event::Back, Answering::Held, true, std::nullopt, Heard::Paid},
      // LeavingOrderOut: the order's answer decides; the deadline bounds it.
      {"leaving, order out, tap", Phase::LeavingOrderOut, Event::PayTap, {}, false, Phase::LeavingOrderOut,
       Heard::Nothing},
      {"leaving, order out, back", Phase::LeavingOrderOut, Event::Back, {}, false, Phase::LeavingOrderOut,
       Heard::Nothing, 0, kBusy},
      {"leaving, order out, deadline", Phase::LeavingOrderOut, Event::LeaveDeadline, {}, false, std::nullopt,
       Heard::Unknown},
      {.name = "leaving, order out, the deadline first", .from = Phase::LeavingOrderOut,
       .event = Event::LeaveDeadline, .heard = Heard::Unknown, .direct = true},
      {"leaving, order out, paid", Phase::LeavingOrderOut, Event::OrderPaid, {}, false, std::nullopt, Heard::Paid, 1},
      {"leaving, order out, free", Phase::LeavingOrderOut, Event::OrderFree, {}, false, std::nullopt, Heard::Paid},
      {"leaving, order out, refused", Phase::LeavingOrderOut, Event::OrderRefused, {}, false, std::nullopt,
       Heard::Refused},
      {"leaving, order out, lost, unpaid", Phase::LeavingOrderOut, Event::OrderLost, {}, false, std::nullopt,
       Heard::Unpaid},
      {"leaving, order out, page", Phase::LeavingOrderOut, Event::PageOrdered, {}, false, std::nullopt,
       Heard::Cancelled},
      {"leaving, order out, wallet", Phase::LeavingOrderOut, Event::WalletOrdered, {}, false, std::nullopt,
       Heard::Cancelled},
      // Leaving: nothing starts, back waits, and the deadline counted from the tap ends it.
      {"leaving, tap", Phase::Leaving, Event::PayTap, Answering::Held, false, Phase::Leaving, Heard::Nothing},
      {"leaving, back", Phase::Leaving, Event::Back, Answering::Held, false, Phase::Leaving, Heard::Nothing, 0, kBusy},
      {"leaving, logout", Phase::Leaving, Event::AccountEnded, Answering::Held, false, Phase::Leaving, Heard::Nothing},
      {"leaving, deadline", Phase::Leaving, Event::LeaveDeadline, Answering::Held, true, std::nullopt, Heard::Unknown},
      {.name = "leaving, the deadline first", .from = Phase::Leaving, .event = Event::LeaveDeadline,
       .answering = Answering::Held, .heard = Heard::Unknown, .direct = true},
      {.name = "leaving, a poll's paid", .from = Phase::Leaving, .event = Event::PollPaid,
       .answering = Answering::Held, .heard = Heard::Paid, .direct = true},
      // LeavingPayerOut: back waits for the question out.
      {"leaving, payer out, back", Phase::LeavingPayerOut, Event::Back, Answering::Held, false,
       Phase::LeavingPayerOut, Heard::Nothing, 0, kBusy},
      {"leaving, payer out, deadline", Phase::LeavingPayerOut, Event::LeaveDeadline, Answering::Held, false,
       std::nullopt, Heard::Unknown},
      {.name = "leaving, payer out, the deadline first", .from = Phase::LeavingPayerOut,
       .event = Event::LeaveDeadline, .answering = Answering::Held, .heard = Heard::Unknown, .direct = true},
      {.name = "leaving, payer out, a poll's paid", .from = Phase::LeavingPayerOut, .event = Event::PollPaid,
       .answering = Answering::Held, .heard = Heard::Paid, .direct = true},
      // Closed: nothing changes the outcome heard.
      {"closed, logout", Phase::Closed, Event::AccountEnded, {}, false, std::nullopt, Heard::Cancelled},
      {"closed, cover", Phase::Closed, Event::Covered, {}, false, std::nullopt, Heard::Cancelled},
  };
  std::set<std::string> earlierNumbers;
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.name);
    *outcome = PayOutcome();
    server.clearLog();
    world().setCoins(kUser, 100);
    const int coinOrdersBefore = coinOrders();
    auto vc = reach(c.from, c.event);
    ASSERT_TRUE(vc) << "could not reach " << ZQPayEntry::nameOf(c.from);
    const std::string number = vc->orderNumber();
    if (c.paidOnServer) world().payNumber(number);
    world().setResultAnswering(c.answering);
    const std::size_t pollsBefore = polls();
    if (c.direct) {
      vc->handle(c.event);
    } else {
      fire(vc, c.event);
    }
    if (c.toast) {
      const auto shown = toasts();
      EXPECT_NE(std::find(shown.begin(), shown.end(), std::string(c.toast)), shown.end()) << "no toast " << c.toast;
    }
    // With an answer held the clients never go idle: a moment is all there is to wait.
    const bool held = c.answering == Answering::Held ||
                      ((c.from == Phase::OrderOut || c.from == Phase::LeavingOrderOut) && !answersTheOrder(c.event));
    if (held) {
      app.pump();
      waitFor([] { return false; }, 0.2);
      app.pump();
    } else {
      app.advance(0.1);
      settleQuietly();
    }
    app.advance(1);
    if (c.card) {
      EXPECT_EQ(cardText(vc), c.card);
    }
    if (c.asksAtOnce) {
      EXPECT_GT(polls(), pollsBefore) << "the server was not asked at once";
    }
    if (c.after) {
      // An entry its login or the cover ended waits off screen and holds back no new entry.
      const bool ended = c.event == Event::AccountEnded || c.event == Event::Covered ||
                         c.from == Phase::LeavingOrderOut || c.from == Phase::LeavingPayerOut;
      EXPECT_EQ(vc->isOnScreen(), !ended);
      EXPECT_EQ(ZQNewPayVC::openPayVC(), ended ? nullptr : vc);
      auto nav = vc->navigationController();
      EXPECT_EQ(nav && nav->isViewLoaded() && nav->view()->window() != nullptr, !ended);
      EXPECT_EQ(ZQPayEntry::nameOf(vc->phase()), std::string(ZQPayEntry::nameOf(*c.after)));
      // Only the choosing screen takes a pay.
      EXPECT_EQ(vc->payBtn.lock()->isEnabled(), *c.after == Phase::Choosing);
    } else {
      EXPECT_FALSE(ZQNewPayVC::openPayVC());
      EXPECT_EQ(ZQPayEntry::nameOf(vc->phase()), std::string("Closed"));
      // Nothing of the ended entry stays on screen: its whole navigation left, a pushed page too.
      auto nav = vc->navigationController();
      EXPECT_FALSE(nav && nav->isViewLoaded() && nav->view()->window()) << "the pay center stays on screen";
    }
    // One outcome at most, and the one the row says.
    const std::size_t heard = outcome->successes.size() + outcome->failures.size();
    EXPECT_EQ(heard, c.heard == Heard::Nothing ? 0u : 1u);
    switch (c.heard) {
      case Heard::Nothing: break;
      case Heard::Paid:
        EXPECT_EQ(outcome->successes.size(), 1u);
        break;
      case Heard::Cancelled:
        EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"取消充值", "1", "6.00"}}));
        break;
      case Heard::Unpaid:
        EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付失败", "1", "6.00"}}));
        break;
      case Heard::Unknown:
        EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付结果未知", "23", "6.00"}}));
        break;
      case Heard::Refused:
        EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"平台币余额不足", "3", "6.00"}}));
        break;
    }
    // Every question about the entry names the entry's own order and account, one at a time. An
    // earlier row's last question may reach the server's log only now (its entry gave up on it at
    // its deadline, or it was held): it names its own entry, not this one.
    for (const auto& x : server.exchangesFor(kPoll)) {
      if (earlierNumbers.count(x.text("on")) == 0) {
        EXPECT_EQ(x.text("on"), number);
      }
      EXPECT_EQ(x.text("z"), kUser);
    }
    earlierNumbers.insert(number);
    if (c.event == Event::PollTick && c.answering == Answering::Held) {
      EXPECT_EQ(mostQuestionsOut, 1u) << "a tick asked while a question was out";
    }
    for (const auto& order : world().orders()) EXPECT_EQ(order.user, kUser) << order.path;
    EXPECT_EQ(coinOrders() - coinOrdersBefore, c.coinOrders);
    endRow();
    // Whatever came after the row, the game heard no second outcome.
    EXPECT_LE(outcome->successes.size() + outcome->failures.size(), 1u);
  }
}

// The table, cell by cell: every cell that acts leads where its action goes. A closing action
// (an outcome) and only it leads to Closed; a refusal, a poll or a new count of polls keeps the
// phase; nothing acts once closed; the end of the account or the cover acts in every phase where
// the entry is not leaving already; and only the choosing screen starts an order.
TEST(PayEntryTableTest, EveryActingCellLeadsWhereItsActionGoes) {
  using Action = ZQPayEntry::Action;
  std::size_t acting = 0;
  for (std::size_t p = 0; p < ZQPayEntry::kPhases; ++p) {
    const auto phase = static_cast<Phase>(p);
    for (std::size_t e = 0; e < ZQPayEntry::kEvents; ++e) {
      const auto event = static_cast<Event>(e);
      const ZQPayEntry::Cell cell = ZQPayEntry::actionFor(phase, event);
      SCOPED_TRACE(std::string(ZQPayEntry::nameOf(phase)) + " x " + ZQPayEntry::nameOf(event) + " -> " +
                   ZQPayEntry::nameOf(cell.action) + ", " + ZQPayEntry::nameOf(cell.next));
      if (cell.action == Action::Ignore) {
        EXPECT_EQ(cell.next, phase);
        continue;
      }
      ++acting;
      EXPECT_NE(phase, Phase::Closed);
      EXPECT_EQ(ZQPayEntry::closes(cell.action), cell.next == Phase::Closed);
      if (cell.action == Action::RefuseBusy || cell.action == Action::Poll || cell.action == Action::RestartPoll) {
        EXPECT_EQ(cell.next, phase);
      }
      if (cell.action == Action::StartOrder) {
        EXPECT_EQ(phase, Phase::Choosing);
      }
      if (cell.action == Action::LeaveAsking) {
        EXPECT_TRUE(cell.next == Phase::Leaving || cell.next == Phase::LeavingPayerOut);
      }
    }
    const bool leaving = phase == Phase::LeavingOrderOut || phase == Phase::Leaving ||
                         phase == Phase::LeavingPayerOut || phase == Phase::Closed;
    for (Event end : {Event::AccountEnded, Event::Covered}) {
      EXPECT_EQ(ZQPayEntry::actionFor(phase, end).action != Action::Ignore, !leaving) << ZQPayEntry::nameOf(phase);
    }
    // Only "paid" settles an entry left while an outside payer may still pay.
    if (phase == Phase::LeavingPayerOut) {
      EXPECT_EQ(ZQPayEntry::actionFor(phase, Event::QuestionUnpaid).action, Action::SettleUnknown);
      EXPECT_EQ(ZQPayEntry::actionFor(phase, Event::QuestionPaid).action, Action::ReportPaid);
    }
  }
  EXPECT_EQ(acting, 66u);
  // The poll running out is an event with its own outcome.
  EXPECT_EQ(ZQPayEntry::actionFor(Phase::AwaitingServer, Event::PollsUsedUp).next, Phase::LeavingPayerOut);
}

// What each cell of the table should do, written out whole: (phase, event) -> (action, next). Any
// cell not listed does nothing and keeps the phase.
struct ExpectedCell {
  Phase phase;
  Event event;
  ZQPayEntry::Action action;
  Phase next;
};

using A = ZQPayEntry::Action;
const std::vector<ExpectedCell>& expectedTable() {
  static const std::vector<ExpectedCell> cells = {
      {Phase::Choosing, Event::PayTap, A::StartOrder, Phase::OrderOut},
      {Phase::Choosing, Event::Back, A::LeaveUnpaid, Phase::Closed},
      {Phase::Choosing, Event::AccountEnded, A::LeaveUnpaid, Phase::Closed},
      {Phase::Choosing, Event::Covered, A::LeaveUnpaid, Phase::Closed},
      {Phase::OrderOut, Event::Back, A::RefuseBusy, Phase::OrderOut},
      {Phase::OrderOut, Event::OrderPaid, A::ReportPaid, Phase::Closed},
      {Phase::OrderOut, Event::OrderFree, A::ShowPaidCard, Phase::Confirmed},
      {Phase::OrderOut, Event::OrderRefused, A::KeepRefusal, Phase::Choosing},
      {Phase::OrderOut, Event::OrderLost, A::AwaitServer, Phase::AwaitingServer},
      {Phase::OrderOut, Event::PageOrdered, A::OpenPage, Phase::PageOut},
      {Phase::OrderOut, Event::WalletOrdered, A::HandToWallet, Phase::WalletOut},
      {Phase::OrderOut, Event::AccountEnded, A::LeaveAfterOrder, Phase::LeavingOrderOut},
      {Phase::OrderOut, Event::Covered, A::LeaveAfterOrder, Phase::LeavingOrderOut},
      {Phase::PageOut, Event::Back, A::AwaitServer, Phase::AwaitingServer},
      {Phase::PageOut, Event::PageReturn, A::AwaitServer, Phase::AwaitingServer},
      {Phase::PageOut, Event::AccountEnded, A::LeaveAsking, Phase::LeavingPayerOut},
      {Phase::PageOut, Event::Covered, A::LeaveAsking, Phase::LeavingPayerOut},
      {Phase::WalletOut, Event::Back, A::AwaitServer, Phase::AwaitingWallet},
      {Phase::WalletOut, Event::WalletRefused, A::ShowWalletCard, Phase::AwaitingServer},
      {Phase::WalletOut, Event::WalletClaimed, A::AwaitServer, Phase::AwaitingServer},
      {Phase::WalletOut, Event::AppActive, A::AwaitServer, Phase::AwaitingWallet},
      {Phase::WalletOut, Event::AccountEnded, A::LeaveAsking, Phase::LeavingPayerOut},
      {Phase::WalletOut, Event::Covered, A::LeaveAsking, Phase::LeavingPayerOut},
      {Phase::AwaitingServer, Event::Back, A::LeaveAsking, Phase::Leaving},
      {Phase::AwaitingServer, Event::ReturnToGame, A::LeaveAsking, Phase::Leaving},
      {Phase::AwaitingServer, Event::PollPaid, A::ShowPaidCard, Phase::Confirmed},
      {Phase::AwaitingServer, Event::WalletRefused, A::ShowWalletCard, Phase::AwaitingServer},
      {Phase::AwaitingServer, Event::WalletClaimed, A::RestartPoll, Phase::AwaitingServer},
      {Phase::AwaitingServer, Event::PageReturn, A::RestartPoll, Phase::AwaitingServer},
      {Phase::AwaitingServer, Event::AccountEnded, A::LeaveAsking, Phase::Leaving},
      {Phase::AwaitingServer, Event::Covered, A::LeaveAsking, Phase::Leaving},
      {Phase::AwaitingServer, Event::PollTick, A::Poll, Phase::AwaitingServer},
      {Phase::AwaitingServer, Event::PollsUsedUp, A::LeaveAsking, Phase::LeavingPayerOut},
      {Phase::AwaitingWallet, Event::Back, A::LeaveAsking, Phase::LeavingPayerOut},
      {Phase::AwaitingWallet, Event::ReturnToGame, A::LeaveAsking, Phase::LeavingPayerOut},
      {Phase::AwaitingWallet, Event::PollPaid, A::ShowPaidCard, Phase::Confirmed},
      {Phase::AwaitingWallet, Event::WalletRefused, A::ShowWalletCard, Phase::AwaitingServer},
      {Phase::AwaitingWallet, Event::WalletClaimed, A::AwaitServer, Phase::AwaitingServer},
      {Phase::AwaitingWallet, Event::AccountEnded, A::LeaveAsking, Phase::LeavingPayerOut},
      {Phase::AwaitingWallet, Event::Covered, A::LeaveAsking, Phase::LeavingPayerOut},
      {Phase::AwaitingWallet, Event::PollTick, A::Poll, Phase::AwaitingWallet},
      {Phase::AwaitingWallet, Event::PollsUsedUp, A::LeaveAsking, Phase::LeavingPayerOut},
      {Phase::Confirmed, Event::Back, A::ReportPaid, Phase::Closed},
      {Phase::Confirmed, Event::ReturnToGame, A::ReportPaid, Phase::Closed},
      {Phase::Confirmed, Event::AccountEnded, A::ReportPaid, Phase::Closed},
      {Phase::Confirmed, Event::Covered, A::ReportPaid, Phase::Closed},
      {Phase::LeavingOrderOut, Event::Back, A::RefuseBusy, Phase::LeavingOrderOut},
      {Phase::LeavingOrderOut, Event::OrderPaid, A::ReportPaid, Phase::Closed},
      {Phase::LeavingOrderOut, Event::OrderFree, A::ReportPaid, Phase::Closed},
      {Phase::LeavingOrderOut, Event::OrderRefused, A::EndWithRefusal, Phase::Closed},
      {Phase::LeavingOrderOut, Event::OrderLost, A::AskNow, Phase::Leaving},
      {Phase::LeavingOrderOut, Event::PageOrdered, A::LeaveUnpaid, Phase::Closed},
      {Phase::LeavingOrderOut, Event::WalletOrdered, A::LeaveUnpaid, Phase::Closed},
      {Phase::LeavingOrderOut, Event::LeaveDeadline, A::SettleUnknown, Phase::Closed},
      {Phase::Leaving, Event::Back, A::RefuseBusy, Phase::Leaving},
      {Phase::Leaving, Event::PollPaid, A::ReportPaid, Phase::Closed},
      {Phase::Leaving, Event::QuestionPaid, A::ReportPaid, Phase::Closed},
      {Phase::Leaving, Event::QuestionUnpaid, A::SettleUnpaid, Phase::Closed},
      {Phase::Leaving, Event::QuestionUnanswered, A::SettleUnknown, Phase::Closed},
      {Phase::Leaving, Event::LeaveDeadline, A::SettleUnknown, Phase::Closed},
      {Phase::LeavingPayerOut, Event::Back, A::RefuseBusy, Phase::LeavingPayerOut},
      {Phase::LeavingPayerOut, Event::PollPaid, A::ReportPaid, Phase::Closed},
      {Phase::LeavingPayerOut, Event::QuestionPaid, A::ReportPaid, Phase::Closed},
      {Phase::LeavingPayerOut, Event::QuestionUnpaid, A::SettleUnknown, Phase::Closed},
      {Phase::LeavingPayerOut, Event::QuestionUnanswered, A::SettleUnknown, Phase::Closed},
      {Phase::LeavingPayerOut, Event::LeaveDeadline, A::SettleUnknown, Phase::Closed},
  };
  return cells;
}

ZQPayEntry::Cell expectedCell(Phase phase, Event event) {
  for (const ExpectedCell& c : expectedTable())
    if (c.phase == phase && c.event == event) return {c.action, c.next};
  return {A::Ignore, phase};
}

// Every cell of `table` that differs from the expected table, named: "AwaitingWallet x
// PollsUsedUp: LeaveAsking, LeavingPayerOut expected; LeaveAsking, Leaving found".
std::vector<std::string> cellsThatDiffer(const std::function<ZQPayEntry::Cell(Phase, Event)>& table) {
  auto name = [](A action, Phase next) {
    return std::string(ZQPayEntry::nameOf(action)) + ", " + ZQPayEntry::nameOf(next);
  };
  std::vector<std::string> differ;
  for (std::size_t p = 0; p < ZQPayEntry::kPhases; ++p) {
    for (std::size_t e = 0; e < ZQPayEntry::kEvents; ++e) {
      const auto phase = static_cast<Phase>(p);
      const auto event = static_cast<Event>(e);
      const ZQPayEntry::Cell expected = expectedCell(phase, event);
      const ZQPayEntry::Cell found = table(phase, event);
      if (found.action != expected.action || found.next != expected.next)
        differ.push_back(std::string(ZQPayEntry::nameOf(phase)) + " x " + ZQPayEntry::nameOf(event) + ": " +
                         name(expected.action, expected.next) + " expected; " + name(found.action, found.next) +
                         " found");
    }
  }
  return differ;
}

// The table is the one written out above, cell for cell; a changed cell is named in the failure,
// as the second row shows with one changed cell (leaving on used-up polls while the wallet holds
// the order, as if "unpaid" settled it).
TEST(PayEntryTableTest, EveryCellIsTheExpectedOneAndAChangedCellIsNamed) {
  EXPECT_EQ(cellsThatDiffer(&ZQPayEntry::actionFor), std::vector<std::string>{});
  auto changed = [](Phase phase, Event event) {
    if (phase == Phase::AwaitingWallet && event == Event::PollsUsedUp) return ZQPayEntry::Cell{A::LeaveAsking, Phase::Leaving};
    return expectedCell(phase, event);
  };
  EXPECT_EQ(cellsThatDiffer(changed),
            std::vector<std::string>{
                "AwaitingWallet x PollsUsedUp: LeaveAsking, LeavingPayerOut expected; LeaveAsking, Leaving found"});
}

// A coin answer {"z": "1"} about another order settles nothing: the server is asked about this one.
TEST_F(PayEntryLifecycleTest, ACoinAnswerAboutAnotherOrderIsAskedOfTheServer) {
  for (const bool paid : {true, false}) {
    SCOPED_TRACE(paid ? "this order paid" : "this order unpaid");
    *outcome = PayOutcome();
    server.clearLog();
    world().setCoins(kUser, 100);
    world().setBalanceAnswerOrder("another-order");
    // The server names another order in its answer and, for this row, did not take this one.
    server.setScript("Ttbpaynew/ttbnew", [this, paid](const UserCenterExchange& x) {
      if (paid) return *world().answer(x, server.apiBase());
      return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}, {"c", "支付成功"}, {"on", "another-order"}});
    });
    auto vc = reach(Phase::Choosing);
    ASSERT_TRUE(vc);
    vc->doPay();
    ASSERT_TRUE(until([&] { return polls() > 0; }));
    settleQuietly();
    EXPECT_TRUE(outcome->successes.empty());
    EXPECT_EQ(cardText(vc), paid ? "支付成功" : "支付中...");
    ASSERT_TRUE(leaveByCard());
    if (paid) {
      EXPECT_EQ(outcome->successes, (std::vector<PayOutcome::Success>{{"支付成功", "6.00"}}));
    } else {
      EXPECT_EQ(outcome->failures, (std::vector<PayOutcome::Failure>{{"支付失败", "1", "6.00"}}));
    }
    world().setBalanceAnswerOrder("");
    endRow();
  }
}

// A result query that drips past the deadline counted from the tap ends the entry as unknown,
// however steadily its bytes come.
TEST_F(PayEntryLifecycleTest, LeavingEndsWithinItsDeadlineWhateverTheAnswerDoes) {
  auto vc = reach(Phase::AwaitingServer);
  ASSERT_TRUE(vc);
  world().payNumber(vc->orderNumber());
  world().setResultAnswering(Answering::Drip);
  auto button = automation::findViewWithText("返回游戏");
  ASSERT_TRUE(button && automation::tap(button));
  double waited = 0;
  for (; waited < ZQNewPayVC::kLeaveDeadline + 5 && ZQNewPayVC::openPayVC(); waited += 5) {
    waitFor([] { return false; }, 0.1);
    app.advance(5);
    app.pump();
  }
  app.advance(1);
  app.pump();
  EXPECT_FALSE(ZQNewPayVC::openPayVC());
  EXPECT_LE(waited, ZQNewPayVC::kLeaveDeadline + 5);
  EXPECT_EQ(outcome->successes.size() + outcome->failures.size(), 1u);
  endRow();
}

}  // namespace
}  // namespace uctest
