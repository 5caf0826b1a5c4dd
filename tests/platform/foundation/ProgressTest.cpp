// Progress: fractions from counts, observers of named properties (new and old values, initial
// delivery, removal during delivery), and the cancel / pause / resume handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Progress.h"

namespace {

// One recorded report: the key, plus the old and new values taken from the change dictionary. A
// value the observer did not ask for stays nil.
struct Change {
  std::string key;
  ns::Value oldValue;
  ns::Value newValue;
};

}  // namespace

TEST(Progress, FractionFollowsTheCounts) {
  struct Case {
    std::int64_t total, completed;
    double fraction;
    bool indeterminate;
  };
  // A total of 0 with 0 done gives fraction 0, not a division by zero. A negative total or count
  // makes the progress indeterminate with fraction 0. Completing more than the total is not
  // clamped, so 6 of 4 gives 1.5.
  const Case cases[] = {{0, 0, 0, false},   {10, 5, 0.5, false}, {-1, 5, 0, true},
                        {4, 4, 1, false},   {4, 6, 1.5, false},  {100, -1, 0, true}};
  for (const auto& c : cases) {
    auto p = ns::Progress::progressWithTotalUnitCount(c.total);
    p->setCompletedUnitCount(c.completed);
    EXPECT_DOUBLE_EQ(p->fractionCompleted(), c.fraction) << c.total << "/" << c.completed;
    EXPECT_EQ(p->isIndeterminate(), c.indeterminate) << c.total << "/" << c.completed;
  }
}

TEST(Progress, ObserversHearChangesOfTheirKeyOnly) {
  auto p = std::make_shared<ns::Progress>();
  std::vector<Change> changes;
  auto record = [&](const std::string& key, const ns::Dictionary& change) {
    changes.push_back({key, change[ns::NSKeyValueChangeOldKey], change[ns::NSKeyValueChangeNewKey]});
  };
  // The returned token is what removeObserver takes later; asking for both Old and New fills both
  // fields of the change.
  int total = p->addObserver("totalUnitCount", ns::NSKeyValueObservingOptionNew | ns::NSKeyValueObservingOptionOld, record);
  p->addObserver("fractionCompleted", ns::NSKeyValueObservingOptionNew, record);
  p->setTotalUnitCount(8);
  p->setCompletedUnitCount(2);
  p->setCompletedUnitCount(2);  // no change, no report
  // Two reports, not three. Setting the total to 8 moves totalUnitCount from 0 to 8 but leaves the
  // fraction at 0, with nothing done. Only the step to 2 of 8 moves the fraction, to 0.25, and
  // completedUnitCount has no observer yet.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].key, "totalUnitCount");
  EXPECT_EQ(changes[0].oldValue.number()->longLongValue(), 0);
  EXPECT_EQ(changes[0].newValue.number()->longLongValue(), 8);
  EXPECT_EQ(changes[1].key, "fractionCompleted");
  EXPECT_TRUE(changes[1].oldValue.isNil());  // not asked for
  EXPECT_DOUBLE_EQ(changes[1].newValue.number()->doubleValue(), 0.25);

  p->removeObserver(total);
  changes.clear();
  // With 2 done, a total of 4 moves the fraction from 0.25 to 0.5, so only the fraction observer
  // still reports.
  p->setTotalUnitCount(4);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].key, "fractionCompleted");

  // The initial option reports the current value at once.
  std::vector<Change> initial;
  // Observing completedUnitCount with Initial delivers its current value, 2 from the earlier set,
  // during addObserver itself, before any change.
  p->addObserver("completedUnitCount", ns::NSKeyValueObservingOptionInitial | ns::NSKeyValueObservingOptionNew,
                 [&](const std::string& key, const ns::Dictionary& change) {
                   initial.push_back({key, {}, change[ns::NSKeyValueChangeNewKey]});
                 });
  ASSERT_EQ(initial.size(), 1u);
  EXPECT_EQ(initial[0].newValue.number()->longLongValue(), 2);
}

TEST(Progress, AnObserverRemovedDuringADeliveryIsNotCalledAgain) {
  auto p = std::make_shared<ns::Progress>();
  int first = 0, second = 0;
  int secondToken = 0;
  // Each delivery to this first observer removes the second one before its turn comes, so the
  // second must be skipped even within the delivery already under way.
  p->addObserver("completedUnitCount", 0, [&](const std::string&, const ns::Dictionary&) {
    ++first;
    p->removeObserver(secondToken);
  });
  // The lambda above reads secondToken by reference, so it sees the real token assigned here,
  // before any change is made.
  secondToken = p->addObserver("completedUnitCount", 0, [&](const std::string&, const ns::Dictionary&) { ++second; });
  p->setCompletedUnitCount(1);
  p->setCompletedUnitCount(2);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 0);
}

TEST(Progress, HandlersRunOncePerChange) {
  auto p = ns::Progress::progressWithTotalUnitCount(10);
  std::vector<std::string> calls;
  // The progress is made pausable before any pause, and each handler appends to calls, so a
  // repeated call would show as an extra entry.
  p->setPausable(true);
  p->setPausingHandler([&] { calls.push_back("pause"); });
  p->setResumingHandler([&] { calls.push_back("resume"); });
  p->setCancellationHandler([&] { calls.push_back("cancel"); });
  p->resume();  // not paused: nothing
  // The second pause, like the second cancel below, changes no state, so each handler runs exactly
  // once.
  p->pause();
  p->pause();
  EXPECT_TRUE(p->isPaused());
  p->resume();
  p->cancel();
  p->cancel();
  EXPECT_TRUE(p->isCancelled());
  EXPECT_EQ(calls, (std::vector<std::string>{"pause", "resume", "cancel"}));
  // A cancellation handler set after the cancel runs at once.
  bool late = false;
  p->setCancellationHandler([&] { late = true; });
  EXPECT_TRUE(late);
}
