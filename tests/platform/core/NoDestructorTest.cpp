#include "platform/core/NoDestructor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct Counted {
  explicit Counted(int* destroyed) : destroyed(destroyed) {}
  ~Counted() { ++*destroyed; }
  int* destroyed;
};

}  // namespace

// The value is made from the arguments or a braced list, read through the holder, and never
// destroyed: a thread that reads it during the exit still finds it whole.
TEST(NoDestructor, HoldsItsValueAndNeverDestroysIt) {
  int destroyed = 0;
  {
    core::NoDestructor<Counted> held(&destroyed);
    EXPECT_EQ(held->destroyed, &destroyed);
  }
  EXPECT_EQ(destroyed, 0);

  static const core::NoDestructor<std::map<std::string, int>> kTable(std::map<std::string, int>{{"a", 1}, {"b", 2}});
  EXPECT_EQ(kTable->at("b"), 2);
  static const core::NoDestructor<std::string> kText(3, 'x');
  EXPECT_EQ(*kText, "xxx");
}
