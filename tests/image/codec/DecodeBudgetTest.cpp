// The decode budget: grants run at once while their bytes fit, the rest wait in the order they
// asked and start as earlier grants end or are withdrawn; a request above the whole budget waits
// for all others and is counted whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "image/codec/ZQImageDecodeBudget.h"

namespace {

using Grant = ZQImageDecodeBudget::GrantRef;

TEST(DecodeBudget, GrantsRunWhileTheyFitAndTheRestWaitInOrder) {
  ZQImageDecodeBudget budget(100);
  std::vector<std::string> started;
  std::vector<Grant> held;
  auto ask = [&](const std::string& name, std::uint64_t bytes) {
    budget.whenAvailable(bytes, [&, name](Grant grant) {
      started.push_back(name);
      held.push_back(std::move(grant));
    });
  };
  ask("a", 60);
  ask("b", 30);
  EXPECT_EQ(started, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(budget.inUse(), 90u);
  // c does not fit; d would, but comes after c.
  ask("c", 50);
  ask("d", 5);
  EXPECT_EQ(started.size(), 2u);
  EXPECT_EQ(budget.waiting(), 2u);
  // Ending a (60) makes room for c (50) and then d (5).
  Grant a = std::move(held.front());
  held.erase(held.begin());
  a.reset();
  EXPECT_EQ(started, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(budget.inUse(), 85u);
  EXPECT_EQ(budget.waiting(), 0u);
  held.clear();
  EXPECT_EQ(budget.inUse(), 0u);
}

TEST(DecodeBudget, ARequestAboveTheWholeBudgetRunsAloneOnceTheOthersEndCountedWhole) {
  ZQImageDecodeBudget budget(100);
  Grant small, large;
  budget.whenAvailable(10, [&](Grant g) { small = std::move(g); });
  budget.whenAvailable(1000, [&](Grant g) { large = std::move(g); });
  ASSERT_TRUE(small);
  EXPECT_FALSE(large);
  small.reset();
  ASSERT_TRUE(large);
  // Not clamped to the budget: what it holds is what it asked for.
  EXPECT_EQ(large->bytes(), 1000u);
  EXPECT_EQ(budget.inUse(), 1000u);
  // Nothing else runs beside it.
  bool ran = false;
  budget.whenAvailable(1, [&](Grant) { ran = true; });
  EXPECT_FALSE(ran);
  large.reset();
  EXPECT_TRUE(ran);
  EXPECT_EQ(budget.inUse(), 0u);
}

// A waiting request taken back leaves the queue at once: its work never runs, what it held goes
// with it, and the requests it kept waiting start if they fit.
TEST(DecodeBudget, AWithdrawnRequestLeavesTheQueueAndLetsThoseBehindItStart) {
  ZQImageDecodeBudget budget(100);
  std::vector<std::string> started;
  std::vector<Grant> held;
  auto ask = [&](const std::string& name, std::uint64_t bytes) {
    auto keep = std::make_shared<int>(0);  // stands for what a waiting decode holds (its data)
    std::weak_ptr<int> kept = keep;
    const auto ticket = budget.whenAvailable(bytes, [&, name, keep](Grant grant) {
      started.push_back(name);
      held.push_back(std::move(grant));
    });
    return std::make_pair(ticket, kept);
  };
  const auto a = ask("a", 70);
  EXPECT_EQ(a.first, 0u);  // ran at once: nothing to withdraw
  EXPECT_FALSE(budget.withdraw(a.first));
  const auto b = ask("b", 50);  // does not fit beside a
  const auto c = ask("c", 20);  // would fit, but waits behind b
  ASSERT_NE(b.first, 0u);
  ASSERT_NE(c.first, 0u);
  EXPECT_EQ(budget.waiting(), 2u);
  EXPECT_TRUE(budget.withdraw(b.first));
  EXPECT_TRUE(b.second.expired());
  EXPECT_EQ(started, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(budget.waiting(), 0u);
  EXPECT_EQ(budget.inUse(), 90u);
  // Once it waits no more, a ticket withdraws nothing.
  EXPECT_FALSE(budget.withdraw(b.first));
  EXPECT_FALSE(budget.withdraw(c.first));
  held.clear();
  EXPECT_EQ(budget.inUse(), 0u);
  EXPECT_EQ(started.size(), 2u);
}

TEST(DecodeBudget, TheProcessBudgetHoldsSixtyFourMegabytes) {
  EXPECT_EQ(ZQImageDecodeBudget::shared().capacity(), std::uint64_t{64} << 20);
}

// What the process's budget does with its 64 MB: a decode runs beside another while both fit,
// waits for another's grant to return when it does not, and one larger than the whole budget runs
// alone, counted whole.
TEST(DecodeBudget, TheProcessBudgetMakesADecodeThatDoesNotFitWaitForAnothersGrant) {
  constexpr std::uint64_t MB = std::uint64_t{1} << 20;
  struct Case {
    const char* name;
    std::uint64_t other, asked;
    bool runsBesideTheOther;
  };
  const Case cases[] = {
      {"both fit", 40 * MB, 24 * MB, true},
      {"one byte over what is left", 40 * MB, 24 * MB + 1, false},
      {"larger than the whole budget", 1, 100 * MB, false},
  };
  auto& budget = ZQImageDecodeBudget::shared();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(budget.inUse(), 0u);
    Grant other, asked;
    budget.whenAvailable(c.other, [&](Grant g) { other = std::move(g); });
    ASSERT_TRUE(other);
    budget.whenAvailable(c.asked, [&](Grant g) { asked = std::move(g); });
    EXPECT_EQ(asked != nullptr, c.runsBesideTheOther);
    other.reset();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->bytes(), c.asked);
    EXPECT_EQ(budget.inUse(), c.asked);
    asked.reset();
    EXPECT_EQ(budget.inUse(), 0u);
  }
}

}  // namespace
