// One entry of the pay center: one order of the game, from the facade's call until its one outcome
// is reported. The entry is one value: its phase, the login and account it was opened for
// (every request of the entry names that account, whoever is logged in later), the game's order
// and callbacks (ZQPayOrderSlots), its order number ("on"), the last refused try, and what is out
// on its behalf (the wallet's try, the one question to the server).
//
// What each event does in each phase, and the phase it leads to, is the table in ZQPayEntry.cpp
// (actionFor); the pay center sets that phase and runs the action it names and nothing else, so
// an event in a phase nobody thought of is the table's "Ignore", never a guess from flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/net/URLSessionTask.h"
#include "usercenter/account/session/ZQLoginTie.h"
#include "usercenter/pay/screens/ZQPayOrderSlots.h"
#include "usercenter/pay/wallet/ZQWalletTry.h"

struct ZQPayEntry {
  enum class Phase {
    Choosing,         // the pay screen: the player picks a way and pays
    OrderOut,         // an order request is out; its answer decides what comes next
    PageOut,          // the pay page has the order
    WalletOut,        // the wallet app has the order and has said nothing yet
    AwaitingServer,   // the result card waits for the server's confirmation (polling)
    // The same, while the wallet still holds the order and has said nothing: it may yet pay, so
    // leaving from here settles only on "paid".
    AwaitingWallet,
    Confirmed,        // the server (or a free order) confirmed: the paid card is up
    LeavingOrderOut,  // the entry ends; its order request is still out and is waited for
    Leaving,          // the entry ends; the one last question to the server is out
    // The entry ends while an outside payer (the pay page, the wallet app) may still pay the
    // order: the last question is out, and only "paid" settles it; anything else is unknown.
    LeavingPayerOut,
    Closed,           // the outcome is reported
  };
  static constexpr std::size_t kPhases = 11;

  enum class Event {
    PayTap,              // the pay button
    Back,                // the pay center's back item
    ReturnToGame,        // one of the result card's two buttons ("返回游戏", the box app)
    OrderPaid,           // a coin or voucher pay answered paid, for this order
    OrderFree,           // the order needs no payment ("11")
    OrderRefused,        // the order request was refused, or certainly never reached the server
    OrderLost,           // the order request brought no readable answer
    PageOrdered,         // a web order answered with its page
    WalletOrdered,       // a wallet order answered with its signed order string
    PollPaid,            // a poll answer: paid
    PollUnsettled,       // a poll answer: unpaid, unreadable, an error status, another order
    QuestionPaid,        // the last question's answer: paid
    QuestionUnpaid,      // ... : not paid
    QuestionUnanswered,  // ... : no readable answer (none, unreadable, error status, another order)
    WalletRefused,       // the wallet's own refusal (cancelled, refused)
    WalletClaimed,       // any other wallet result: only the server can settle it
    PageReturn,          // the player is back from the pay page (its back item, the app in front)
    AppActive,           // the application is in front again
    AccountEnded,        // logout or account switch
    Covered,             // the minors' cover came over the game
    LeaveDeadline,       // the time for leaving, counted from the tap that ended the entry, is up
    PollTick,            // the poll timer's tick
    PollsUsedUp,         // the poll asked kPollCount times without a confirmation
  };
  static constexpr std::size_t kEvents = 23;

  enum class Action {
    Ignore,           // changes nothing
    StartOrder,       // sends the chosen way's order request
    RefuseBusy,       // "订单处理中，请稍候": the answer that decides is still out
    LeaveUnpaid,      // closes with the last refusal, or a cancellation
    ReportPaid,       // closes with a success
    ShowPaidCard,     // the paid card; the poll stops
    KeepRefusal,      // toasts the refusal, keeps it for leaving, back to choosing
    EndWithRefusal,   // the refusal is the outcome: closes with it
    AwaitServer,      // the waiting card and the poll
    RestartPoll,      // the waiting card again and a new count of polls
    OpenPage,         // pushes the pay page
    HandToWallet,     // hands the signed order to the wallet
    ShowWalletCard,   // the wallet's refusal on the card; leaving asks the server
    LeaveAsking,      // ends the entry: the poll stops, one question goes to the server
    LeaveAfterOrder,  // ends the entry once the order request's answer is in
    AskNow,           // the order request brought nothing: the question goes now
    SettleUnpaid,     // closes with the card's failure, code "1"
    SettleUnknown,    // closes with "支付结果未知", code "23"
    Poll,             // asks the server, unless a question is out already
  };

  // One cell of the table: what runs, and the phase the entry is in from then on.
  struct Cell {
    Action action;
    Phase next;
  };

  // The table; a cell that does nothing is (Ignore, the same phase).
  static Cell actionFor(Phase phase, Event event);
  // Whether an action closes the entry with its outcome.
  static bool closes(Action action);
  static const char* nameOf(Phase phase);
  static const char* nameOf(Event event);
  static const char* nameOf(Action action);

  Phase phase = Phase::Choosing;
  // The login the entry was opened under (its end is the entry's AccountEnded), and its account.
  ZQLoginTie login;
  ZQLoginTie::EndWatch loginWatch;
  std::string userName;
  std::string subUserName;
  // The pay center's order number, the same on every try of this entry.
  std::string orderNumber;
  // The last refused try (message, code), reported when the player leaves without a payment.
  std::optional<std::pair<std::string, long>> lastRefusal;
  // What an unconfirmed end reports (the card's status) and whether the box app opens after it.
  std::string leaveStatus;
  bool openBox = false;
  // The order handed to the wallet, while its results may still count; letting it go leaves the
  // wallet's later word with nobody.
  std::shared_ptr<ZQWalletTry> walletTry;
  // The one question to the server that is out (0: none), and its request.
  unsigned long question = 0;
  bool questionIsLast = false;
  ns::URLSessionDataTaskRef questionTask;
  // Orders the facade refused while this entry was open.
  unsigned long refusedEntries = 0;
  // The game's order: what it asked for, the amounts after coupon and discount, its callbacks.
  ZQPayOrderSlots order;
};
