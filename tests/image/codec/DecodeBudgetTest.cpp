// The decode budget: grants run at once while their bytes fit, the rest wait in the order they
// asked and start as earlier grants end; a request above the whole budget waits for all others.
#include <gtest/gtest.h>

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

TEST(DecodeBudget, ARequestAboveTheWholeBudgetRunsAloneOnceTheOthersEnd) {
  ZQImageDecodeBudget budget(100);
  Grant small, large;
  budget.whenAvailable(10, [&](Grant g) { small = std::move(g); });
  budget.whenAvailable(1000, [&](Grant g) { large = std::move(g); });
  ASSERT_TRUE(small);
  EXPECT_FALSE(large);
  small.reset();
  ASSERT_TRUE(large);
  EXPECT_EQ(large->bytes(), 100u);
  EXPECT_EQ(budget.inUse(), 100u);
  // Nothing else runs beside it.
  bool ran = false;
  budget.whenAvailable(1, [&](Grant) { ran = true; });
  EXPECT_FALSE(ran);
  large.reset();
  EXPECT_TRUE(ran);
  EXPECT_EQ(budget.inUse(), 0u);
}

TEST(DecodeBudget, TheProcessBudgetHoldsSixtyFourMegabytes) {
  EXPECT_EQ(ZQImageDecodeBudget::shared().capacity(), std::uint64_t{64} << 20);
}

}  // namespace
