// Encoding and decoding a nested model of 200 fields (a root of 20 fields, 9 of them nested
// models of 20 fields each) with the gateway's reflective JSON codec, and the same conversion
// written by hand for the same structs as the yardstick. Both sides write the same text and
// read the same parsed JSON.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/TextValues.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/runtime/Class.h"
#include "rpc/DTJsonDecoder.h"
#include "rpc/DTJsonEncoder.h"

namespace bench {

// Five 32-bit, four 64-bit, three double, three bool and five optional string fields, twenty in
// all; each is registered by name below so the codec can reach it.
class BenchChild : public objc::Object {
 public:
  OBJC_CLASS(BenchChild)
  std::int32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0;
  std::int64_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
  double c0 = 0, c1 = 0, c2 = 0;
  bool d0 = false, d1 = false, d2 = false;
  std::optional<std::string> e0, e1, e2, e3, e4;
};

// Eleven scalar and text fields plus nine child pointers make the root's twenty; a null child is
// left out of the text by encodeByHand.
class BenchRoot : public objc::Object {
 public:
  OBJC_CLASS(BenchRoot)
  std::int32_t id = 0, x = 0, y = 0, z = 0;
  std::int64_t stamp = 0;
  double amount = 0, w = 0;
  bool active = false;
  std::optional<std::string> name, note, city;
  std::shared_ptr<BenchChild> k0, k1, k2, k3, k4, k5, k6, k7, k8;
};

// encodeByHand writes the keys in the order registered here, and sameText compares the two texts
// whole, so reordering either side can make BM_EncodeCodec skip.
OBJC_REGISTER(BenchChild, NSObject) {
  cls.property("a0", &BenchChild::a0).property("a1", &BenchChild::a1).property("a2", &BenchChild::a2);
  cls.property("a3", &BenchChild::a3).property("a4", &BenchChild::a4);
  cls.property("b0", &BenchChild::b0).property("b1", &BenchChild::b1).property("b2", &BenchChild::b2);
  cls.property("b3", &BenchChild::b3);
  cls.property("c0", &BenchChild::c0).property("c1", &BenchChild::c1).property("c2", &BenchChild::c2);
  cls.property("d0", &BenchChild::d0).property("d1", &BenchChild::d1).property("d2", &BenchChild::d2);
  cls.property("e0", &BenchChild::e0).property("e1", &BenchChild::e1).property("e2", &BenchChild::e2);
  cls.property("e3", &BenchChild::e3).property("e4", &BenchChild::e4);
}

OBJC_REGISTER(BenchRoot, NSObject) {
  cls.property("id", &BenchRoot::id).property("stamp", &BenchRoot::stamp).property("amount", &BenchRoot::amount);
  cls.property("active", &BenchRoot::active).property("name", &BenchRoot::name).property("note", &BenchRoot::note);
  cls.property("city", &BenchRoot::city).property("x", &BenchRoot::x).property("y", &BenchRoot::y);
  cls.property("z", &BenchRoot::z).property("w", &BenchRoot::w);
  cls.property("k0", &BenchRoot::k0).property("k1", &BenchRoot::k1).property("k2", &BenchRoot::k2);
  cls.property("k3", &BenchRoot::k3).property("k4", &BenchRoot::k4).property("k5", &BenchRoot::k5);
  cls.property("k6", &BenchRoot::k6).property("k7", &BenchRoot::k7).property("k8", &BenchRoot::k8);
}

// --- the model ----------------------------------------------------------------------------------

std::shared_ptr<BenchRoot> makeRoot() {
  auto r = std::make_shared<BenchRoot>();
  r->id = 42;
  r->x = -1;
  r->y = 7;
  r->z = 1 << 20;
  r->stamp = 1767225600123LL;
  r->amount = 1234.56;
  r->w = 0.1;
  r->active = true;
  r->name = "user_4711";
  // The note holds a newline and quotes, which putString must escape.
  r->note = "line one\nline \"two\" caf\xC3\xA9";
  r->city = "\xE6\x9D\xAD\xE5\xB7\x9E";
  // Child n gets values derived from n, so the nine children differ: for n = 2, a1 is 6, a2 is -2,
  // a3 is 100002, b1 is -2000000014 and d1 is true.
  std::shared_ptr<BenchChild>* kids[] = {&r->k0, &r->k1, &r->k2, &r->k3, &r->k4, &r->k5, &r->k6, &r->k7, &r->k8};
  int n = 0;
  for (auto* k : kids) {
    auto c = std::make_shared<BenchChild>();
    c->a0 = n;
    c->a1 = n * 3;
    c->a2 = -n;
    c->a3 = 100000 + n;
    c->a4 = 9;
    // b0 is 2^53 + 1, which a double cannot hold exactly; readNumber reads 64-bit integers through
    // longLongValue, so the value survives a round trip by hand.
    c->b0 = 9007199254740993LL;
    c->b1 = -n * 1000000007LL;
    c->b2 = n;
    c->b3 = 1LL << 40;
    c->c0 = n + 0.5;
    c->c1 = 3.14159;
    c->c2 = -2.5e-3;
    c->d0 = true;
    c->d1 = n % 2 == 0;
    c->d2 = false;
    c->e0 = "alpha";
    c->e1 = "bravo_" + std::to_string(n);
    c->e2 = "tab\there";
    c->e3 = "\xE4\xB8\xAD\xE6\x96\x87";
    c->e4 = "x";
    *k = c;
    ++n;
  }
  return r;
}

// --- hand-written conversion --------------------------------------------------------------------

void putString(std::string& out, const std::string& s) {
  out += '"';
  // Bytes are read as unsigned char, so bytes of 0x80 and above are copied as they are; as plain
  // char they could be negative and fall into the ch < 0x20 branch.
  for (unsigned char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", ch);
          out += buf;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  out += '"';
}

template <class I>
void putInt(std::string& out, I v) {
  // 24 bytes hold any 64-bit integer, whose longest text is 20 characters with the sign; to_chars
  // writes no terminator, so append takes the end pointer it returns.
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

// Doubles are printed by the platform number's stringValue, not by to_chars; this text has to
// match the codec's for sameText to hold.
void putDouble(std::string& out, double v) { out += ns::Number::fromDouble(v).stringValue(); }

// Stringizing turns FIELD(a0) into appending the literal "a0": with its quotes, with the pieces
// joined at compile time.
#define FIELD(name) out += "\"" #name "\":"

void encodeChild(std::string& out, const BenchChild& c) {
  out += '{';
  FIELD(a0); putInt(out, c.a0); out += ',';
  FIELD(a1); putInt(out, c.a1); out += ',';
  FIELD(a2); putInt(out, c.a2); out += ',';
  FIELD(a3); putInt(out, c.a3); out += ',';
  FIELD(a4); putInt(out, c.a4); out += ',';
  FIELD(b0); putInt(out, c.b0); out += ',';
  FIELD(b1); putInt(out, c.b1); out += ',';
  FIELD(b2); putInt(out, c.b2); out += ',';
  FIELD(b3); putInt(out, c.b3); out += ',';
  FIELD(c0); putDouble(out, c.c0); out += ',';
  FIELD(c1); putDouble(out, c.c1); out += ',';
  FIELD(c2); putDouble(out, c.c2); out += ',';
  // Bools are written as 1 and 0; readNumber reads them back through boolValue.
  FIELD(d0); out += c.d0 ? '1' : '0'; out += ',';
  FIELD(d1); out += c.d1 ? '1' : '0'; out += ',';
  FIELD(d2); out += c.d2 ? '1' : '0'; out += ',';
  // An absent optional string writes no key at all; each written field ends with a comma.
  if (c.e0) { FIELD(e0); putString(out, *c.e0); out += ','; }
  if (c.e1) { FIELD(e1); putString(out, *c.e1); out += ','; }
  if (c.e2) { FIELD(e2); putString(out, *c.e2); out += ','; }
  if (c.e3) { FIELD(e3); putString(out, *c.e3); out += ','; }
  if (c.e4) { FIELD(e4); putString(out, *c.e4); out += ','; }
  // The last comma is dropped; d2 always writes one, so out never ends in the opening brace here.
  if (out.back() == ',') out.pop_back();
  out += '}';
}

std::string encodeByHand(const BenchRoot& r) {
  std::string out;
  // 128 is only a starting size; the text of the whole model is far longer and grows as needed.
  out.reserve(128);
  out += '{';
  FIELD(id); putInt(out, r.id); out += ',';
  FIELD(stamp); putInt(out, r.stamp); out += ',';
  FIELD(amount); putDouble(out, r.amount); out += ',';
  FIELD(active); out += r.active ? '1' : '0'; out += ',';
  if (r.name) { FIELD(name); putString(out, *r.name); out += ','; }
  if (r.note) { FIELD(note); putString(out, *r.note); out += ','; }
  if (r.city) { FIELD(city); putString(out, *r.city); out += ','; }
  FIELD(x); putInt(out, r.x); out += ',';
  FIELD(y); putInt(out, r.y); out += ',';
  FIELD(z); putInt(out, r.z); out += ',';
  FIELD(w); putDouble(out, r.w); out += ',';
  // Each present child is written under its key by encodeChild; a null child is skipped along with
  // its key, matching decodeChild, which returns null for a value that is not a dictionary.
  const std::pair<const char*, const std::shared_ptr<BenchChild>*> kids[] = {
      {"k0", &r.k0}, {"k1", &r.k1}, {"k2", &r.k2}, {"k3", &r.k3}, {"k4", &r.k4},
      {"k5", &r.k5}, {"k6", &r.k6}, {"k7", &r.k7}, {"k8", &r.k8}};
  for (const auto& [name, kid] : kids) {
    if (!*kid) continue;
    out += '"';
    out += name;
    out += "\":";
    encodeChild(out, **kid);
    out += ',';
  }
  if (out.back() == ',') out.pop_back();
  out += '}';
  return out;
}

// Numbers, or numeric text, as the codec reads them into scalars.
template <class T>
void readNumber(const ns::Dictionary& d, const char* key, T& field) {
  // A number is read according to the field's type: through boolValue, through doubleValue, or
  // through longLongValue cast down. Numeric text is parsed with strtod, with strtoll in base 10
  // for 8-byte integers, or with intValue for the rest; text is never read into a bool. A value
  // that is neither number nor text leaves the field as it was.
  ns::Value v = d.objectForKey(key);
  if (const ns::Number* n = v.number()) {
    if constexpr (std::is_same_v<T, bool>) field = n->boolValue();
    else if constexpr (std::is_floating_point_v<T>) field = n->doubleValue();
    else field = static_cast<T>(n->longLongValue());
  } else if (const std::string* s = v.string()) {
    if constexpr (std::is_floating_point_v<T>) field = std::strtod(s->c_str(), nullptr);
    else if constexpr (sizeof(T) == 8) field = std::strtoll(s->c_str(), nullptr, 10);
    else if constexpr (!std::is_same_v<T, bool>) field = static_cast<T>(ns::intValue(*s));
  }
}

void readText(const ns::Dictionary& d, const char* key, std::optional<std::string>& field) {
  ns::Value v = d.objectForKey(key);
  // Text is copied and a number is stored as its stringValue; anything else leaves the optional as
  // it was.
  if (const std::string* s = v.string()) field = *s;
  else if (const ns::Number* n = v.number()) field = n->stringValue();
}

std::shared_ptr<BenchChild> decodeChild(const ns::Value& json) {
  auto d = json.dictionary();
  // A value that is not a dictionary gives a null child, which encodeByHand then leaves out.
  if (!d) return nullptr;
  auto c = std::make_shared<BenchChild>();
  readNumber(*d, "a0", c->a0); readNumber(*d, "a1", c->a1); readNumber(*d, "a2", c->a2);
  readNumber(*d, "a3", c->a3); readNumber(*d, "a4", c->a4);
  readNumber(*d, "b0", c->b0); readNumber(*d, "b1", c->b1); readNumber(*d, "b2", c->b2); readNumber(*d, "b3", c->b3);
  readNumber(*d, "c0", c->c0); readNumber(*d, "c1", c->c1); readNumber(*d, "c2", c->c2);
  readNumber(*d, "d0", c->d0); readNumber(*d, "d1", c->d1); readNumber(*d, "d2", c->d2);
  readText(*d, "e0", c->e0); readText(*d, "e1", c->e1); readText(*d, "e2", c->e2);
  readText(*d, "e3", c->e3); readText(*d, "e4", c->e4);
  return c;
}

std::shared_ptr<BenchRoot> decodeByHand(const ns::Value& json) {
  auto d = json.dictionary();
  if (!d) return nullptr;
  auto r = std::make_shared<BenchRoot>();
  readNumber(*d, "id", r->id);
  readNumber(*d, "stamp", r->stamp);
  readNumber(*d, "amount", r->amount);
  readNumber(*d, "active", r->active);
  readText(*d, "name", r->name);
  readText(*d, "note", r->note);
  readText(*d, "city", r->city);
  readNumber(*d, "x", r->x);
  readNumber(*d, "y", r->y);
  readNumber(*d, "z", r->z);
  readNumber(*d, "w", r->w);
  r->k0 = decodeChild(d->objectForKey("k0")); r->k1 = decodeChild(d->objectForKey("k1"));
  r->k2 = decodeChild(d->objectForKey("k2")); r->k3 = decodeChild(d->objectForKey("k3"));
  r->k4 = decodeChild(d->objectForKey("k4")); r->k5 = decodeChild(d->objectForKey("k5"));
  r->k6 = decodeChild(d->objectForKey("k6")); r->k7 = decodeChild(d->objectForKey("k7"));
  r->k8 = decodeChild(d->objectForKey("k8"));
  return r;
}

// --- benchmarks ---------------------------------------------------------------------------------

const std::shared_ptr<BenchRoot>& model() {
  // The model is built once on first use and shared by every benchmark, so all of them work on the
  // same model.
  static const auto root = makeRoot();
  return root;
}

const ns::Value& parsed() {
  // The hand-written text is parsed once; both decode benchmarks read this same value, so parsing
  // is not timed.
  static const ns::Value json = ns::JSONSerialization::JSONObjectWithData(encodeByHand(*model()));
  return json;
}

bool sameText() {
  return DTJsonEncoder::encoder()->encodeObject(ns::Value(model())) == encodeByHand(*model());
}

void BM_EncodeCodec(benchmark::State& state) {
  // If the texts differ, the benchmark is reported as skipped with this message instead of showing
  // a timing.
  if (!sameText()) state.SkipWithError("the codec and the hand-written encoder disagree");
  ns::Value root(model());
  for (auto _ : state) {
    // A new encoder is made each iteration, so its setup is timed; the decode benchmark reuses one
    // decoder.
    DTJsonEncoder encoder;
    benchmark::DoNotOptimize(encoder.encodeObject(root).size());
  }
}
BENCHMARK(BM_EncodeCodec)->Unit(benchmark::kMicrosecond);

void BM_EncodeByHand(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(encodeByHand(*model()).size());
}
BENCHMARK(BM_EncodeByHand)->Unit(benchmark::kMicrosecond);

void BM_DecodeCodec(benchmark::State& state) {
  const ns::Value& json = parsed();
  auto cls = BenchRoot::class_();
  DTJsonDecoder decoder;
  auto check = decoder.decodeWithClass(cls, nullptr, json).as<BenchRoot>();
  // The decoded model is checked by encoding both it and the original by hand and comparing the
  // texts, which covers every field at once.
  if (!check || encodeByHand(*check) != encodeByHand(*model())) state.SkipWithError("the codec decoded another model");
  for (auto _ : state) benchmark::DoNotOptimize(decoder.decodeWithClass(cls, nullptr, json));
}
BENCHMARK(BM_DecodeCodec)->Unit(benchmark::kMicrosecond);

void BM_DecodeByHand(benchmark::State& state) {
  const ns::Value& json = parsed();
  for (auto _ : state) benchmark::DoNotOptimize(decodeByHand(json));
}
BENCHMARK(BM_DecodeByHand)->Unit(benchmark::kMicrosecond);

}  // namespace bench

BENCHMARK_MAIN();
