#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/SJsCommandOutline.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

Members outline(std::string_view text) {
  Members out;
  for (const auto& m : SJsCommandOutline::membersOf(text)) out.emplace_back(m.key, std::string(m.value));
  return out;
}

}  // namespace

// The members a command's text opens with, read no further than the text can be followed; values
// are kept as written, whatever they hold.
TEST(JsCommandOutline, KeepsEachMembersValueAsWrittenAsFarAsTheTextGoes) {
  struct Case {
    const char* name;
    std::string text;
    Members members;
  };
  const std::vector<Case> cases = {
      {"values of every kind", R"( {"action" : "pay", "n":-1e400,"t":true ,"o":{"a":[1,"]}"]},"l":[{}]} )",
       {{"action", R"("pay")"}, {"n", "-1e400"}, {"t", "true"}, {"o", R"({"a":[1,"]}"]})"}, {"l", "[{}]"}}},
      {"escaped key and quote", R"({"\u0061ction":"p\"a","x\\":"\ud800"})",
       {{"action", R"("p\"a")"}, {"x\\", R"("\ud800")"}}},
      {"a key that cannot be read is left out", R"({"\ud800":1,"action":"pay"})", {{"action", R"("pay")"}}},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", {{"a", "1"}}},
      {"cut inside a value", R"({"action":"pay","param":{"extendInfo":"R-1")", {{"action", R"("pay")"}}},
      {"cut inside a string", R"({"action":"pay","x":"ab)", {{"action", R"("pay")"}}},
      {"cut after a number", R"({"action":"pay","n":12)", {{"action", R"("pay")"}}},
      {"a bracket closing another kind", R"({"action":"pay","x":[1},"y":2})", {{"action", R"("pay")"}}},
      {"no colon", R"({"action" "pay"})", {}},
      {"garbage between members", R"({"a":1 "b":2})", {{"a", "1"}}},
      {"no object", R"(["action","pay"])", {}},
      {"empty", "", {}},
      {"an escape at the very end", "{\"a\":\"\\", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outline(c.text), c.members);
  }
}

// A value nested far past any reader's bound is stepped over without recursion.
TEST(JsCommandOutline, StepsOverDeepNestingWithoutRecursion) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string text = R"({"param":)" + deep + R"(,"action":"pay"})";
  const auto members = SJsCommandOutline::membersOf(text);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].value.size(), deep.size());
  const auto* action = SJsCommandOutline::find(members, "action");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->value, R"("pay")");
}

TEST(JsCommandOutline, ARepeatedKeyTakesItsLastValue) {
  const auto members = SJsCommandOutline::membersOf(R"({"action":"login","action":"pay"})");
  const auto* action = SJsCommandOutline::find(members, "action");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->value, R"("pay")");
  EXPECT_FALSE(SJsCommandOutline::find(members, "param"));
}
