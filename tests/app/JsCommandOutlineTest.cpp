#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/SJsCommandOutline.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

Members outline(std::string_view text) {
  Members out;
  for (const auto& m : SJsCommandOutline::membersOf(text))
    out.emplace_back(m.key, std::string(m.value) + (m.cutShort ? " (cut)" : ""));
  return out;
}

// The bytes of a literal, zero bytes and all.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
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
      // An object or array the text ends inside is kept, cut short, and nothing after it.
      {"cut inside a value", R"({"action":"pay","param":{"extendInfo":"R-1")",
       {{"action", R"("pay")"}, {"param", R"({"extendInfo":"R-1" (cut))"}}},
      {"cut inside a text inside a value", R"({"param":{"extendInfo":"R-1","d":"xx)",
       {{"param", R"({"extendInfo":"R-1","d":"xx (cut))"}}},
      {"cut inside an array", R"({"action":"pay","l":[1,[2)", {{"action", R"("pay")"}, {"l", "[1,[2 (cut)"}}},
      {"cut inside a string", R"({"action":"pay","x":"ab)", {{"action", R"("pay")"}}},
      {"cut after a number", R"({"action":"pay","n":12)", {{"action", R"("pay")"}}},
      {"a bracket closing another kind", R"({"action":"pay","x":[1},"y":2})", {{"action", R"("pay")"}}},
      {"no colon", R"({"action" "pay"})", {}},
      {"garbage between members", R"({"a":1 "b":2})", {{"a", "1"}}},
      {"no object", R"(["action","pay"])", {}},
      {"empty", "", {}},
      // A page writes UTF-8 only: text in UTF-16 or UTF-32 opens with no object.
      {"UTF-16", bytes("{\0\"\0a\0\"\0:\0001\0}\0"), {}},
      {"UTF-16 with its mark", bytes("\xFF\xFE{\0\"\0a\0\"\0:\0001\0}\0"), {}},
      {"UTF-32", bytes("\0\0\0{\0\0\0\"\0\0\0a\0\0\0\"\0\0\0:\0\0\0001\0\0\0}"), {}},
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

// A member's value is read as the whole command is, in UTF-8 only; a value cut short is none.
TEST(JsCommandOutline, AMembersValueIsReadAsTheCommandReaderReadsIt) {
  const std::string text = std::string(R"({"a":"R-1","n":1)") + std::string("\0", 1) + R"(,"o":{"k":[1]},"c":{"k":"v")";
  const auto members = SJsCommandOutline::membersOf(text);
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(SJsCommandOutline::valueOf(members[0]).str(), "R-1");
  // "1" and a zero byte would read as UTF-16 text of "1".
  EXPECT_EQ(members[1].value, std::string("1\0", 2));
  EXPECT_TRUE(SJsCommandOutline::valueOf(members[1]).isNil());
  EXPECT_TRUE(SJsCommandOutline::valueOf(members[2]).isDictionary());
  ASSERT_TRUE(members[3].cutShort);
  EXPECT_TRUE(SJsCommandOutline::valueOf(members[3]).isNil());
  EXPECT_EQ(SJsCommandOutline::valueOf(SJsCommandOutline::membersOf(members[3].value).at(0)).str(), "v");
}
