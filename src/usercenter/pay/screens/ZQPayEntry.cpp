#include "usercenter/pay/screens/ZQPayEntry.h"

#include <array>

namespace {

using P = ZQPayEntry::Phase;
using E = ZQPayEntry::Event;
using A = ZQPayEntry::Action;

struct Transition {
  P from;
  E event;
  A action;
  P next;
};

// Every cell that acts; any other is (Ignore, the same phase).
constexpr Transition kTransitions[] = {
    // Choosing: nothing is out; leaving reports the last refusal or a cancellation.
    {P::Choosing, E::PayTap, A::StartOrder, P::OrderOut},
    {P::Choosing, E::Back, A::LeaveUnpaid, P::Closed},
    {P::Choosing, E::AccountEnded, A::LeaveUnpaid, P::Closed},
    {P::Choosing, E::Covered, A::LeaveUnpaid, P::Closed},
    // OrderOut: the request's answer decides; ending waits for it.
    {P::OrderOut, E::Back, A::RefuseBusy, P::OrderOut},
    {P::OrderOut, E::OrderPaid, A::ReportPaid, P::Closed},
    {P::OrderOut, E::OrderFree, A::ShowPaidCard, P::Confirmed},
    {P::OrderOut, E::OrderRefused, A::KeepRefusal, P::Choosing},
    {P::OrderOut, E::OrderLost, A::AwaitServer, P::AwaitingServer},
    {P::OrderOut, E::PageOrdered, A::OpenPage, P::PageOut},
    {P::OrderOut, E::WalletOrdered, A::HandToWallet, P::WalletOut},
    {P::OrderOut, E::AccountEnded, A::LeaveAfterOrder, P::LeavingOrderOut},
    {P::OrderOut, E::Covered, A::LeaveAfterOrder, P::LeavingOrderOut},
    // PageOut: coming back from the page asks the server. Ending asks too, and since the page may
    // still take the payment, "unpaid" settles nothing.
    {P::PageOut, E::Back, A::AwaitServer, P::AwaitingServer},
    {P::PageOut, E::PageReturn, A::AwaitServer, P::AwaitingServer},
    {P::PageOut, E::AccountEnded, A::LeaveAsking, P::LeavingPayerOut},
    {P::PageOut, E::Covered, A::LeaveAsking, P::LeavingPayerOut},
    // WalletOut: the wallet's refusal is shown; anything else is asked of the server; ending asks,
    // and the wallet may still pay. Coming back without the wallet's word leaves it holding the
    // order.
    {P::WalletOut, E::Back, A::AwaitServer, P::AwaitingWallet},
    {P::WalletOut, E::WalletRefused, A::ShowWalletCard, P::AwaitingServer},
    {P::WalletOut, E::WalletClaimed, A::AwaitServer, P::AwaitingServer},
    {P::WalletOut, E::AppActive, A::AwaitServer, P::AwaitingWallet},
    {P::WalletOut, E::AccountEnded, A::LeaveAsking, P::LeavingPayerOut},
    {P::WalletOut, E::Covered, A::LeaveAsking, P::LeavingPayerOut},
    // AwaitingServer: the poll runs (a new return starts its count again); leaving asks once more.
    // Polls used up leave the same way, with nothing settled but a payment.
    {P::AwaitingServer, E::Back, A::LeaveAsking, P::Leaving},
    {P::AwaitingServer, E::ReturnToGame, A::LeaveAsking, P::Leaving},
    {P::AwaitingServer, E::PollPaid, A::ShowPaidCard, P::Confirmed},
    {P::AwaitingServer, E::WalletRefused, A::ShowWalletCard, P::AwaitingServer},
    {P::AwaitingServer, E::WalletClaimed, A::RestartPoll, P::AwaitingServer},
    {P::AwaitingServer, E::PageReturn, A::RestartPoll, P::AwaitingServer},
    {P::AwaitingServer, E::AccountEnded, A::LeaveAsking, P::Leaving},
    {P::AwaitingServer, E::Covered, A::LeaveAsking, P::Leaving},
    {P::AwaitingServer, E::PollTick, A::Poll, P::AwaitingServer},
    {P::AwaitingServer, E::PollsUsedUp, A::LeaveAsking, P::LeavingPayerOut},
    // AwaitingWallet: as AwaitingServer until the wallet speaks; every way out asks, and since the
    // wallet may still pay, "unpaid" settles nothing.
    {P::AwaitingWallet, E::Back, A::LeaveAsking, P::LeavingPayerOut},
    {P::AwaitingWallet, E::ReturnToGame, A::LeaveAsking, P::LeavingPayerOut},
    {P::AwaitingWallet, E::PollPaid, A::ShowPaidCard, P::Confirmed},
    {P::AwaitingWallet, E::WalletRefused, A::ShowWalletCard, P::AwaitingServer},
    {P::AwaitingWallet, E::WalletClaimed, A::AwaitServer, P::AwaitingServer},
    {P::AwaitingWallet, E::AccountEnded, A::LeaveAsking, P::LeavingPayerOut},
    {P::AwaitingWallet, E::Covered, A::LeaveAsking, P::LeavingPayerOut},
    {P::AwaitingWallet, E::PollTick, A::Poll, P::AwaitingWallet},
    {P::AwaitingWallet, E::PollsUsedUp, A::LeaveAsking, P::LeavingPayerOut},
    // Confirmed: every way out is the success.
    {P::Confirmed, E::Back, A::ReportPaid, P::Closed},
    {P::Confirmed, E::ReturnToGame, A::ReportPaid, P::Closed},
    {P::Confirmed, E::AccountEnded, A::ReportPaid, P::Closed},
    {P::Confirmed, E::Covered, A::ReportPaid, P::Closed},
    // LeavingOrderOut: a definite answer settles; an order made but not paid is no payment; a lost
    // answer is asked about; the deadline settles nothing.
    {P::LeavingOrderOut, E::Back, A::RefuseBusy, P::LeavingOrderOut},
    {P::LeavingOrderOut, E::OrderPaid, A::ReportPaid, P::Closed},
    {P::LeavingOrderOut, E::OrderFree, A::ReportPaid, P::Closed},
    {P::LeavingOrderOut, E::OrderRefused, A::EndWithRefusal, P::Closed},
    {P::LeavingOrderOut, E::OrderLost, A::AskNow, P::Leaving},
    {P::LeavingOrderOut, E::PageOrdered, A::LeaveUnpaid, P::Closed},
    {P::LeavingOrderOut, E::WalletOrdered, A::LeaveUnpaid, P::Closed},
    {P::LeavingOrderOut, E::LeaveDeadline, A::SettleUnknown, P::Closed},
    // Leaving: the question's answer is the outcome; no answer in time is no settlement.
    {P::Leaving, E::Back, A::RefuseBusy, P::Leaving},
    {P::Leaving, E::PollPaid, A::ReportPaid, P::Closed},
    {P::Leaving, E::QuestionPaid, A::ReportPaid, P::Closed},
    {P::Leaving, E::QuestionUnpaid, A::SettleUnpaid, P::Closed},
    {P::Leaving, E::QuestionUnanswered, A::SettleUnknown, P::Closed},
    {P::Leaving, E::LeaveDeadline, A::SettleUnknown, P::Closed},
    // LeavingPayerOut: only "paid" settles; "unpaid" may be a payment still on its way.
    {P::LeavingPayerOut, E::Back, A::RefuseBusy, P::LeavingPayerOut},
    {P::LeavingPayerOut, E::PollPaid, A::ReportPaid, P::Closed},
    {P::LeavingPayerOut, E::QuestionPaid, A::ReportPaid, P::Closed},
    {P::LeavingPayerOut, E::QuestionUnpaid, A::SettleUnknown, P::Closed},
    {P::LeavingPayerOut, E::QuestionUnanswered, A::SettleUnknown, P::Closed},
    {P::LeavingPayerOut, E::LeaveDeadline, A::SettleUnknown, P::Closed},
    // Closed: the outcome is out; nothing changes it.
};

using Table = std::array<std::array<ZQPayEntry::Cell, ZQPayEntry::kEvents>, ZQPayEntry::kPhases>;

constexpr Table makeTable() {
  Table table{};
  for (std::size_t p = 0; p < ZQPayEntry::kPhases; ++p)
    for (std::size_t e = 0; e < ZQPayEntry::kEvents; ++e) table[p][e] = {A::Ignore, static_cast<P>(p)};
  for (const Transition& t : kTransitions)
    table[static_cast<std::size_t>(t.from)][static_cast<std::size_t>(t.event)] = {t.action, t.next};
  return table;
}

constexpr Table kTable = makeTable();

// Every closing action leads to Closed, and only they do.
constexpr bool closesExactlyIntoClosed() {
  for (const Transition& t : kTransitions) {
    const bool closing = t.action == A::ReportPaid || t.action == A::LeaveUnpaid || t.action == A::EndWithRefusal ||
                         t.action == A::SettleUnpaid || t.action == A::SettleUnknown;
    if (closing != (t.next == P::Closed)) return false;
  }
  return true;
}
static_assert(closesExactlyIntoClosed());

}  // namespace

ZQPayEntry::Cell ZQPayEntry::actionFor(Phase phase, Event event) {
  return kTable[static_cast<std::size_t>(phase)][static_cast<std::size_t>(event)];
}

bool ZQPayEntry::closes(Action action) {
  return action == Action::ReportPaid || action == Action::LeaveUnpaid || action == Action::EndWithRefusal ||
         action == Action::SettleUnpaid || action == Action::SettleUnknown;
}

const char* ZQPayEntry::nameOf(Phase phase) {
  static constexpr const char* kNames[kPhases] = {"Choosing",        "OrderOut",       "PageOut",
                                                  "WalletOut",       "AwaitingServer", "AwaitingWallet",
                                                  "Confirmed",       "LeavingOrderOut", "Leaving",
                                                  "LeavingPayerOut", "Closed"};
  return kNames[static_cast<std::size_t>(phase)];
}

const char* ZQPayEntry::nameOf(Event event) {
  static constexpr const char* kNames[kEvents] = {
      "PayTap",       "Back",          "ReturnToGame", "OrderPaid",          "OrderFree",     "OrderRefused",
      "OrderLost",    "PageOrdered",   "WalletOrdered", "PollPaid",          "PollUnsettled", "QuestionPaid",
      "QuestionUnpaid", "QuestionUnanswered", "WalletRefused", "WalletClaimed", "PageReturn",  "AppActive",
      "AccountEnded", "Covered",       "LeaveDeadline", "PollTick",          "PollsUsedUp"};
  return kNames[static_cast<std::size_t>(event)];
}

const char* ZQPayEntry::nameOf(Action action) {
  static constexpr const char* kNames[] = {
      "Ignore",      "StartOrder",   "RefuseBusy",     "LeaveUnpaid", "ReportPaid", "ShowPaidCard", "KeepRefusal",
      "EndWithRefusal", "AwaitServer", "RestartPoll",  "OpenPage",    "HandToWallet", "ShowWalletCard",
      "LeaveAsking", "LeaveAfterOrder", "AskNow",      "SettleUnpaid", "SettleUnknown", "Poll"};
  return kNames[static_cast<std::size_t>(action)];
}
