/*
 * Implements the platform's dynamic values. Number holds a bool, signed, unsigned or floating
 * value with kind-aware conversion, exact cross-kind comparison and a hash that agrees with it.
 * Value is a tagged handle whose strings, data, arrays, dictionaries, objects and kept number
 * texts live behind one shared pointer. Copying a Value, Array or Dictionary therefore shares the
 * contents. Dictionaries keep insertion order in a vector and add a hash index once they pass
 * eight keys. Value's isEqual and hash drive that index, so the two must agree.
 */
#include "platform/core/Value.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/core/Description.h"
#include "platform/core/Exception.h"

namespace ns {

// ---------------------------------------------------------------------------------------------
// Number

Number Number::fromBool(bool v) {
  Number n;
  n.kind_ = Kind::Bool;
  // A boolean stores 1 or 0 in the signed slot, so the integer accessors and compare treat it as
  // that integer.
  n.i_ = v ? 1 : 0;
  return n;
}
Number Number::fromInt(std::int64_t v) {
  Number n;
  n.kind_ = Kind::Int;
  n.i_ = v;
  return n;
}
Number Number::fromUInt(std::uint64_t v) {
  Number n;
  n.kind_ = Kind::UInt;
  n.u_ = v;
  return n;
}
Number Number::fromFloat(float v) {
  Number n;
  n.kind_ = Kind::Float;
  // A float is widened and kept as a double; toChars narrows it back when printing.
  n.d_ = v;
  return n;
}
Number Number::fromDouble(double v) {
  Number n;
  n.kind_ = Kind::Double;
  n.d_ = v;
  return n;
}

namespace {
template <class T>
T clampDouble(double d) {
  // NaN becomes 0, and values at or past the range saturate to its ends: 1e30 as a 64-bit integer
  // gives the signed maximum.
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(d);
}
}  // namespace

// Where int is 32 bits, 4294967301 (2^32 + 5) gives 5.
int Number::intValue() const {
  // Truncates like a C cast of the 64-bit value, as the platform's int accessor does.
  return static_cast<int>(longLongValue());
}
std::int64_t Number::longLongValue() const {
  switch (kind_) {
    case Kind::Bool:
    case Kind::Int: return i_;
    // An unsigned value above the signed maximum comes back negative: 2^63 gives the signed
    // minimum.
    case Kind::UInt: return static_cast<std::int64_t>(u_);
    default: return clampDouble<std::int64_t>(d_);
  }
}
std::uint64_t Number::unsignedLongLongValue() const {
  switch (kind_) {
    case Kind::Bool:
    case Kind::Int: return static_cast<std::uint64_t>(i_);
    case Kind::UInt: return u_;
    default:
      // A negative double goes through the signed clamp and then converts, so -1.0 gives 2^64 - 1,
      // as -1 cast to unsigned would.
      if (d_ < 0) return static_cast<std::uint64_t>(clampDouble<std::int64_t>(d_));
      return clampDouble<std::uint64_t>(d_);
  }
}
float Number::floatValue() const { return static_cast<float>(doubleValue()); }

char* Number::toChars(char* first, char* last) const {
  auto put = [&](std::string_view text) {
    std::memcpy(first, text.data(), text.size());
    return first + text.size();
  };
  switch (kind_) {
    case Kind::Bool:
    case Kind::Int: return std::to_chars(first, last, i_).ptr;
    case Kind::UInt: return std::to_chars(first, last, u_).ptr;
    case Kind::Float:
    case Kind::Double:
      if (std::isnan(d_)) return put("nan");
      if (std::isinf(d_)) return put(d_ < 0 ? "-inf" : "inf");
      // Whole numbers of moderate size print without exponent or fraction ("1", "-20").
      if (d_ == std::trunc(d_) && std::fabs(d_) < 1e15) return std::to_chars(first, last, static_cast<std::int64_t>(d_)).ptr;
      // The float kind is narrowed back first, so its shortest text is the float's own: 0.1f
      // prints "0.1" rather than the widened double's longer digits.
      return kind_ == Kind::Float ? std::to_chars(first, last, static_cast<float>(d_)).ptr : std::to_chars(first, last, d_).ptr;
  }
  return put("0");
}

std::string Number::stringValue() const {
  char buf[32];
  return std::string(buf, toChars(buf, buf + sizeof buf));
}

namespace {

template <class T>
int signOf(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Two doubles; NaN equals only NaN and sorts above every other number, so that equality stays an
// equivalence.
int compareDoubles(double a, double b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  // Two NaNs compare as 0; a NaN against any other number comes out greater.
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  return signOf(a, b);
}

constexpr double k2To63 = 9223372036854775808.0;
constexpr double k2To64 = 18446744073709551616.0;

// A double against a signed or an unsigned integer, exactly: 9007199254740992.0 is below
// 9007199254740993, and 2^64 above every unsigned integer.
int compareDoubleWithSigned(double d, std::int64_t i) {
  if (std::isnan(d)) return 1;
  // Past ±2^63 the double lies outside every signed integer, so the cast below only runs on values
  // that fit; -2^63 itself converts exactly.
  if (d < -k2To63) return -1;
  if (d >= k2To63) return 1;
  const double whole = std::trunc(d);
  const auto w = static_cast<std::int64_t>(whole);
  if (w != i) return signOf(w, i);
  // Equal whole parts leave the fraction to decide: 5.5 against 5 gives 1, and -5.5 against -5 has
  // fraction -0.5 and gives -1.
  return signOf(d - whole, 0.0);
}
int compareDoubleWithUnsigned(double d, std::uint64_t u) {
  if (std::isnan(d)) return 1;
  // Any negative double, -0.5 included, is below every unsigned integer; -0.0 is not below zero
  // and compares equal to 0.
  if (d < 0) return -1;
  if (d >= k2To64) return 1;
  const double whole = std::trunc(d);
  const auto w = static_cast<std::uint64_t>(whole);
  if (w != u) return signOf(w, u);
  return signOf(d - whole, 0.0);
}

}  // namespace

// Compares across kinds without converting an integer to a double. When only the right side is
// floating, the comparison runs the other way round and its sign is flipped.
int Number::compare(const Number& o) const {
  const bool fa = isFloatingPoint(), fb = o.isFloatingPoint();
  const bool ua = kind_ == Kind::UInt, ub = o.kind_ == Kind::UInt;
  if (fa && fb) return compareDoubles(d_, o.d_);
  if (fa) return ub ? compareDoubleWithUnsigned(d_, o.u_) : compareDoubleWithSigned(d_, o.i_);
  if (fb) return -(ua ? compareDoubleWithUnsigned(o.d_, u_) : compareDoubleWithSigned(o.d_, i_));
  if (!ua && !ub) return signOf(i_, o.i_);
  if (ua && ub) return signOf(u_, o.u_);
  // A negative signed value is below every unsigned one; otherwise both compare as unsigned.
  if (ua) return o.i_ < 0 ? 1 : signOf(u_, static_cast<std::uint64_t>(o.i_));
  return i_ < 0 ? -1 : signOf(static_cast<std::uint64_t>(i_), o.u_);
}

std::size_t Number::hash() const {
  // Equal numbers hash alike whatever their kinds: a whole number as the 64-bit integer it is
  // (signed where it fits, unsigned above), any other as its double.
  if (isFloatingPoint()) {
    const double d = d_;
    // All NaNs hash alike, since compareDoubles makes them equal.
    if (std::isnan(d)) return 0x7ff8;
    // 3.0 hashes as the integer 3, the same as Int 3 and UInt 3, which compare equal to it.
    if (d == std::trunc(d) && d >= -k2To63 && d < k2To63) return std::hash<std::int64_t>()(static_cast<std::int64_t>(d));
    // A whole double in [2^63, 2^64) hashes as the unsigned integer it equals, matching large UInt
    // values below.
    if (d == std::trunc(d) && d >= k2To63 && d < k2To64) return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(d));
    return std::hash<double>()(d);
  }
  if (kind_ == Kind::UInt && u_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::hash<std::uint64_t>()(u_);
  return std::hash<std::int64_t>()(longLongValue());
}

// ---------------------------------------------------------------------------------------------
// Storage

struct ArrayStorage {
  std::vector<Value> items;
  // Set false by copy, allKeys, allValues and freeze; every mutating Array method checks it first.
  bool isMutable = true;
};

struct DictionaryStorage {
  std::vector<Dictionary::Entry> entries;
  // Built once a dictionary grows past a handful of keys; small ones are searched in order.
  std::unique_ptr<std::unordered_map<Value, std::size_t, ValueHash, ValueEqual>> index;
  bool isMutable = true;

  // The ninth key builds the index.
  static constexpr std::size_t kIndexThreshold = 8;

  // Returns the entry's position in entries, or npos. The index maps keys to positions, so it must
  // be rebuilt whenever positions shift.
  std::size_t find(const Value& key) const {
    if (index) {
      auto it = index->find(key);
      return it == index->end() ? npos : it->second;
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].first.isEqual(key)) return i;
    return npos;
  }
  void rebuildIndex() {
    // At eight entries or fewer the index is dropped, so a dictionary shrunk back returns to
    // linear search.
    if (entries.size() <= kIndexThreshold) {
      index.reset();
      return;
    }
    if (!index) index = std::make_unique<std::unordered_map<Value, std::size_t, ValueHash, ValueEqual>>();
    index->clear();
    index->reserve(entries.size());
    // emplace keeps the first position seen for keys that compare equal, as the linear search
    // would find.
    for (std::size_t i = 0; i < entries.size(); ++i) index->emplace(entries[i].first, i);
  }
  void append(const Value& key, const Value& object) {
    entries.emplace_back(key, object);
    // With an index already built, the new entry just joins it; the append that takes the count to
    // nine builds it from all entries.
    if (index)
      index->emplace(key, entries.size() - 1);
    else if (entries.size() > kIndexThreshold)
      rebuildIndex();
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// ---------------------------------------------------------------------------------------------
// Value

Value Value::null() {
  Value v;
  v.kind_ = Kind::Null;
  return v;
}
Value Value::data(Bytes bytes) {
  Value v;
  v.kind_ = Kind::Data;
  // The bytes move into shared storage, so copies of this Value share one buffer.
  v.ref_ = std::make_shared<Bytes>(std::move(bytes));
  return v;
}
Value Value::data(const void* bytes, std::size_t length) {
  auto p = static_cast<const std::uint8_t*>(bytes);
  return data(Bytes(p, p + length));
}
Value Value::date(double secondsSince1970) {
  Value v;
  v.kind_ = Kind::Date;
  // A date keeps its seconds in the Number slot as a double, with no shared pointer.
  v.number_ = Number::fromDouble(secondsSince1970);
  return v;
}
Value::Value(bool b) : kind_(Kind::Number), number_(Number::fromBool(b)) {}
Value::Value(Number n) : kind_(Kind::Number), number_(n) {}
Value Value::number(Number n, std::string_view writtenText) {
  Value v(n);
  // Without a written text ref_ stays empty, so writtenNumberText gives an empty view and equality
  // and hashing fall back to the number.
  if (writtenText.empty()) return v;
  // One allocation holds the text and its reference count; a number's text holds no nul.
  auto text = std::make_shared<char[]>(writtenText.size() + 1);
  std::memcpy(text.get(), writtenText.data(), writtenText.size());
  v.ref_ = std::move(text);
  return v;
}
Value::Value(const char* s) {
  if (!s) return;
  kind_ = Kind::String;
  ref_ = std::make_shared<std::string>(s);
}
Value::Value(std::string s) : kind_(Kind::String), ref_(std::make_shared<std::string>(std::move(s))) {}
// The Value shares the array's storage, so later changes through the Array handle show through the
// Value.
Value::Value(const Array& a) : kind_(Kind::Array), ref_(a.storage_) {}
Value::Value(const Dictionary& d) : kind_(Kind::Dictionary), ref_(d.storage_) {}
Value::Value(objc::ObjectRef o) {
  // A null object leaves the value as default-constructed rather than an Object kind.
  if (!o) return;
  kind_ = Kind::Object;
  ref_ = std::static_pointer_cast<void>(std::move(o));
}

std::string_view Value::writtenNumberText() const {
  if (kind_ != Kind::Number || !ref_) return {};
  // The text is read up to its nul, which is why a number's text may hold none.
  return static_cast<const char*>(ref_.get());
}

std::optional<double> Value::dateValue() const {
  if (kind_ != Kind::Date) return std::nullopt;
  return number_.doubleValue();
}
std::optional<Array> Value::array() const {
  if (kind_ != Kind::Array) return std::nullopt;
  return Array(std::static_pointer_cast<ArrayStorage>(ref_));
}
std::optional<Dictionary> Value::dictionary() const {
  if (kind_ != Kind::Dictionary) return std::nullopt;
  return Dictionary(std::static_pointer_cast<DictionaryStorage>(ref_));
}
const std::vector<Value>* Value::arrayValues() const {
  return kind_ == Kind::Array ? &static_cast<const ArrayStorage*>(ref_.get())->items : nullptr;
}
const std::vector<Dictionary::Entry>* Value::dictionaryEntries() const {
  return kind_ == Kind::Dictionary ? &static_cast<const DictionaryStorage*>(ref_.get())->entries : nullptr;
}
objc::ObjectRef Value::object() const {
  if (kind_ != Kind::Object) return nullptr;
  return std::static_pointer_cast<objc::Object>(ref_);
}

const std::string& Value::emptyString() {
  static const auto* empty = new std::string;  // read from any thread until the process's end
  return *empty;
}

const std::string& Value::str() const {
  auto s = string();
  return s ? *s : emptyString();
}

std::string Value::str(std::string_view fallback) const {
  auto s = string();
  return s ? *s : std::string(fallback);
}

// A non-dictionary or a missing key gives a default Value rather than raising.
Value Value::operator[](const Value& key) const {
  if (kind_ != Kind::Dictionary) return Value();
  auto s = static_cast<const DictionaryStorage*>(ref_.get());
  auto i = s->find(key);
  return i == DictionaryStorage::npos ? Value() : s->entries[i].second;
}

Value Value::at(std::size_t index) const {
  if (kind_ != Kind::Array) return Value();
  auto s = static_cast<const ArrayStorage*>(ref_.get());
  return index < s->items.size() ? s->items[index] : Value();
}

bool Value::isIdentical(const Value& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Nil:
    case Kind::Null: return true;
    // Identity also needs the same number kind and the same kept text, beyond the numbers
    // comparing equal.
    case Kind::Number:
      return number_ == other.number_ && number_.kind() == other.number_.kind() &&
             writtenNumberText() == other.writtenNumberText();
    case Kind::Date: return number_.doubleValue() == other.number_.doubleValue();
    // Other kinds are identical only when they share the very same storage.
    default: return ref_ == other.ref_;
  }
}

bool Value::isEqual(const Value& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Nil:
    case Kind::Null: return true;
    case Kind::Number:
      // A number that kept its written text is the same number written the same way, and only
      // that: 20240601123456789012 and 20240601123456789013 share a double but no text.
      return writtenNumberText() == o.writtenNumberText() && number_ == o.number_;
    // Shared storage settles equality without comparing contents.
    case Kind::String: return ref_ == o.ref_ || *string() == *o.string();
    case Kind::Data: return ref_ == o.ref_ || *bytes() == *o.bytes();
    case Kind::Date: return number_.doubleValue() == o.number_.doubleValue();
    case Kind::Array: return array()->isEqual(*o.array());
    case Kind::Dictionary: return dictionary()->isEqual(*o.dictionary());
    // Objects fall back to their own isEqual, which defaults to identity.
    case Kind::Object: return ref_ == o.ref_ || object()->isEqual(*o.object());
  }
  return false;
}

std::size_t Value::hash() const {
  switch (kind_) {
    case Kind::Nil: return 0;
    case Kind::Null: return 1;
    case Kind::Number: {
      const std::string_view written = writtenNumberText();
      // The hash follows isEqual: a number with kept text hashes that text, any other uses
      // Number::hash, so equal values hash alike.
      return written.empty() ? number_.hash() : std::hash<std::string_view>()(written);
    }
    case Kind::String: return std::hash<std::string>()(*string());
    case Kind::Data: {
      auto b = bytes();
      return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
    }
    case Kind::Date: return std::hash<double>()(number_.doubleValue());
    // Containers hash by their count only, which stays consistent with isEqual because equal
    // containers have equal counts.
    case Kind::Array: return static_cast<const ArrayStorage*>(ref_.get())->items.size();
    case Kind::Dictionary: return static_cast<const DictionaryStorage*>(ref_.get())->entries.size();
    case Kind::Object: return object()->hash();
  }
  return 0;
}

std::string Value::description() const { return ns::description(*this); }

// ---------------------------------------------------------------------------------------------
// Array

Array::Array() : storage_(std::make_shared<ArrayStorage>()) {}
// Each item goes through addObject, so a nil item raises there.
Array::Array(std::initializer_list<Value> items) : Array() {
  for (auto& v : items) addObject(v);
}
Array::Array(std::vector<Value> items, bool isMutable) : storage_(std::make_shared<ArrayStorage>()) {
  // A nil anywhere raises before any item is stored.
  for (auto& v : items)
    if (v.isNil()) objc::Exception::raise(objc::kInvalidArgumentException, "attempt to insert nil object");
  storage_->items = std::move(items);
  storage_->isMutable = isMutable;
}

std::size_t Array::count() const { return storage_->items.size(); }
const Value& Array::objectAtIndex(std::size_t index) const {
  if (index >= storage_->items.size())
    objc::Exception::raise(objc::kRangeException, "index " + std::to_string(index) + " beyond bounds [0 .. " +
                                                       std::to_string(static_cast<long long>(count()) - 1) + "]");
  return storage_->items[index];
}
// Unlike objectAtIndex, an index out of range gives a default Value instead of raising.
Value Array::at(std::size_t index) const { return index < count() ? storage_->items[index] : Value(); }
Value Array::firstObject() const { return at(0); }
Value Array::lastObject() const { return count() ? storage_->items.back() : Value(); }
bool Array::containsObject(const Value& v) const { return indexOfObject(v) != npos; }
std::size_t Array::indexOfObject(const Value& v) const {
  for (std::size_t i = 0; i < storage_->items.size(); ++i)
    if (storage_->items[i].isEqual(v)) return i;
  return npos;
}

void Array::checkMutable() const {
  if (!storage_->isMutable)
    objc::Exception::raise(objc::kInternalInconsistencyException, "mutating method sent to immutable object");
}
void Array::addObject(const Value& v) {
  checkMutable();
  if (v.isNil()) objc::Exception::raise(objc::kInvalidArgumentException, "object cannot be nil");
  storage_->items.push_back(v);
}
void Array::insertObject(const Value& v, std::size_t index) {
  checkMutable();
  if (v.isNil()) objc::Exception::raise(objc::kInvalidArgumentException, "object cannot be nil");
  if (index > count()) objc::Exception::raise(objc::kRangeException, "index " + std::to_string(index) + " beyond bounds");
  storage_->items.insert(storage_->items.begin() + static_cast<std::ptrdiff_t>(index), v);
}
void Array::replaceObjectAtIndex(std::size_t index, const Value& v) {
  checkMutable();
  if (v.isNil()) objc::Exception::raise(objc::kInvalidArgumentException, "object cannot be nil");
  // Called only for its range check, which raises before the assignment.
  objectAtIndex(index);
  storage_->items[index] = v;
}
void Array::removeObjectAtIndex(std::size_t index) {
  checkMutable();
  objectAtIndex(index);
  storage_->items.erase(storage_->items.begin() + static_cast<std::ptrdiff_t>(index));
}
void Array::removeLastObject() {
  checkMutable();
  if (!storage_->items.empty()) storage_->items.pop_back();
}
void Array::removeObject(const Value& v) {
  checkMutable();
  auto& items = storage_->items;
  // Every item equal to v goes, not only the first.
  std::erase_if(items, [&](const Value& x) { return x.isEqual(v); });
}
void Array::removeAllObjects() {
  checkMutable();
  storage_->items.clear();
}
void Array::addObjectsFromArray(const Array& other) {
  checkMutable();
  // Inserting a vector's own elements into itself while it grows is undefined, so the items are
  // copied first.
  auto copy = other.values();  // other may be this array
  storage_->items.insert(storage_->items.end(), copy.begin(), copy.end());
}
bool Array::isMutable() const { return storage_->isMutable; }
Array Array::copy() const {
  // A frozen array comes back as a handle to the same storage; only a mutable one is copied.
  if (!storage_->isMutable) return *this;
  return Array(storage_->items, false);
}
// The copy is shallow: items are Value handles, so nested arrays and dictionaries stay shared.
Array Array::mutableCopy() const { return Array(storage_->items, true); }
const std::vector<Value>& Array::values() const { return storage_->items; }
bool Array::isEqual(const Array& other) const {
  if (storage_ == other.storage_) return true;
  auto& a = storage_->items;
  auto& b = other.storage_->items;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!a[i].isEqual(b[i])) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Dictionary

Dictionary::Dictionary() : storage_(std::make_shared<DictionaryStorage>()) {}
Dictionary::Dictionary(std::initializer_list<Entry> entries) : Dictionary() {
  // Entries go through setObject, so a repeated key keeps its last value at the first key's
  // position.
  for (auto& e : entries) setObject(e.second, e.first);
}
std::size_t Dictionary::count() const { return storage_->entries.size(); }
Value Dictionary::objectForKey(const Value& key) const {
  auto i = storage_->find(key);
  return i == DictionaryStorage::npos ? Value() : storage_->entries[i].second;
}
bool Dictionary::contains(const Value& key) const { return storage_->find(key) != DictionaryStorage::npos; }
void Dictionary::checkMutable() const {
  if (!storage_->isMutable)
    objc::Exception::raise(objc::kInternalInconsistencyException, "mutating method sent to immutable object");
}
void Dictionary::setObject(const Value& object, const Value& key) {
  checkMutable();
  if (key.isNil()) objc::Exception::raise(objc::kInvalidArgumentException, "key cannot be nil");
  if (object.isNil())
    objc::Exception::raise(objc::kInvalidArgumentException, "object cannot be nil (key: " + key.description() + ")");
  auto i = storage_->find(key);
  if (i != DictionaryStorage::npos)
    storage_->entries[i].second = object;
  else
    storage_->append(key, object);
}
void Dictionary::setValue(const Value& object, const Value& key) {
  // A nil object means removal, so setValue drops the key where setObject would raise.
  if (object.isNil())
    removeObjectForKey(key);
  else
    setObject(object, key);
}
void Dictionary::removeObjectForKey(const Value& key) {
  checkMutable();
  auto i = storage_->find(key);
  if (i == DictionaryStorage::npos) return;
  storage_->entries.erase(storage_->entries.begin() + static_cast<std::ptrdiff_t>(i));
  // Erasing shifts the positions after i, so the index is rebuilt, or dropped once eight entries
  // or fewer remain.
  if (storage_->index) storage_->rebuildIndex();
}
void Dictionary::removeAllObjects() {
  checkMutable();
  storage_->entries.clear();
  storage_->index.reset();
}
void Dictionary::addEntriesFromDictionary(const Dictionary& other) {
  checkMutable();
  // The entries are copied first, since other may share this storage and setObject can append to
  // it.
  auto copy = other.entries();
  for (auto& e : copy) setObject(e.second, e.first);
}
Array Dictionary::allKeys() const {
  std::vector<Value> keys;
  keys.reserve(count());
  for (auto& e : storage_->entries) keys.push_back(e.first);
  // allKeys and allValues both come back frozen, in insertion order.
  return Array(std::move(keys), false);
}
Array Dictionary::allValues() const {
  std::vector<Value> values;
  values.reserve(count());
  for (auto& e : storage_->entries) values.push_back(e.second);
  return Array(std::move(values), false);
}
const std::vector<Dictionary::Entry>& Dictionary::entries() const { return storage_->entries; }
bool Dictionary::isMutable() const { return storage_->isMutable; }
Dictionary Dictionary::copy() const {
  if (!storage_->isMutable) return *this;
  // The copy gets its own storage and index, then is marked immutable.
  Dictionary d = mutableCopy();
  d.storage_->isMutable = false;
  return d;
}
Dictionary Dictionary::mutableCopy() const {
  auto s = std::make_shared<DictionaryStorage>();
  s->entries = storage_->entries;
  // rebuildIndex creates the index only when the copy holds more than eight entries.
  s->rebuildIndex();
  return Dictionary(std::move(s));
}
bool Dictionary::isEqual(const Dictionary& other) const {
  if (storage_ == other.storage_) return true;
  // Equal counts, plus every key of this dictionary found in other with an equal value, make them
  // equal whatever their order.
  if (count() != other.count()) return false;
  for (auto& e : storage_->entries) {
    auto i = other.storage_->find(e.first);
    if (i == DictionaryStorage::npos || !other.storage_->entries[i].second.isEqual(e.second)) return false;
  }
  return true;
}

// These change mutability on the shared storage, so every Array, Dictionary or Value handle to it
// sees the change.
void setMutable(Array& a, bool isMutable) { a.storage_->isMutable = isMutable; }
void setMutable(Dictionary& d, bool isMutable) { d.storage_->isMutable = isMutable; }
void freeze(Array& a) { setMutable(a, false); }
void freeze(Dictionary& d) { setMutable(d, false); }

}  // namespace ns
