// 10,000 pay records of the user center's shape (20 fields: texts, integers, doubles, a boolean,
// numbers sent as text, a nested address and a list of item models) converted from decoded
// JSON dictionaries to models and back. The yardstick is hand-written code that fills the same
// classes from the same dictionaries field by field, with the same conversions.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "net/keyvalue/NSObjectZQKeyValue.h"
#include "net/keyvalue/ZQKeyValue.h"
#include "platform/core/TextValues.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/LoadHooks.h"

// Address model. Each field is registered below under its own name, which is also the key the
// mapping reads from the nested address dictionary.
class BenchAddress : public objc::Object {
 public:
  OBJC_CLASS(BenchAddress)
  std::string city;
  std::string street;
  std::string zip;
  double lat = 0;
  double lng = 0;
};

// Item model, the element type of BenchOrder::items.
class BenchItem : public objc::Object {
 public:
  OBJC_CLASS(BenchItem)
  std::string sku;
  std::string name;
  double price = 0;
  std::int32_t count = 0;
};

// The order model both sides convert. The mapping reaches its fields only through the properties
// registered below; the hand-written code sets them directly.
class BenchOrder : public objc::Object {
 public:
  OBJC_CLASS(BenchOrder)
  std::string orderId;
  std::int64_t userId = 0;
  std::int32_t status = 0;
  double amount = 0;
  std::string currency;
  bool paid = false;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
  std::string title;
  std::string note;
  std::string couponId;
  double discount = 0;
  std::int32_t gameId = 0;
  std::int32_t serverId = 0;
  std::string roleName;
  std::int32_t roleLevel = 0;
  std::string channel;
  // Left null by the hand-written code when the record has no address dictionary.
  std::shared_ptr<BenchAddress> address;
  std::vector<std::shared_ptr<BenchItem>> items;
  std::vector<std::string> tags;
};

// Registers each field under a name. The mapping reads the dictionary key equal to that name
// unless BenchOrder replaces it.
OBJC_REGISTER(BenchAddress, NSObject) {
  cls.property("city", &BenchAddress::city);
  cls.property("street", &BenchAddress::street);
  cls.property("zip", &BenchAddress::zip);
  cls.property("lat", &BenchAddress::lat);
  cls.property("lng", &BenchAddress::lng);
}

OBJC_REGISTER(BenchItem, NSObject) {
  cls.property("sku", &BenchItem::sku);
  cls.property("name", &BenchItem::name);
  cls.property("price", &BenchItem::price);
  cls.property("count", &BenchItem::count);
}

OBJC_REGISTER(BenchOrder, NSObject) {
  cls.property("orderId", &BenchOrder::orderId);
  cls.property("userId", &BenchOrder::userId);
  cls.property("status", &BenchOrder::status);
  cls.property("amount", &BenchOrder::amount);
  cls.property("currency", &BenchOrder::currency);
  cls.property("paid", &BenchOrder::paid);
  cls.property("createdAt", &BenchOrder::createdAt);
  cls.property("updatedAt", &BenchOrder::updatedAt);
  cls.property("title", &BenchOrder::title);
  cls.property("note", &BenchOrder::note);
  cls.property("couponId", &BenchOrder::couponId);
  cls.property("discount", &BenchOrder::discount);
  cls.property("gameId", &BenchOrder::gameId);
  cls.property("serverId", &BenchOrder::serverId);
  cls.property("roleName", &BenchOrder::roleName);
  cls.property("roleLevel", &BenchOrder::roleLevel);
  cls.property("channel", &BenchOrder::channel);
  cls.property("address", &BenchOrder::address);
  cls.property("items", &BenchOrder::items);
  cls.property("tags", &BenchOrder::tags);
  // Three properties read other keys: orderId from order_id, userId from user_id and createdAt
  // from created_at. updatedAt has no entry, so it is read from updatedAt, which is the key the
  // records use.
  cls.classMethod(ZQKeyValueSelector::kv_replacedKeyFromPropertyName, [](const std::vector<ns::Value>&) {
    return ns::Value(ns::Dictionary{{"orderId", "order_id"}, {"userId", "user_id"}, {"createdAt", "created_at"}});
  });
  // Elements of items are built as BenchItem. tags has no entry and stays a list of text.
  cls.classMethod(ZQKeyValueSelector::kv_objectClassInArray,
                  [](const std::vector<ns::Value>&) { return ns::Value(ns::Dictionary{{"items", "BenchItem"}}); });
}

namespace {

// Both the number of records and the number of models made per iteration; it is used in the item
// counts and the loss check.
constexpr int kRecords = 10000;

const ns::Array& records() {
  // Built once and shared by every benchmark. Each record holds three items: record 7 has skus
  // sku-21, sku-22 and sku-23, with prices 6, 12 and 18 and counts 1 to 3.
  static const ns::Array all = [] {
    ns::Array list;
    for (int i = 0; i < kRecords; ++i) {
      ns::Array items;
      for (int k = 0; k < 3; ++k)
        items.addObject(ns::Dictionary{{"sku", "sku-" + std::to_string(i * 3 + k)},
                                       {"name", "元宝礼包 " + std::to_string(k)},
                                       {"price", 6.0 * (k + 1)},
                                       {"count", k + 1}});
      // status, amount and roleLevel come as text ("1", "30.00", "58"), so both sides must turn
      // text into numbers. couponId is null, and order_id, user_id and created_at use the renamed
      // keys.
      list.addObject(ns::Dictionary{
          {"order_id", "ZQ" + std::to_string(1000000 + i)},
          {"user_id", 880000 + i},
          {"status", "1"},  // servers send some numbers as text
          {"amount", "30.00"},
          {"currency", "CNY"},
          {"paid", i % 2 == 0},
          {"created_at", 1700000000LL + i},
          {"updatedAt", 1700000100LL + i},
          {"title", "首充礼包"},
          {"note", "paid through the wallet"},
          {"couponId", ns::Value::null()},
          {"discount", 0.95},
          {"gameId", 1024},
          {"serverId", i % 50},
          {"roleName", "角色" + std::to_string(i)},
          {"roleLevel", "58"},
          {"channel", "appstore"},
          {"address", ns::Dictionary{{"city", "上海"}, {"street", "南京路 1 号"}, {"zip", "200000"},
                                     {"lat", 31.2304}, {"lng", 121.4737}}},
          {"items", items},
          {"tags", ns::Array{"vip", "first"}},
      });
    }
    freeze(list);
    return list;
  }();
  return all;
}

// ---- hand-written: the same classes, the same dictionaries, the same conversions ----------

std::string textOf(const ns::Value& v) {
  // Returns text as is, a number as its string form, and anything else, such as null, as an empty
  // string, so the null couponId becomes "".
  if (const std::string* s = v.string()) return *s;
  if (const ns::Number* n = v.number()) return n->stringValue();
  return {};
}
// Returns a number directly, parses text, and gives 0 for anything else: "30.00" gives 30.0.
double doubleOf(const ns::Value& v) {
  if (const ns::Number* n = v.number()) return n->doubleValue();
  if (const std::string* s = v.string()) return ns::doubleValue(*s);
  return 0;
}
// Same order of cases for integers: "58" gives 58 and "1" gives 1.
std::int64_t integerOf(const ns::Value& v) {
  if (const ns::Number* n = v.number()) return n->longLongValue();
  if (const std::string* s = v.string()) return ns::longLongValue(*s);
  return 0;
}

// Keys made once, as careful hand-written code would.
const ns::Value kAddress("address");
const ns::Value kAmount("amount");
const ns::Value kChannel("channel");
const ns::Value kCity("city");
const ns::Value kCount("count");
const ns::Value kCouponId("couponId");
// These are dictionary keys, not property names, so the three renamed fields use order_id, user_id
// and created_at here.
const ns::Value kCreatedAt("created_at");
const ns::Value kCurrency("currency");
const ns::Value kDiscount("discount");
const ns::Value kGameId("gameId");
const ns::Value kItems("items");
const ns::Value kLat("lat");
const ns::Value kLng("lng");
const ns::Value kName("name");
const ns::Value kNote("note");
const ns::Value kOrderId("order_id");
const ns::Value kPaid("paid");
const ns::Value kPrice("price");
const ns::Value kRoleLevel("roleLevel");
const ns::Value kRoleName("roleName");
const ns::Value kServerId("serverId");
const ns::Value kSku("sku");
const ns::Value kStatus("status");
const ns::Value kStreet("street");
const ns::Value kTags("tags");
const ns::Value kTitle("title");
const ns::Value kUpdatedAt("updatedAt");
const ns::Value kUserId("user_id");
const ns::Value kZip("zip");

// Returns null for anything but a dictionary. Every field is read with a key made once and
// converted with the helpers above.
std::shared_ptr<BenchOrder> orderByHand(const ns::Value& v) {
  auto d = v.dictionary();
  if (!d) return nullptr;
  auto o = std::make_shared<BenchOrder>();
  o->orderId = textOf((*d)[kOrderId]);
  o->userId = integerOf((*d)[kUserId]);
  // The 64-bit result is narrowed to the field's 32 bits, as are gameId, serverId, roleLevel and
  // count.
  o->status = static_cast<std::int32_t>(integerOf((*d)[kStatus]));
  o->amount = doubleOf((*d)[kAmount]);
  o->currency = textOf((*d)[kCurrency]);
  const ns::Value paid = (*d)[kPaid];  // the lookup's value must outlive the number read from it
  // paid is set only from a number; any other value leaves it false.
  if (const ns::Number* n = paid.number()) o->paid = n->boolValue();
  o->createdAt = integerOf((*d)[kCreatedAt]);
  o->updatedAt = integerOf((*d)[kUpdatedAt]);
  o->title = textOf((*d)[kTitle]);
  o->note = textOf((*d)[kNote]);
  o->couponId = textOf((*d)[kCouponId]);
  o->discount = doubleOf((*d)[kDiscount]);
  o->gameId = static_cast<std::int32_t>(integerOf((*d)[kGameId]));
  o->serverId = static_cast<std::int32_t>(integerOf((*d)[kServerId]));
  o->roleName = textOf((*d)[kRoleName]);
  o->roleLevel = static_cast<std::int32_t>(integerOf((*d)[kRoleLevel]));
  o->channel = textOf((*d)[kChannel]);
  // The address is built only when the value is a dictionary.
  if (auto a = (*d)[kAddress].dictionary()) {
    auto address = std::make_shared<BenchAddress>();
    address->city = textOf((*a)[kCity]);
    address->street = textOf((*a)[kStreet]);
    address->zip = textOf((*a)[kZip]);
    address->lat = doubleOf((*a)[kLat]);
    address->lng = doubleOf((*a)[kLng]);
    o->address = std::move(address);
  }
  if (auto items = (*d)[kItems].array()) {
    for (const ns::Value& e : items->values()) {
      auto i = e.dictionary();
      // Entries that are not dictionaries are skipped, so items can end up shorter than the input
      // list.
      if (!i) continue;
      auto item = std::make_shared<BenchItem>();
      item->sku = textOf((*i)[kSku]);
      item->name = textOf((*i)[kName]);
      item->price = doubleOf((*i)[kPrice]);
      item->count = static_cast<std::int32_t>(integerOf((*i)[kCount]));
      o->items.push_back(std::move(item));
    }
  }
  if (auto tags = (*d)[kTags].array())
    for (const ns::Value& t : tags->values()) o->tags.push_back(textOf(t));
  return o;
}

// Writes numbers as numbers, so status goes out as 1 and roleLevel as 58 where the input had text,
// and couponId as an empty string where it had null. items and tags are always written, even when
// empty; address only when set.
ns::Value dictionaryByHand(const BenchOrder& o) {
  ns::Dictionary d;
  d.setObject(o.orderId, kOrderId);
  // The cast picks the long long overload for the 64-bit fields, as it does for both timestamps.
  d.setObject(static_cast<long long>(o.userId), kUserId);
  d.setObject(o.status, kStatus);
  d.setObject(o.amount, kAmount);
  d.setObject(o.currency, kCurrency);
  d.setObject(o.paid, kPaid);
  d.setObject(static_cast<long long>(o.createdAt), kCreatedAt);
  d.setObject(static_cast<long long>(o.updatedAt), kUpdatedAt);
  d.setObject(o.title, kTitle);
  d.setObject(o.note, kNote);
  d.setObject(o.couponId, kCouponId);
  d.setObject(o.discount, kDiscount);
  d.setObject(o.gameId, kGameId);
  d.setObject(o.serverId, kServerId);
  d.setObject(o.roleName, kRoleName);
  d.setObject(o.roleLevel, kRoleLevel);
  d.setObject(o.channel, kChannel);
  if (o.address) {
    ns::Dictionary a;
    a.setObject(o.address->city, kCity);
    a.setObject(o.address->street, kStreet);
    a.setObject(o.address->zip, kZip);
    a.setObject(o.address->lat, kLat);
    a.setObject(o.address->lng, kLng);
    d.setObject(a, kAddress);
  }
  ns::Array items;
  for (const auto& item : o.items) {
    ns::Dictionary i;
    i.setObject(item->sku, kSku);
    i.setObject(item->name, kName);
    i.setObject(item->price, kPrice);
    i.setObject(item->count, kCount);
    items.addObject(i);
  }
  d.setObject(items, kItems);
  ns::Array tags;
  for (const auto& t : o.tags) tags.addObject(t);
  d.setObject(tags, kTags);
  return ns::Value(d);
}

// Models built by hand outside any timed loop; they are the input of both to-dictionary
// benchmarks.
std::vector<std::shared_ptr<BenchOrder>> modelsByHand() {
  std::vector<std::shared_ptr<BenchOrder>> out;
  for (const ns::Value& r : records().values()) out.push_back(orderByHand(r));
  return out;
}

void BM_ToModels_Mapping(benchmark::State& state) {
  ns::Value input(records());
  for (auto _ : state) {
    // Converts the whole array in one call. The count check below marks the run as failed if any
    // record was lost.
    ns::Value models = kv_objectArrayWithKeyValuesArray<BenchOrder>(input);
    if (models.array()->count() != kRecords) state.SkipWithError("conversion lost records");
    benchmark::DoNotOptimize(models);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ToModels_Handwritten(benchmark::State& state) {
  for (auto _ : state) {
    ns::Array models;
    // Each order is wrapped in a value, so the result is an array of values like the mapping's.
    for (const ns::Value& r : records().values()) models.addObject(ns::Value(orderByHand(r)));
    benchmark::DoNotOptimize(models);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ToDictionaries_Mapping(benchmark::State& state) {
  ns::Array models;
  // Both to-dictionary benchmarks start from models built the same way.
  for (auto& m : modelsByHand()) models.addObject(ns::Value(m));
  ns::Value input(models);
  for (auto _ : state) {
    ns::Value out = kv_keyValuesArrayWithObjectArray(BenchOrder::class_(), input);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ToDictionaries_Handwritten(benchmark::State& state) {
  auto models = modelsByHand();
  for (auto _ : state) {
    ns::Array out;
    for (const auto& m : models) out.addObject(dictionaryByHand(*m));
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_ToModels_Mapping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToModels_Handwritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToDictionaries_Mapping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToDictionaries_Handwritten)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  objc::runLoadHooks();
  benchmark::Initialize(&argc, argv);
  // Unknown command-line arguments end the program with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Both sides must agree before their speed means anything.
  auto byHand = orderByHand(records().at(7));
  // Record 7 is checked field by field: order id ZQ1000007, status 1 from "1", amount 30.0 from
  // "30.00", createdAt 1700000007, items[2] price 18, roleLevel 58 from "58" and couponId "" from
  // null. Any difference stops the program with status 1 before timing.
  auto mapped = kv_objectWithKeyValues<BenchOrder>(records().at(7));
  if (!mapped || mapped->orderId != byHand->orderId || mapped->status != byHand->status ||
      mapped->amount != byHand->amount || mapped->createdAt != byHand->createdAt || mapped->items.size() != 3 ||
      mapped->items[2]->price != byHand->items[2]->price || mapped->address->city != byHand->address->city ||
      mapped->roleLevel != byHand->roleLevel || mapped->tags != byHand->tags || mapped->couponId != byHand->couponId) {
    std::fprintf(stderr, "the mapping and the hand-written code disagree\n");
    return 1;
  }
  // The whole dictionary forms must also be equal, which covers fields the check above skips, such
  // as paid, discount, serverId and the address coordinates.
  if (!kv_keyValues(mapped).isEqual(dictionaryByHand(*byHand))) {
    std::fprintf(stderr, "the dictionary forms disagree\n");
    return 1;
  }
  // The benchmarks run only after both checks pass.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
