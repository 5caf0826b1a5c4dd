// ns::Value stands where the system's code holds "any object": nil, JSON null, numbers that
// remember their kind, strings, bytes, dates, arrays, insertion-ordered dictionaries and
// platform objects. Arrays and dictionaries are shared references with a mutable flag.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/Object.h"

namespace ns {

using Bytes = std::vector<std::uint8_t>;

class Value;
class Array;
class Dictionary;

// A number that keeps the kind it was made with: a JSON true stays a boolean, an unsigned
// 64-bit value keeps its bits.
class Number {
 public:
  enum class Kind : std::uint8_t { Bool, Int, UInt, Float, Double };

  Number() = default;
  static Number fromBool(bool v);
  static Number fromInt(std::int64_t v);
  static Number fromUInt(std::uint64_t v);
  static Number fromFloat(float v);
  static Number fromDouble(double v);

  Kind kind() const { return kind_; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isFloatingPoint() const { return kind_ == Kind::Float || kind_ == Kind::Double; }

  // Inline: writers and readers ask these of every number they pass.
  bool boolValue() const {
    switch (kind_) {
      case Kind::Bool:
      case Kind::Int: return i_ != 0;
      case Kind::UInt: return u_ != 0;
      default: return d_ != 0;
    }
  }
  int intValue() const;
  std::int64_t longLongValue() const;
  std::uint64_t unsignedLongLongValue() const;
  double doubleValue() const {
    switch (kind_) {
      case Kind::Bool:
      case Kind::Int: return static_cast<double>(i_);
      case Kind::UInt: return static_cast<double>(u_);
      default: return d_;
    }
  }
  float floatValue() const;
  // Decimal text: "1"/"0" for booleans, shortest round-trip text for floating point.
  std::string stringValue() const;
  // The same text written into [first, last), which must hold 32 bytes; returns its end.
  char* toChars(char* first, char* last) const;

  // -1, 0 or 1, comparing the numbers exactly across kinds: the integer 9007199254740993 is above
  // the double 9007199254740992, 18446744073709551615 below the double 2^64. NaN equals only NaN.
  int compare(const Number& other) const;
  bool operator==(const Number& other) const { return compare(other) == 0; }
  std::size_t hash() const;

 private:
  Kind kind_ = Kind::Int;
  union {
    std::int64_t i_ = 0;
    std::uint64_t u_;
    double d_;
  };
};

void setMutable(Array& a, bool isMutable);
void setMutable(Dictionary& d, bool isMutable);

// Shared storage of an array; reached through ns::Array handles.
struct ArrayStorage;
struct DictionaryStorage;

class Value {
 public:
  enum class Kind : std::uint8_t { Nil, Null, Number, String, Data, Date, Array, Dictionary, Object };

  Value() = default;  // nil
  static Value null();
  static Value data(Bytes bytes);
  static Value data(const void* bytes, std::size_t length);
  static Value date(double secondsSince1970);

  Value(bool v);
  Value(int v) : Value(Number::fromInt(v)) {}
  Value(long v) : Value(Number::fromInt(v)) {}
  Value(long long v) : Value(Number::fromInt(v)) {}
  Value(unsigned v) : Value(Number::fromUInt(v)) {}
  Value(unsigned long v) : Value(Number::fromUInt(v)) {}
  Value(unsigned long long v) : Value(Number::fromUInt(v)) {}
  Value(float v) : Value(Number::fromFloat(v)) {}
  Value(double v) : Value(Number::fromDouble(v)) {}
  Value(Number n);
  // A number a reader of text read, keeping the text it was written as: for one whose own text
  // is another (0.12500000000000001 is the double 0.125; 20240601123456789012 a double that
  // 20240601123456789013 is too; 1.10, 1e2, -0), so that an amount or an id is still read as
  // written (ns::numberText). Such a number equals only the same number written the same way,
  // hashes by its text, and the JSON writer writes it as it was written.
  static Value number(Number n, std::string_view writtenText);
  Value(const char* s);  // a null pointer gives nil
  Value(std::string s);
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(const Array& a);
  Value(const Dictionary& d);
  Value(objc::ObjectRef o);
  template <class T, std::enable_if_t<std::is_base_of_v<objc::Object, T>, int> = 0>
  Value(std::shared_ptr<T> o) : Value(objc::ObjectRef(std::move(o))) {}

  Kind kind() const { return kind_; }
  bool isNil() const { return kind_ == Kind::Nil; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isString() const { return kind_ == Kind::String; }
  bool isData() const { return kind_ == Kind::Data; }
  bool isDate() const { return kind_ == Kind::Date; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isDictionary() const { return kind_ == Kind::Dictionary; }
  bool isObject() const { return kind_ == Kind::Object; }

  // Typed views; null / nullopt when the value is of another kind.
  const Number* number() const { return kind_ == Kind::Number ? &number_ : nullptr; }
  // The text a number was read from, when its reader kept it; empty otherwise.
  std::string_view writtenNumberText() const;
  const std::string* string() const {
    return kind_ == Kind::String ? static_cast<const std::string*>(ref_.get()) : nullptr;
  }
  const Bytes* bytes() const { return kind_ == Kind::Data ? static_cast<const Bytes*>(ref_.get()) : nullptr; }
  std::optional<double> dateValue() const;
  // Handles sharing this value's storage.
  std::optional<Array> array() const;
  std::optional<Dictionary> dictionary() const;
  // The elements or entries in place, with no handle made: for code that walks a whole tree.
  const std::vector<Value>* arrayValues() const;
  const std::vector<std::pair<Value, Value>>* dictionaryEntries() const;
  objc::ObjectRef object() const;
  template <class T>
  std::shared_ptr<T> as() const {
    return std::dynamic_pointer_cast<T>(object());
  }

  // The text if this is a string, otherwise "" (a reference into this value's own storage).
  const std::string& str() const;
  // The text if this is a string, otherwise the fallback: a copy, so that a reference to the
  // answer can never outlive a temporary fallback.
  std::string str(std::string_view fallback) const;

  // Dictionary lookup / array element; nil when absent or of another kind.
  Value operator[](const Value& key) const;
  Value operator[](const char* key) const { return (*this)[Value(key)]; }
  Value at(std::size_t index) const;

  // Deep equality in the platform's sense: numbers compare exactly across kinds (a number that
  // kept its written text equals only the same text); equal values hash alike.
  bool isEqual(const Value& other) const;
  bool operator==(const Value& other) const { return isEqual(other); }
  std::size_t hash() const;

  // Identity of the shared storage (two handles on the same array, say).
  bool isIdentical(const Value& other) const;

  // Text description, as "%@" shows it.
  std::string description() const;

  static const std::string& emptyString();

 private:
  friend class Array;
  friend class Dictionary;
  Kind kind_ = Kind::Nil;
  Number number_;  // a number, or a date's seconds since 1970
  // The storage of a string, data, container or object; of a number, the text it was written as
  // (nul-terminated), when kept.
  std::shared_ptr<void> ref_;
};

struct ValueHash {
  std::size_t operator()(const Value& v) const { return v.hash(); }
};
struct ValueEqual {
  bool operator()(const Value& a, const Value& b) const { return a.isEqual(b); }
};

// A handle on shared array storage. A default-made array is new, empty and mutable.
class Array {
 public:
  Array();
  Array(std::initializer_list<Value> items);
  explicit Array(std::vector<Value> items, bool isMutable = true);

  std::size_t count() const;
  bool empty() const { return count() == 0; }
  // Element at index; raises objc::Exception "NSRangeException" when out of range.
  const Value& objectAtIndex(std::size_t index) const;
  // Element at index, or nil when out of range.
  Value at(std::size_t index) const;
  Value operator[](std::size_t index) const { return at(index); }
  Value firstObject() const;
  Value lastObject() const;
  bool containsObject(const Value& v) const;
  // Index of the first equal element, or npos.
  std::size_t indexOfObject(const Value& v) const;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Mutation raises "NSInternalInconsistencyException" on an immutable array and
  // "NSInvalidArgumentException" for a nil element, as the platform does.
  void addObject(const Value& v);
  void insertObject(const Value& v, std::size_t index);
  void replaceObjectAtIndex(std::size_t index, const Value& v);
  void removeObjectAtIndex(std::size_t index);
  void removeLastObject();
  void removeObject(const Value& v);
  void removeAllObjects();
  void addObjectsFromArray(const Array& other);

  bool isMutable() const;
  Array copy() const;         // an immutable snapshot
  Array mutableCopy() const;  // a new mutable array with the same elements
  const std::vector<Value>& values() const;
  std::vector<Value>::const_iterator begin() const { return values().begin(); }
  std::vector<Value>::const_iterator end() const { return values().end(); }

  bool isEqual(const Array& other) const;
  bool isIdentical(const Array& other) const { return storage_ == other.storage_; }

 private:
  friend class Value;
  friend void setMutable(Array& a, bool isMutable);
  explicit Array(std::shared_ptr<ArrayStorage> s) : storage_(std::move(s)) {}
  void checkMutable() const;
  std::shared_ptr<ArrayStorage> storage_;
};

// A handle on shared, insertion-ordered dictionary storage. A default-made dictionary is new,
// empty and mutable.
class Dictionary {
 public:
  using Entry = std::pair<Value, Value>;

  Dictionary();
  Dictionary(std::initializer_list<Entry> entries);

  std::size_t count() const;
  bool empty() const { return count() == 0; }
  // The value for key, or nil.
  Value objectForKey(const Value& key) const;
  Value operator[](const Value& key) const { return objectForKey(key); }
  Value operator[](const char* key) const { return objectForKey(Value(key)); }
  bool contains(const Value& key) const;

  // Raises "NSInvalidArgumentException" for a nil object or key; keeps the first position of a key.
  void setObject(const Value& object, const Value& key);
  // Like setObject, but a nil value removes the key.
  void setValue(const Value& object, const Value& key);
  void removeObjectForKey(const Value& key);
  void removeAllObjects();
  void addEntriesFromDictionary(const Dictionary& other);

  Array allKeys() const;
  Array allValues() const;
  const std::vector<Entry>& entries() const;
  std::vector<Entry>::const_iterator begin() const { return entries().begin(); }
  std::vector<Entry>::const_iterator end() const { return entries().end(); }

  bool isMutable() const;
  Dictionary copy() const;
  Dictionary mutableCopy() const;

  bool isEqual(const Dictionary& other) const;
  bool isIdentical(const Dictionary& other) const { return storage_ == other.storage_; }

 private:
  friend class Value;
  friend void setMutable(Dictionary& d, bool isMutable);
  explicit Dictionary(std::shared_ptr<DictionaryStorage> s) : storage_(std::move(s)) {}
  void checkMutable() const;
  std::shared_ptr<DictionaryStorage> storage_;
};

// Makes a container immutable in place (used by readers that build mutable and hand out fixed).
void freeze(Array& a);
void freeze(Dictionary& d);
void setMutable(Array& a, bool isMutable);
void setMutable(Dictionary& d, bool isMutable);

}  // namespace ns
