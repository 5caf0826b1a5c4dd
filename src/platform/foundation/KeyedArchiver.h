// Keyed archives: an object graph written as a binary property list in the platform's archive
// layout ("$archiver", "$version", "$top" and the "$objects" table, objects referring to one
// another by UID), so archives can be stored in files and pasteboards and read by any app of the
// device. Strings, numbers, data, dates, null, arrays, dictionaries and objects that adopt
// SecureCoding can be archived.
//
// Reading is always secure: the caller names the classes it accepts, and every object of the
// archive must be of one of them (or of a subclass). Unknown classes, broken references, cycles
// and malformed tables give nil and an error, never a crash. What it makes is held to a budget
// (the caller's, or every property list's): each object reference is charged all that its object
// makes, every time it is referenced, so a table entry referred to many times cannot make more
// than the budget however small the archive; past it the whole archive is refused. The writer
// counts the same way and refuses to write a graph the default budget would refuse.
//
//   auto data = ns::KeyedArchiver::archivedDataWithRootObject(record, &error);
//   ns::Value back = ns::KeyedUnarchiver::unarchivedObjectOfClasses({"NSDictionary", "NSString"}, *data, &error);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/foundation/PropertyList.h"

namespace ns {

// NSCocoaErrorDomain codes of archiving.
inline constexpr long NSCoderReadCorruptError = 4864;
inline constexpr long NSCoderValueNotFoundError = 4865;
inline constexpr long NSCoderInvalidValueError = 4866;

// The key under which the archive's root object is kept in "$top".
inline constexpr const char* NSKeyedArchiveRootObjectKey = "root";

class KeyedArchiver;
class KeyedUnarchiver;

// What an object class adopts to be archived. The class must be registered with the runtime
// (OBJC_REGISTER) with a factory: reading creates the object by its class name, then lets it read
// its own fields.
class SecureCoding {
 public:
  virtual ~SecureCoding() = default;
  virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
  // Reads the fields back; false (or coder.failWithError) refuses the whole archive.
  virtual bool initWithCoder(KeyedUnarchiver& coder) = 0;
};

class KeyedArchiver {
 public:
  // The archive of `root` in the binary form; nullopt and *error (NSCoderInvalidValueError)
  // when the graph holds something that cannot be archived (an object that does not adopt
  // SecureCoding or whose class is not registered, a container that contains itself) or more
  // than a reader takes by default (every shared container counted at each of its places).
  static std::optional<Bytes> archivedDataWithRootObject(const Value& root, ErrorRef* error = nullptr);

  KeyedArchiver();
  KeyedArchiver(const KeyedArchiver&) = delete;
  KeyedArchiver& operator=(const KeyedArchiver&) = delete;

  // Binary (the default) or XML.
  void setOutputFormat(NSPropertyListFormat format) { format_ = format; }

  // Field writers, for the archive's top level or, inside encodeWithCoder, the object being
  // written. Keys are any text (a leading "$" is escaped, as the layout reserves it).
  void encodeObject(const Value& value, const std::string& key);
  void encodeRootObject(const Value& value) { encodeObject(value, NSKeyedArchiveRootObjectKey); }
  void encodeBool(bool value, const std::string& key);
  void encodeInt64(std::int64_t value, const std::string& key);
  void encodeInteger(long value, const std::string& key) { encodeInt64(value, key); }
  void encodeDouble(double value, const std::string& key);

  // Ends the archive; later encode calls are ignored.
  void finishEncoding();
  // The finished archive (finishing it first); nullopt after an error.
  std::optional<Bytes> encodedData();
  ErrorRef error() const { return error_; }

 private:
  Value reference(const Value& value);
  bool charge(PropertyListMeter::Cost cost);
  std::uint64_t classReference(const std::string& className);
  void setField(const std::string& key, Value field);
  void fail(const std::string& reason);

  NSPropertyListFormat format_ = NSPropertyListBinaryFormat_v1_0;
  Array objects_;
  Dictionary top_;
  Dictionary* fields_ = nullptr;  // the object being written (top_ at the top level)
  std::unordered_map<std::string, std::uint64_t> strings_;
  std::unordered_map<const void*, std::uint64_t> shared_;  // containers and objects written once
  // Keeps every entry of shared_ alive, so a freed temporary's address is never reused for
  // another container while this archiver runs.
  std::vector<Value> retained_;
  std::vector<const void*> inProgress_;
  std::unordered_map<std::string, std::uint64_t> classes_;
  // What the graph makes when read back, counted as the reader counts it.
  PropertyListMeter meter_{PropertyListBudget{}};
  std::unordered_map<std::uint64_t, PropertyListMeter::Cost> costs_;  // of the entries in shared_
  int depth_ = 0;
  bool finished_ = false;
  ErrorRef error_;
  std::optional<Bytes> data_;
};

class KeyedUnarchiver {
 public:
  // The root object when the data is a keyed archive whose every object is of one of the
  // classes (by name: "NSDictionary", "NSString", a registered class ...) or a subclass of one,
  // and which makes no more than the budget (objects and bytes of text and data, as a property
  // list's are counted); nil and *error (NSCoderReadCorruptError) otherwise.
  static Value unarchivedObjectOfClasses(const std::vector<std::string>& classes, const Bytes& data,
                                         ErrorRef* error = nullptr, const PropertyListBudget& budget = {});
  static Value unarchivedObjectOfClass(const std::string& className, const Bytes& data, ErrorRef* error = nullptr,
                                       const PropertyListBudget& budget = {}) {
    return unarchivedObjectOfClasses({className}, data, error, budget);
  }

  // Opens an archive for reading field by field; nullptr and *error when it is no keyed archive.
  // Every object decoded from it counts against the budget.
  static std::unique_ptr<KeyedUnarchiver> forReadingFromData(const Bytes& data, ErrorRef* error = nullptr,
                                                              const PropertyListBudget& budget = {});

  // Field readers for the archive's top level or, inside initWithCoder, the object being read.
  bool containsValueForKey(const std::string& key) const;
  // The object under key when it (and all it holds) is of the allowed classes; nil when absent,
  // nil and a recorded error when not allowed or broken.
  Value decodeObjectOfClasses(const std::vector<std::string>& classes, const std::string& key);
  Value decodeObjectOfClass(const std::string& className, const std::string& key) {
    return decodeObjectOfClasses({className}, key);
  }
  // 0 / false when absent or of another kind.
  bool decodeBoolForKey(const std::string& key) const;
  std::int64_t decodeInt64ForKey(const std::string& key) const;
  long decodeIntegerForKey(const std::string& key) const { return static_cast<long>(decodeInt64ForKey(key)); }
  double decodeDoubleForKey(const std::string& key) const;

  // Refuses the archive being read (the first error is kept).
  void failWithError(ErrorRef error);
  ErrorRef error() const { return error_; }

  KeyedUnarchiver(const KeyedUnarchiver&) = delete;
  KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

 private:
  KeyedUnarchiver(Array objects, Dictionary top, const PropertyListBudget& budget);
  bool charge(PropertyListMeter::Cost cost);
  Value field(const std::string& key) const;
  Value decodeReference(std::uint64_t uid, const std::vector<std::string>& classes);
  Value decodeObject(std::uint64_t uid, const std::vector<std::string>& classes);
  Value decodeInstance(const Dictionary& object, const std::string& className, const std::vector<std::string>& classes);
  bool allowed(const std::string& className, const std::vector<std::string>& classes) const;
  Value fail(const std::string& reason);

  Array objects_;
  Dictionary top_;
  Dictionary fields_;  // the object being read (top_ at the top level)
  struct Decoded {
    Value value;
    PropertyListMeter::Cost cost;  // charged again at every later reference
  };
  std::unordered_map<std::uint64_t, Decoded> decoded_;
  std::vector<std::uint64_t> inProgress_;
  PropertyListMeter meter_;
  ErrorRef error_;
};

}  // namespace ns
