// How one pass of the loading thread is shared out, on plain values: a transfer's share ends at
// its bytes or its pieces, decoding work is one budget for the pass, and transfers held back go on
// the app's first, each with an even slice, those the budget does not reach first in the next pass.
#include "platform/net/PassScheduler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using ns::PassScheduler;
using ns::PassShare;

// Small numbers, so each case is worked out by hand.
PassScheduler::Limits smallLimits() {
  return PassScheduler::Limits{
      .shareBytes = 1000, .sharePieces = 4, .work = 1000, .pageWork = 300, .pageFloor = 100, .sliceFloor = 50};
}

TEST(PassScheduler, AShareEndsAtItsBytesOrItsPiecesWhicheverComesFirst) {
  struct Case {
    const char* name;
    std::size_t pieceBytes;
    int piecesInAPass;
  } cases[] = {
      {"pieces of one byte end at the pieces", 1, 4},
      {"small pieces end at the pieces", 200, 4},
      {"pieces that reach the bytes first", 400, 3},  // the piece that straddles the share goes too
      {"one piece larger than the share", 5000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassScheduler scheduler(smallLimits());
    PassShare share;
    for (int pass = 0; pass < 2; ++pass) {
      scheduler.startPass();
      int pieces = 0;
      while (scheduler.hasShareLeft(share) && pieces < 100) {
        scheduler.handedOn(share, c.pieceBytes);
        ++pieces;
      }
      EXPECT_EQ(pieces, c.piecesInAPass) << "pass " << pass;
    }
  }
}

TEST(PassScheduler, DecodingWorkIsOneBudgetForThePass) {
  PassScheduler scheduler(smallLimits());
  PassShare first, second;
  scheduler.startPass();
  EXPECT_EQ(scheduler.workLeft(first), 1000u);
  scheduler.spendWork(first, 700);
  EXPECT_EQ(scheduler.workLeft(second), 300u) << "what one transfer spent is gone for the others";
  scheduler.spendWork(second, 500);
  EXPECT_EQ(scheduler.passWorkLeft(), 0u);
  EXPECT_EQ(scheduler.workLeft(first), 0u);
  scheduler.startPass();
  EXPECT_EQ(scheduler.workLeft(first), 1000u);
}

// What the transfers of one pass were given, in the order they went on.
struct Served {
  std::vector<std::string> order;
  std::map<std::string, std::size_t> given;
};

struct Waiting {
  std::string name;
  bool pageLoad;
  bool decoding;
  std::size_t spends;  // of what it is given; more than given: all of it
};

Served serve(PassScheduler& scheduler, std::vector<Waiting>& waiting, std::vector<PassShare>& shares) {
  std::vector<PassScheduler::Turn> turns;
  for (std::size_t i = 0; i < waiting.size(); ++i)
    turns.push_back(PassScheduler::Turn{&waiting[i], &shares[i], waiting[i].pageLoad, waiting[i].decoding});
  Served served;
  scheduler.serve(turns, [&](const PassScheduler::Turn& turn, std::size_t work) {
    const auto& w = *static_cast<const Waiting*>(turn.id);
    served.order.push_back(w.name);
    served.given[w.name] = work;
    EXPECT_EQ(scheduler.workLeft(*turn.share), work);
    scheduler.spendWork(*turn.share, std::min(w.spends, work));
  });
  return served;
}

TEST(PassScheduler, WaitingTransfersGoOnTheAppsFirstEachWithASlice) {
  constexpr std::size_t kAll = ~std::size_t{0};
  struct Case {
    const char* name;
    std::size_t spentBefore;  // of the pass's work, before the waiting ones go on
    std::vector<Waiting> waiting;
    std::vector<std::string> order;
    std::map<std::string, std::size_t> given;
    std::vector<std::string> stillWaiting;  // first in line for the next pass
  } cases[] = {
      {"the app's before a page's, even slices among those that decode",
       0,
       {{"page", true, true, kAll}, {"app1", false, true, kAll}, {"app2", false, true, kAll}, {"plain", false, false, 0}},
       {"app1", "app2", "plain", "page"},
       // The page loads get their floor however busy the app was.
       {{"app1", 500}, {"app2", 500}, {"plain", 0}, {"page", 100}},
       {}},
      {"what one leaves goes to those after it",
       0,
       {{"small", false, true, 10}, {"big1", false, true, kAll}, {"big2", false, true, kAll}},
       {"small", "big1", "big2"},
       {{"small", 333}, {"big1", 333}, {"big2", 333}},
       {}},
      {"page loads get what the app left, up to their cap",
       200,
       {{"page1", true, true, kAll}, {"page2", true, true, kAll}},
       {"page1", "page2"},
       {{"page1", 150}, {"page2", 150}},
       {}},
      {"those the budget does not reach wait, first in line",
       1000,
       {{"page1", true, true, kAll}, {"page2", true, true, kAll}, {"page3", true, true, kAll}},
       {"page1", "page2"},
       // A slice has a floor: the floor budget reaches two of three.
       {{"page1", 50}, {"page2", 50}},
       {"page3"}},
      {"a transfer with nothing to decode goes on with the budget spent",
       1000,
       {{"plain", false, false, 0}, {"coded", false, true, kAll}},
       {"plain"},
       {{"plain", 0}},
       {"coded"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassScheduler scheduler(smallLimits());
    scheduler.startPass();
    std::vector<PassShare> shares(c.waiting.size());
    PassShare earlier;
    scheduler.spendWork(earlier, c.spentBefore);
    Served served = serve(scheduler, c.waiting, shares);
    EXPECT_EQ(served.order, c.order);
    EXPECT_EQ(served.given, c.given);
    std::vector<std::string> next;
    for (auto id : scheduler.takeWaiting([&](PassScheduler::Id id) -> PassShare& {
           return shares[static_cast<const Waiting*>(id) - c.waiting.data()];
         }))
      next.push_back(static_cast<const Waiting*>(id)->name);
    EXPECT_EQ(next, c.stillWaiting);
  }
}

TEST(PassScheduler, ASliceHoldsForTheRestOfThePass) {
  PassScheduler scheduler(smallLimits());
  scheduler.startPass();
  std::vector<Waiting> waiting = {{"a", false, true, 100}, {"b", false, true, 100}};
  std::vector<PassShare> shares(2);
  serve(scheduler, waiting, shares);
  // Each was given 500 and spent 100: bytes curl reads for it later in the pass decode within
  // what is left of its slice, not the whole budget.
  EXPECT_EQ(scheduler.passWorkLeft(), 800u);
  EXPECT_EQ(scheduler.workLeft(shares[0]), 400u);
  scheduler.spendWork(shares[0], 400);
  EXPECT_EQ(scheduler.workLeft(shares[0]), 0u);
  EXPECT_EQ(scheduler.workLeft(shares[1]), 400u);
  // In the next pass it has no slice until it is given one.
  scheduler.startPass();
  EXPECT_EQ(scheduler.workLeft(shares[0]), 1000u);
}

TEST(PassScheduler, TheWaitingLineKeepsItsOrderAndEachOnce) {
  PassScheduler scheduler(smallLimits());
  std::vector<PassShare> shares(3);
  int ids[3] = {0, 1, 2};
  for (int i : {2, 0, 2, 1}) scheduler.wait(&ids[i], shares[i]);
  scheduler.leave(&ids[0], shares[0]);
  EXPECT_TRUE(scheduler.anyWaiting([&](PassScheduler::Id id) { return id == &ids[1]; }));
  EXPECT_FALSE(scheduler.anyWaiting([&](PassScheduler::Id id) { return id == &ids[0]; }));
  auto taken = scheduler.takeWaiting([&](PassScheduler::Id id) -> PassShare& { return shares[*static_cast<const int*>(id)]; });
  EXPECT_EQ(taken, (std::vector<PassScheduler::Id>{&ids[2], &ids[1]}));
  for (const auto& share : shares) EXPECT_FALSE(share.waiting);
  EXPECT_FALSE(scheduler.anyWaiting([](PassScheduler::Id) { return true; }));
}

}  // namespace
