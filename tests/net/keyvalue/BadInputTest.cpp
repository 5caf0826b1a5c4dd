// Hostile input: values of the wrong kind for every property, deep and cyclic nesting, key paths
// that cannot be followed, undecodable arguments, and conversions racing registrations on
// several threads. Nothing may crash, hang or leave an object half-written.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "KVModels.h"
#include "net/keyvalue/NSObjectProperty.h"
#include "net/keyvalue/NSObjectZQClass.h"
#include "net/keyvalue/NSObjectZQKeyValue.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/JSONValueBound.h"

namespace kvtest {

// Replaced keys that cannot all be followed back into a dictionary.
class KVHostilePaths : public objc::Object {
 public:
  OBJC_CLASS(KVHostilePaths)
  std::string deep, huge, first, negative, text, inner, metaId;
  ns::Dictionary meta;
};

OBJC_REGISTER(KVHostilePaths, NSObject) {
  cls.property("deep", &KVHostilePaths::deep);
  cls.property("huge", &KVHostilePaths::huge);
  cls.property("first", &KVHostilePaths::first);
  cls.property("negative", &KVHostilePaths::negative);
  cls.property("text", &KVHostilePaths::text);
  cls.property("inner", &KVHostilePaths::inner);
  cls.property("meta", &KVHostilePaths::meta);
  cls.property("metaId", &KVHostilePaths::metaId);
  cls.classMethod(ZQKeyValueSelector::kv_replacedKeyFromPropertyName, [](const std::vector<ns::Value>&) {
    return ns::Value(ns::Dictionary{{"deep", "a.a.a.a.a"},
                                    {"huge", "x[99999999]"},
                                    {"first", "[0]"},
                                    {"negative", "y[-1]"},
                                    {"text", "data"},
                                    {"inner", "data.uid"},
                                    {"meta", "meta"},
                                    {"metaId", "meta.id"}});
  });
}

class KVNoFactory : public objc::Object {
 public:
  OBJC_CLASS(KVNoFactory)
  explicit KVNoFactory(int v) : v(v) {}
  int v;
};
OBJC_REGISTER(KVNoFactory, NSObject) {}

namespace {

ns::Value everyProperty(const std::shared_ptr<KVSample>& s, const std::string& except) {
  return kv_keyValuesWithIgnoredKeys(s, {except});
}

TEST(BadInput, WrongKindsForEveryPropertyLeaveTheRestAlone) {
  auto user = std::make_shared<KVUser>();
  auto item = std::make_shared<KVItem>();
  std::vector<ns::Value> hostile = {
      ns::Value(ns::Array{1, 2}),
      ns::Value(ns::Dictionary{{"k", ns::Dictionary{{"deeper", 1}}}}),
      ns::Value::data(ns::Bytes{0xff, 0x00}),
      ns::Value::date(-1e12),
      ns::Value(ns::URL::URLWithString("http://example.com")),
      ns::Value(user),
      ns::Value(item),
      ns::Value(ns::Number::fromUInt(1ull << 63)),
      ns::Value(-1),
      ns::Value(""),
      ns::Value("\xff\xfe not utf-8"),
      ns::Value(std::string(100000, '9')),
      ns::Value("1e999"),
      ns::Value("{\"name\":"),
      ns::Value("[[[[[]]]]]"),
  };
  std::vector<std::string> names;
  for (const auto& p : properties(KVSample::class_())) names.push_back(p->name());

  for (const std::string& name : names) {
    for (const ns::Value& value : hostile) {
      auto s = kv_objectWithKeyValues<KVSample>(ns::Value(ns::Dictionary{
          {"text", "t"}, {"i32", 5}, {"price", "1.5"}, {"owner", ns::Dictionary{{"name", "o"}}}, {"list", ns::Array{1}}}));
      ASSERT_TRUE(s);
      ns::Value before = everyProperty(s, name);
      kv_setKeyValues(s, ns::Value(ns::Dictionary{{name, value}}));
      EXPECT_TRUE(everyProperty(s, name).isEqual(before)) << name << " <- " << value.description();
      EXPECT_FALSE(kv_error<KVSample>()) << name;
      EXPECT_TRUE(kv_keyValues(s).isDictionary());  // still describable
    }
  }
}

TEST(BadInput, ArgumentsThatAreNoKeyValues) {
  std::vector<ns::Value> arguments = {
      ns::Value(),
      ns::Value::null(),
      ns::Value(7),
      ns::Value("plain text"),
      ns::Value("\xc3\x28 broken utf-8"),
      ns::Value::data(ns::Bytes{0x00, 0x01, 0xff, 0x7b}),
      ns::Value::date(0),
      ns::Value(std::string(200000, '[')),  // nesting beyond the JSON reader's limit
      ns::Value(std::make_shared<KVItem>()),  // a model: its own dictionary form is used
  };
  for (const ns::Value& argument : arguments) {
    EXPECT_FALSE(kv_objectWithKeyValues(KVUser::class_(), argument) && !argument.isObject()) << argument.description();
    EXPECT_TRUE(kv_objectArrayWithKeyValuesArray(KVUser::class_(), argument).isNil()) << argument.description();
    ASSERT_TRUE(kv_error<KVUser>());
    EXPECT_EQ(kv_error<KVUser>()->code(), 250);
  }
  // A model given as key values is read through its dictionary form.
  auto item = std::make_shared<KVItem>();
  item->sku = "from-model";
  auto copy = kv_objectWithKeyValues<KVItem>(ns::Value(item));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->sku, "from-model");

  EXPECT_EQ(kv_setKeyValues(objc::ObjectRef(), ns::Value(ns::Dictionary())), nullptr);
  EXPECT_EQ(kv_objectWithKeyValues(KVNoFactory::class_(), ns::Value(ns::Dictionary())), nullptr);
  EXPECT_TRUE(kv_keyValues(ns::Value()).isNil());
}

// Texts and data are fields of server answers: one that could make more values than an answer
// may is not read, however short.
TEST(BadInput, TextsThatCouldMakeMoreValuesThanAnAnswerAreNotRead) {
  struct Case {
    std::size_t bound;
    bool read;
  } cases[] = {{ns::kRecordAnswerJSONValues, true}, {ns::kRecordAnswerJSONValues + 1, false}};
  for (const auto& c : cases) {
    std::string text = "[";  // (two values so far: the text and the array)
    for (std::size_t i = 2; i < c.bound; ++i) text += "0,";
    text += "0]";
    ASSERT_EQ(ns::jsonValueBound(text), c.bound);
    for (const ns::Value& argument : {ns::Value(text), ns::Value::data(ns::Bytes(text.begin(), text.end()))}) {
      SCOPED_TRACE(std::to_string(c.bound) + (argument.string() ? " as text" : " as data"));
      EXPECT_EQ(kv_JSONObject(argument).isArray(), c.read);
      // (numbers are no models: a list that is read comes out empty)
      EXPECT_EQ(kv_objectArrayWithKeyValuesArray(KVUser::class_(), argument).isArray(), c.read);
    }
  }
}

TEST(BadInput, DeepNestingStopsAtTheLimit) {
  // A chain of 3000 nested dictionaries for a model that holds itself.
  ns::Dictionary top;
  ns::Dictionary current = top;
  for (int i = 0; i < 3000; ++i) {
    ns::Dictionary next;
    current.setObject(ns::Value("n" + std::to_string(i)), ns::Value("label"));
    current.setObject(ns::Value(next), ns::Value("child"));
    current = next;
  }
  auto root = kv_objectWithKeyValues<KVNode>(ns::Value(top));
  ASSERT_TRUE(root);
  int depth = 0;
  for (auto n = root; n; n = n->child) ++depth;
  EXPECT_GT(depth, 100);
  EXPECT_LT(depth, 3000);
  ASSERT_TRUE(kv_error<KVNode>());
  EXPECT_EQ(kv_error<KVNode>()->domain(), "嵌套层数超过上限");
  EXPECT_EQ(kv_error<KVNode>()->code(), 250);

  // Arrays nested as deep.
  ns::Array nested;
  ns::Array inner = nested;
  for (int i = 0; i < 3000; ++i) {
    ns::Array next;
    inner.addObject(ns::Value(next));
    inner = next;
  }
  ns::Value models = kv_objectArrayWithKeyValuesArray<KVNode>(ns::Value(nested));
  EXPECT_TRUE(models.isArray());

  // The dictionary form of a deep model stops the same way.
  ns::Value form = kv_keyValues(root);
  EXPECT_TRUE(form.isDictionary());
}

TEST(BadInput, CyclesTerminate) {
  // A dictionary that holds itself.
  ns::Dictionary cyclic;
  cyclic.setObject(ns::Value("loop"), ns::Value("label"));
  cyclic.setObject(ns::Value(cyclic), ns::Value("child"));
  cyclic.setObject(ns::Value(ns::Array{ns::Value(cyclic)}), ns::Value("children"));
  auto node = kv_objectWithKeyValues<KVNode>(ns::Value(cyclic));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->label, "loop");
  EXPECT_FALSE(node->child);  // cut where the cycle closes
  EXPECT_EQ(node->children.count(), 0u);
  EXPECT_EQ(kv_error<KVNode>()->domain(), "嵌套层数超过上限");
  // Arrays that hold themselves, twice over.
  ns::Array loop;
  loop.addObject(ns::Value(loop));
  loop.addObject(ns::Value(loop));
  EXPECT_TRUE(kv_objectArrayWithKeyValuesArray<KVNode>(ns::Value(loop)).isArray());
  EXPECT_TRUE(kv_keyValuesArrayWithObjectArray(KVNode::class_(), ns::Value(loop)).isArray());
  loop.removeAllObjects();
  cyclic.removeAllObjects();  // breaks the cycle so it can be freed

  // A model graph that holds itself.
  auto a = std::make_shared<KVNode>();
  auto b = std::make_shared<KVNode>();
  a->label = "a";
  b->label = "b";
  a->child = b;
  b->child = a;
  a->children = ns::Array{ns::Value(b)};
  ns::Value form = kv_keyValues(a);
  ASSERT_TRUE(form.isDictionary());
  EXPECT_EQ(ns::jsonString(form),
            R"({"label":"a","child":{"label":"b","children":[]},"children":[{"label":"b","children":[]}]})");
  EXPECT_FALSE(kv_JSONString(a).empty());
  b->child.reset();
  node.reset();
}

TEST(BadInput, KeyPathsThatCannotBeFollowedBack) {
  auto m = kv_objectWithKeyValues<KVHostilePaths>(ns::Value(R"({
      "a": {"a": {"a": {"a": {"a": "deep value"}}}},
      "x": ["only one"],
      "data": "a text, not a dictionary",
      "meta": {"k": 1, "id": "m1"}
  })"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->deep, "deep value");
  EXPECT_EQ(m->huge, "");
  EXPECT_EQ(m->text, "a text, not a dictionary");
  EXPECT_EQ(m->inner, "");
  EXPECT_EQ(m->metaId, "m1");
  EXPECT_FALSE(m->meta.isMutable());

  m->huge = "h";
  m->first = "f";
  m->negative = "n";
  m->inner = "i";
  ns::Value form = kv_keyValues(m);
  ASSERT_TRUE(form.isDictionary());
  // Followed where possible; otherwise the value goes under the property's name.
  EXPECT_EQ(ns::jsonString(form),
            R"({"a":{"a":{"a":{"a":{"a":"deep value"}}}},"huge":"h","first":"f","negative":"n",)"
            R"("data":"a text, not a dictionary","inner":"i","meta":{"k":1,"id":"m1"}})");
  // The dictionary placed by "meta" was continued in a copy: the model's own is untouched, even
  // when it is mutable.
  EXPECT_EQ(m->meta.count(), 2u);
  m->meta = ns::Dictionary{{"k", 2}};
  ASSERT_TRUE(m->meta.isMutable());
  form = kv_keyValues(m);
  EXPECT_TRUE(form["meta"].isEqual(ns::Value(ns::Dictionary{{"k", 2}, {"id", "m1"}})));
  EXPECT_EQ(m->meta.count(), 1u);

  // A dictionary whose "a" holds itself is walked only as far as the path goes.
  ns::Dictionary loop;
  loop.setObject(ns::Value(loop), ns::Value("a"));
  m = kv_objectWithKeyValues<KVHostilePaths>(ns::Value(loop));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->deep, "");  // the path ends at a dictionary, not a text
  loop.removeAllObjects();
}

TEST(BadInput, ConversionsOnSeveralThreadsWhileRegistrationsChange) {
  ns::Value orderJSON(R"({"id":"o","buyer_info":{"name":"Ann","age":30},"items":[{"sku":"a"},{"sku":"b"}]})");
  ns::Value childValues(ns::Dictionary{{"a", "plain"}, {"alt_a", "alternative"}, {"n", 3}});
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};

  std::thread registrar([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (i % 2) kv_setupReplacedKeyFromPropertyName(KVThreaded::class_(), [] { return ns::Value(ns::Dictionary{{"a", "alt_a"}}); });
      else kv_setupReplacedKeyFromPropertyName(KVThreaded::class_(), nullptr);
      kv_setupIgnoredPropertyNames(KVThreaded::class_(), i % 3 ? std::function<ns::Value()>() : [] {
        return ns::Value(ns::Array{"b"});
      });
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 1500; ++i) {
        auto order = kv_objectWithKeyValues<KVOrder>(orderJSON);
        if (!order || order->orderId != "o" || !order->buyer || order->buyer->age != 30 || order->items.count() != 2)
          ++failures;
        ns::Value back = kv_keyValues(order);
        if (!back["buyer_info"]["name"].isEqual(ns::Value("Ann"))) ++failures;
        auto child = kv_objectWithKeyValues<KVThreadedChild>(childValues);
        if (!child || child->n != 3 || (child->a != "plain" && child->a != "alternative")) ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  stop = true;
  registrar.join();
  EXPECT_EQ(failures.load(), 0);
  kv_setupReplacedKeyFromPropertyName(KVThreaded::class_(), nullptr);
  kv_setupIgnoredPropertyNames(KVThreaded::class_(), nullptr);
  auto settled = kv_objectWithKeyValues<KVThreadedChild>(childValues);
  EXPECT_EQ(settled->a, "plain");
}

}  // namespace
}  // namespace kvtest
