#include "usercenter/pay/screens/ZQPayEntry.h"

#include <array>

namespace {

using A = ZQPayEntry::Action;
constexpr A ___ = A::Ignore;
constexpr A Start = A::StartOrder, Busy = A::RefuseBusy, Unpaid = A::LeaveUnpaid, Paid = A::ReportPaid,
            PaidCard = A::ShowPaidCard, Refusal = A::KeepRefusal, EndRefused = A::EndWithRefusal,
            Await = A::AwaitServer, Repoll = A::RestartPoll, Page = A::OpenPage, Wallet = A::HandToWallet,
            WalletCard = A::ShowWalletCard, Ask = A::LeaveAsking, AfterOrder = A::LeaveAfterOrder,
            AskNow = A::AskNow, NotPaid = A::SettleUnpaid, Unknown = A::SettleUnknown, Poll = A::Poll;

using Row = std::array<A, ZQPayEntry::kEvents>;

// One row per phase, one column per event, in the order the enums declare them.
//
//   PayTap Back  Return OrdPaid OrdFree OrdRefused OrdLost PageOrd WalletOrd PollPaid PollUnsettled
//   QPaid QUnpaid QNone WalletRefused WalletClaimed PageReturn AppActive Account Covered Deadline Tick
constexpr std::array<Row, ZQPayEntry::kPhases> kTable{{
    // Choosing: nothing is out; leaving reports the last refusal or a cancellation.
    {Start, Unpaid, ___, ___, ___, ___, ___, ___, ___, ___, ___,
     ___, ___, ___, ___, ___, ___, ___, Unpaid, Unpaid, ___, ___},
    // OrderOut: the request's answer decides; ending waits for it.
    {___, Busy, ___, Paid, PaidCard, Refusal, Await, Page, Wallet, ___, ___,
     ___, ___, ___, ___, ___, ___, ___, AfterOrder, AfterOrder, ___, ___},
    // PageOut: coming back from the page asks the server; so does ending.
    {___, Await, ___, ___, ___, ___, ___, ___, ___, ___, ___,
     ___, ___, ___, ___, ___, Await, ___, Ask, Ask, ___, ___},
    // WalletOut: the wallet's refusal is shown; anything else is asked of the server.
    {___, Await, ___, ___, ___, ___, ___, ___, ___, ___, ___,
     ___, ___, ___, WalletCard, Await, ___, Await, Ask, Ask, ___, ___},
    // AwaitingServer: the poll runs (a new return starts its count again); leaving asks once more.
    {___, Ask, Ask, ___, ___, ___, ___, ___, ___, PaidCard, ___,
     ___, ___, ___, WalletCard, Repoll, Repoll, ___, Ask, Ask, ___, Poll},
    // Confirmed: every way out is the success.
    {___, Paid, Paid, ___, ___, ___, ___, ___, ___, ___, ___,
     ___, ___, ___, ___, ___, ___, ___, Paid, Paid, ___, ___},
    // LeavingOrderOut: a definite answer settles; an order made but not paid is no payment; a lost
    // answer is asked about; the deadline settles nothing.
    {___, Busy, ___, Paid, Paid, EndRefused, AskNow, Unpaid, Unpaid, ___, ___,
     ___, ___, ___, ___, ___, ___, ___, ___, ___, Unknown, ___},
    // Leaving: the question's answer is the outcome; no answer in time is no settlement.
    {___, Busy, ___, ___, ___, ___, ___, ___, ___, Paid, ___,
     Paid, NotPaid, Unknown, ___, ___, ___, ___, ___, ___, Unknown, ___},
    // Closed: the outcome is out; nothing changes it.
    {___, ___, ___, ___, ___, ___, ___, ___, ___, ___, ___,
     ___, ___, ___, ___, ___, ___, ___, ___, ___, ___, ___},
}};

}  // namespace

ZQPayEntry::Action ZQPayEntry::actionFor(Phase phase, Event event) {
  return kTable[static_cast<std::size_t>(phase)][static_cast<std::size_t>(event)];
}

const char* ZQPayEntry::nameOf(Phase phase) {
  static constexpr const char* kNames[kPhases] = {"Choosing",       "OrderOut",  "PageOut",
                                                  "WalletOut",      "AwaitingServer", "Confirmed",
                                                  "LeavingOrderOut", "Leaving",  "Closed"};
  return kNames[static_cast<std::size_t>(phase)];
}

const char* ZQPayEntry::nameOf(Event event) {
  static constexpr const char* kNames[kEvents] = {
      "PayTap",       "Back",          "ReturnToGame", "OrderPaid",          "OrderFree",     "OrderRefused",
      "OrderLost",    "PageOrdered",   "WalletOrdered", "PollPaid",          "PollUnsettled", "QuestionPaid",
      "QuestionUnpaid", "QuestionUnanswered", "WalletRefused", "WalletClaimed", "PageReturn",  "AppActive",
      "AccountEnded", "Covered",       "LeaveDeadline", "PollTick"};
  return kNames[static_cast<std::size_t>(event)];
}

const char* ZQPayEntry::nameOf(Action action) {
  static constexpr const char* kNames[] = {
      "Ignore",      "StartOrder",   "RefuseBusy",     "LeaveUnpaid", "ReportPaid", "ShowPaidCard", "KeepRefusal",
      "EndWithRefusal", "AwaitServer", "RestartPoll",  "OpenPage",    "HandToWallet", "ShowWalletCard",
      "LeaveAsking", "LeaveAfterOrder", "AskNow",      "SettleUnpaid", "SettleUnknown", "Poll"};
  return kNames[static_cast<std::size_t>(action)];
}
