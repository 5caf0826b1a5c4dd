// Exchanging two operations of a class by selector: instance operations (seen by instances of
// subclasses too) and class operations; a missing selector changes nothing.
#include <gtest/gtest.h>

#include "platform/runtime/Class.h"
#include "platform/ui/Action.h"
#include "ui/refresh/NSObjectZQRefresh.h"

namespace {

// The name is part of every answer, so the string shows which instance replied.
class ExchangeProbe : public objc::Object {
 public:
  OBJC_CLASS(ExchangeProbe)
  std::string name = "probe";
};

// Has no operations of its own, so every selector it answers is inherited from ExchangeProbe.
class ExchangeProbeChild : public ExchangeProbe {
 public:
  OBJC_CLASS(ExchangeProbeChild)
};

// Shows a nil result as "nil"; the overload below shows an absent answer as "unanswered", keeping
// the two apart.
std::string said(const ns::Value& v) { return v.isNil() ? "nil" : v.str(); }
std::string said(const std::optional<ns::Value>& v) { return v ? said(*v) : "unanswered"; }

}  // namespace

// The two bodies differ only in their first word, so after a swap the reply shows which body ran.
UI_METHODS(ExchangeProbe) {
  methods.add("hello:", std::function<ns::Value(ExchangeProbe&, const std::vector<ns::Value>&)>(
                            [](ExchangeProbe& self, const std::vector<ns::Value>& args) {
                              return ns::Value("hello " + args.at(0).str() + " from " + self.name);
                            }));
  methods.add("goodbye:", std::function<ns::Value(ExchangeProbe&, const std::vector<ns::Value>&)>(
                              [](ExchangeProbe& self, const std::vector<ns::Value>& args) {
                                return ns::Value("goodbye " + args.at(0).str() + " from " + self.name);
                              }));
}

// Each class operation answers with its own name, so a swapped pair returns the other's name.
OBJC_REGISTER(ExchangeProbe, NSObject) {
  cls.classMethod("kind", [](const std::vector<ns::Value>&) { return ns::Value("kind"); });
  cls.classMethod("version", [](const std::vector<ns::Value>&) { return ns::Value("version"); });
}

// ExchangeProbe is registered as the superclass, so the child's lookups fall through to it.
OBJC_REGISTER(ExchangeProbeChild, ExchangeProbe) {}

TEST(ExchangeTest, SwappedSelectorsReachEachOthersImplementation) {
  auto cls = objc::getClass("ExchangeProbe");
  ASSERT_TRUE(cls);
  ExchangeProbe probe;
  ExchangeProbeChild child;
  child.name = "child";
  auto hello = [](objc::Object& o) { return said(ui::performSelector(o, "hello:", {ns::Value("you")})); };
  auto goodbye = [](objc::Object& o) { return said(ui::performSelector(o, "goodbye:", {ns::Value("you")})); };
  EXPECT_EQ(hello(probe), "hello you from probe");
  // The child answers goodbye: only through inheritance.
  EXPECT_TRUE(ui::respondsToSelector(child, "goodbye:"));

  ASSERT_TRUE(NSObjectZQRefresh::exchangeInstanceMethod1(*cls, "hello:", "goodbye:"));
  EXPECT_EQ(hello(probe), "goodbye you from probe");
  EXPECT_EQ(goodbye(probe), "hello you from probe");
  // The swap is made on ExchangeProbe, and the child, which inherits the operation, sees it too.
  EXPECT_EQ(hello(child), "goodbye you from child") << "an inherited operation is swapped where it is defined";

  ASSERT_TRUE(NSObjectZQRefresh::exchangeClassMethod1(*cls, "kind", "version"));
  EXPECT_EQ(said(cls->performSelector("kind")), "version");
  EXPECT_EQ(said(cls->performSelector("version")), "kind");
  // The child class's class operations are affected as well.
  EXPECT_EQ(said(objc::getClass("ExchangeProbeChild")->performSelector("kind")), "version");

  // Swapping again puts everything back.
  ASSERT_TRUE(NSObjectZQRefresh::exchangeInstanceMethod1(*cls, "goodbye:", "hello:"));
  ASSERT_TRUE(NSObjectZQRefresh::exchangeClassMethod1(*cls, "version", "kind"));
  EXPECT_EQ(hello(probe), "hello you from probe");
  EXPECT_EQ(said(cls->performSelector("kind")), "kind");
}

TEST(ExchangeTest, AMissingSelectorChangesNothing) {
  auto cls = objc::getClass("ExchangeProbe");
  ASSERT_TRUE(cls);
  // Each case names a pair with at least one selector the chosen kind of operation lacks. Names
  // like "kind" exist only as class operations and "hello:" only as instance operations.
  struct Case {
    const char* name;
    bool instance;
    const char* a;
    const char* b;
  } cases[] = {
      {"instance, second missing", true, "hello:", "wave:"},
      {"instance, first missing", true, "wave:", "goodbye:"},
      {"a class operation is no instance operation", true, "hello:", "kind"},
      {"class, second missing", false, "kind", "build"},
      {"an instance operation is no class operation", false, "hello:", "kind"},
  };
  ExchangeProbe probe;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool swapped = c.instance ? NSObjectZQRefresh::exchangeInstanceMethod1(*cls, c.a, c.b)
                              : NSObjectZQRefresh::exchangeClassMethod1(*cls, c.a, c.b);
    EXPECT_FALSE(swapped);
    // After every failed exchange, all original answers are unchanged.
    EXPECT_EQ(said(ui::performSelector(probe, "hello:", {ns::Value("you")})), "hello you from probe");
    EXPECT_EQ(said(ui::performSelector(probe, "goodbye:", {ns::Value("you")})), "goodbye you from probe");
    EXPECT_EQ(said(cls->performSelector("kind")), "kind");
  }
  // "wave:" is never registered, so the send gets no answer at all rather than nil.
  EXPECT_EQ(said(ui::performSelector(probe, "wave:")), "unanswered");
}
