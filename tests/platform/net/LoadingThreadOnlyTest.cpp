// A value of the loading engine is used by its loading thread only: any other thread that reaches
// it ends the process with a line naming the value, before it could race the owner.
#include "platform/net/LoadingThreadOnly.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(LoadingThreadOnly, ItsOwnerUsesItAndWhoeverBuildsItUntilThen) {
  ns::LoadingThreadOnly<int> value{"the count", 1};
  *value += 1;  // not owned yet: the builder sets it up
  std::thread owner([&value] {
    value.ownedBy(std::this_thread::get_id());
    *value += 1;
  });
  owner.join();
  value.ownedBy(std::this_thread::get_id());
  EXPECT_EQ(*value, 3);
}

TEST(LoadingThreadOnlyDeathTest, AnotherThreadsUseEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ns::LoadingThreadOnly<int> value{"the count"};
        std::thread owner([&value] { value.ownedBy(std::this_thread::get_id()); });
        owner.join();
        *value = 1;
      },
      "the count used off the loading thread");
}

}  // namespace
