// Keyed archives over the property-list codecs. Writing keeps one table of objects: strings are
// written once per distinct text, containers and objects once per instance, and each object
// dictionary names its class through a shared class entry ({"$classname", "$classes"}).
// Reading resolves references with a memo (so each table entry is decoded once, and charged
// what it made again at each later reference), refuses references into objects still being
// decoded (cycles), and checks every class against the caller's list before anything is created.
#include "platform/foundation/KeyedArchiver.h"

#include <algorithm>

#include "platform/core/Object.h"
#include "platform/foundation/PropertyListCodec.h"
#include "platform/runtime/Class.h"

namespace ns {

namespace {

// Written as $archiver; forReadingFromData refuses any archive whose $archiver is not exactly this
// text.
constexpr const char* kArchiverName = "NSKeyedArchiver";
// Written under $version; forReadingFromData does not look at it.
constexpr std::int64_t kArchiveVersion = 100000;
// Holds slot 0 of every table, so a reference with uid 0 reads back as nil; the same text also
// fills a container's slot until its entry is complete.
constexpr const char* kNullEntry = "$null";
// Deeper graphs are refused both ways, so hostile or runaway nesting cannot exhaust the stack.
constexpr int kMaxArchiveDepth = 256;

// The layout reserves keys that begin with "$"; such field names get one more "$".
std::string escapeKey(const std::string& key) { return !key.empty() && key[0] == '$' ? "$" + key : key; }

// The localized text follows the code: NSCoderInvalidValueError, the writer's code, gets the
// "written" sentence, and every other code gets the "read" sentence.
ErrorRef archiveError(long code, const std::string& reason) {
  return Error::make(NSCocoaErrorDomain, code,
                     Dictionary{{NSDebugDescriptionErrorKey, reason},
                                {NSLocalizedDescriptionKey,
                                 code == NSCoderInvalidValueError
                                     ? "The data couldn’t be written because it isn’t in the correct format."
                                     : "The data couldn’t be read because it isn’t in the correct format."}});
}

// Yields n for a {"CF$UID": n} reference dictionary and nothing for any other value,
// non-dictionaries included.
std::optional<std::uint64_t> uidOf(const Value& v) {
  auto d = v.dictionary();
  std::uint64_t uid = 0;
  if (d && plist::isUIDDictionary(*d, &uid)) return uid;
  return std::nullopt;
}

bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// The budget of the table underneath a graph's: each object's entry carries its class reference
// and field names, and each reference is a {"CF$UID": n} dictionary of three objects, so the table
// makes a few times the graph's objects, but never more than any property list may.
PropertyListBudget tableBudget(const PropertyListBudget& graph) {
  // Worked example: a graph budget of 1000 objects allows a table of 1000*16+4096 = 20096 objects
  // and the graph's bytes plus 1000*64+4096 = 68096 more bytes, each capped by a default budget.
  constexpr std::size_t kTableObjectsPerObject = 16, kTableBytesPerObject = 64, kTableOverhead = 4096;
  // Saturates at SIZE_MAX instead of wrapping, so a huge graph budget cannot turn into a tiny
  // table budget.
  auto scaled = [](std::size_t n, std::size_t times, std::size_t plus) {
    return n > (SIZE_MAX - plus) / times ? SIZE_MAX : n * times + plus;
  };
  PropertyListBudget table;
  table.objects = std::min(table.objects, scaled(graph.objects, kTableObjectsPerObject, kTableOverhead));
  std::size_t perObject = scaled(graph.objects, kTableBytesPerObject, kTableOverhead);
  table.bytes = std::min(table.bytes, graph.bytes > SIZE_MAX - perObject ? SIZE_MAX : graph.bytes + perObject);
  return table;
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// Writing

KeyedArchiver::KeyedArchiver() {
  // Taking slot 0 first makes real entries start at uid 1, which keeps uid 0 free to mean nil.
  objects_.addObject(kNullEntry);
  // Fields encoded while no object is being written go to the archive's $top.
  fields_ = &top_;
}

// A fresh archiver per call; encodedData finishes the encoding, and the error passed back is the
// first one recorded.
std::optional<Bytes> KeyedArchiver::archivedDataWithRootObject(const Value& root, ErrorRef* error) {
  KeyedArchiver archiver;
  archiver.encodeRootObject(root);
  auto data = archiver.encodedData();
  if (!data && error) *error = archiver.error();
  return data;
}

// Keeps only the first failure, so a later failure caused by the first does not hide its reason.
void KeyedArchiver::fail(const std::string& reason) {
  if (!error_) error_ = archiveError(NSCoderInvalidValueError, reason);
}

// Writes into the dictionary of the object reference() is encoding, or $top; after finishing or a
// failure the call is ignored.
void KeyedArchiver::setField(const std::string& key, Value field) {
  if (finished_ || error_) return;
  fields_->setObject(field, escapeKey(key));
}

// The value's entry, and everything under it, is written before this field is set, so a failure
// inside it leaves the key unset.
void KeyedArchiver::encodeObject(const Value& value, const std::string& key) {
  if (finished_ || error_) return;
  Value ref = reference(value);
  if (!error_) setField(key, ref);
}

// Booleans and numbers given by key are stored inline in the fields, not in the object table.
void KeyedArchiver::encodeBool(bool value, const std::string& key) { setField(key, Value(value)); }
void KeyedArchiver::encodeInt64(std::int64_t value, const std::string& key) {
  setField(key, Value(Number::fromInt(value)));
}
void KeyedArchiver::encodeDouble(double value, const std::string& key) {
  setField(key, Value(Number::fromDouble(value)));
}

// One class entry per class name, memoized in classes_; the chain lists the name and then each
// superclass of a registered class, while an unregistered name gets a chain of only itself.
std::uint64_t KeyedArchiver::classReference(const std::string& className) {
  if (auto it = classes_.find(className); it != classes_.end()) return it->second;
  Array chain;
  chain.addObject(className);
  if (auto cls = objc::getClass(className)) {
    for (auto super = cls->superclass(); super; super = super->superclass()) chain.addObject(super->name());
  }
  Dictionary entry{{"$classname", className}, {"$classes", chain}};
  // The count before adding is the index the new entry takes.
  std::uint64_t uid = objects_.count();
  objects_.addObject(entry);
  classes_.emplace(className, uid);
  return uid;
}

// The meter holds the running total against the budget; its reason text names what was exceeded.
bool KeyedArchiver::charge(PropertyListMeter::Cost cost) {
  std::string reason;
  if (meter_.charge(cost, &reason)) return true;
  fail("The object graph makes " + reason + ", more than a reader takes");
  return false;
}

// Returns a {"CF$UID": n} reference to the value's table entry, adding the entry when the value is
// new.
Value KeyedArchiver::reference(const Value& value) {
  auto uidValue = [](std::uint64_t uid) { return plist::makeUIDDictionary(uid, false); };
  // After a failure every reference is nil, so callers can keep encoding harmlessly while
  // finishEncoding produces no data.
  if (error_) return uidValue(0);
  if (value.isNil()) return uidValue(0);
  // The reader counts every object it has open, a text or a number as much as a container: one
  // it would find nested too deeply is not written.
  if (depth_ >= kMaxArchiveDepth) {
    fail("The object graph is nested too deeply to archive");
    return uidValue(0);
  }
  switch (value.kind()) {
    case Value::Kind::String: {
      const std::string& s = *value.string();
      // Charged at each occurrence, even when the text is shared, because the reader charges again
      // at each reference.
      if (!charge({1, s.size()})) return uidValue(0);
      // Strings are shared by text: two equal strings get one uid.
      if (auto it = strings_.find(s); it != strings_.end()) return uidValue(it->second);
      std::uint64_t uid = objects_.count();
      objects_.addObject(value);
      strings_.emplace(s, uid);
      return uidValue(uid);
    }
    case Value::Kind::Number:
    case Value::Kind::Data: {
      // Numbers and data are never shared; each occurrence gets its own entry, and the byte cost
      // is zero when value.bytes() is null.
      if (!charge({1, value.bytes() ? value.bytes()->size() : 0})) return uidValue(0);
      std::uint64_t uid = objects_.count();
      objects_.addObject(value);
      return uidValue(uid);
    }
    case Value::Kind::Null: {
      if (!charge({1, 0})) return uidValue(0);
      // Null is written as an object whose entry holds only its class reference.
      std::uint64_t cls = classReference("NSNull");
      std::uint64_t uid = objects_.count();
      objects_.addObject(Dictionary{{"$class", uidValue(cls)}});
      return uidValue(uid);
    }
    case Value::Kind::Date: {
      if (!charge({1, 0})) return uidValue(0);
      std::uint64_t cls = classReference("NSDate");
      std::uint64_t uid = objects_.count();
      objects_.addObject(
          Dictionary{{"NS.time", Value(*value.dateValue() - plist::kSecondsFrom1970To2001)}, {"$class", uidValue(cls)}});
      return uidValue(uid);
    }
    default:
      break;
  }

  // Containers and objects: one entry per instance, its slot taken before its contents are written.
  const void* identity = nullptr;
  // Identity is the address of the container's storage or the object pointer, so Values that reach
  // the same storage are written as one entry.
  if (auto a = value.array()) identity = &a->values();
  else if (auto d = value.dictionary()) identity = &d->entries();
  else identity = value.object().get();
  // An instance enters shared_ only once complete, so this hit never means a cycle.
  if (auto it = shared_.find(identity); it != shared_.end()) {
    // Written once, read back at every place it has.
    if (!charge(costs_[it->second])) return uidValue(0);
    return uidValue(it->second);
  }
  // inProgress_ holds the identities now being written; meeting one again means the value reaches
  // itself.
  if (std::find(inProgress_.begin(), inProgress_.end(), identity) != inProgress_.end()) {
    fail("A container or object that contains itself cannot be archived");
    return uidValue(0);
  }

  // The meter's total before this entry; since(before) afterwards gives what the entry and
  // everything under it cost.
  const PropertyListMeter::Cost before = meter_.spent();
  if (!charge({1, 0})) return uidValue(0);
  std::uint64_t uid = objects_.count();
  // Reserving the slot first gives the container a lower uid than its contents: an array at uid 5
  // holding one new string puts the string at 6, then fills slot 5.
  objects_.addObject(kNullEntry);  // placeholder until the entry is complete
  inProgress_.push_back(identity);
  ++depth_;
  Dictionary entry;
  if (auto a = value.array()) {
    Array refs;
    for (const auto& element : a->values()) refs.addObject(reference(element));
    entry.setObject(refs, "NS.objects");
    entry.setObject(uidValue(classReference(a->isMutable() ? "NSMutableArray" : "NSArray")), "$class");
  } else if (auto d = value.dictionary()) {
    Array keys, values;
    // Keys go through reference() like values, and the two lists pair up by index.
    for (const auto& [k, v] : d->entries()) {
      keys.addObject(reference(k));
      values.addObject(reference(v));
    }
    entry.setObject(keys, "NS.keys");
    entry.setObject(values, "NS.objects");
    entry.setObject(uidValue(classReference(d->isMutable() ? "NSMutableDictionary" : "NSDictionary")), "$class");
  } else {
    objc::ObjectRef object = value.object();
    // Only objects that implement SecureCoding and whose class is registered are written, since a
    // reader could not recreate any other.
    auto* coding = dynamic_cast<const SecureCoding*>(object.get());
    std::string className = object->className();
    if (!coding) {
      fail("Objects of class " + className + " cannot be archived");
    } else if (!objc::getClass(className)) {
      fail("The class " + className + " is not registered, so it could not be read back");
    } else {
      // Pointing fields_ at this entry makes the object's encode calls land in its own dictionary;
      // the outer target is restored afterwards.
      Dictionary* outer = fields_;
      fields_ = &entry;
      coding->encodeWithCoder(*this);
      fields_ = outer;
      entry.setObject(uidValue(classReference(className)), "$class");
    }
  }
  // Runs on failure too, so depth and in-progress state stay balanced; the entry is stored even
  // then, but finishEncoding writes nothing once error_ is set.
  --depth_;
  inProgress_.pop_back();
  objects_.replaceObjectAtIndex(uid, entry);
  shared_.emplace(identity, uid);
  costs_.emplace(uid, meter_.since(before));
  // Holding the value keeps its storage alive, so an address recorded in shared_ cannot be reused
  // by another container during this archiving.
  retained_.push_back(value);
  return uidValue(uid);
}

// Runs once; finished_ then makes every later encode call a no-op.
void KeyedArchiver::finishEncoding() {
  if (finished_) return;
  finished_ = true;
  if (error_) return;
  Dictionary archive{{"$version", Value(Number::fromInt(kArchiveVersion))},
                     {"$archiver", kArchiverName},
                     {"$top", top_},
                     {"$objects", objects_}};
  ErrorRef writeError;
  // An empty result counts as failure; the codec's own error is passed on when it set one.
  Bytes data = PropertyListSerialization::dataWithPropertyList(archive, format_, 0, &writeError);
  if (data.empty()) {
    error_ = writeError ? writeError : archiveError(NSCoderInvalidValueError, "The archive could not be written");
    return;
  }
  data_ = std::move(data);
}

// Finishes the archive first, so nothing encoded after this call is added; nullopt when any step
// failed.
std::optional<Bytes> KeyedArchiver::encodedData() {
  finishEncoding();
  return data_;
}

// -------------------------------------------------------------------------------------------------
// Reading

KeyedUnarchiver::KeyedUnarchiver(Array objects, Dictionary top, const PropertyListBudget& budget)
    : objects_(std::move(objects)), top_(std::move(top)), fields_(top_), meter_(budget) {}

// The table is read under tableBudget(budget), which is wider, while meter_ charges the decoded
// graph against budget itself.
std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::forReadingFromData(const Bytes& data, ErrorRef* error,
                                                                     const PropertyListBudget& budget) {
  ErrorRef readError;
  Value plist = PropertyListSerialization::propertyListWithData(data, NSPropertyListImmutable, nullptr, &readError,
                                                                tableBudget(budget));
  auto refuse = [&](const std::string& reason) -> std::unique_ptr<KeyedUnarchiver> {
    if (error) *error = archiveError(NSCoderReadCorruptError, reason);
    return nullptr;
  };
  if (plist.isNil()) {
    // The property-list reader's own reason is appended when it gave one.
    std::string why = readError ? readError->userInfo()[NSDebugDescriptionErrorKey].str() : std::string();
    return refuse(why.empty() ? "The data is not a property list" : "The data is not a property list: " + why);
  }
  auto archive = plist.dictionary();
  if (!archive) return refuse("The archive is not a dictionary");
  Value archiverName = (*archive)["$archiver"];
  const std::string* archiver = archiverName.string();
  if (!archiver || *archiver != kArchiverName) return refuse("The data is not a keyed archive");
  auto objects = (*archive)["$objects"].array();
  auto top = (*archive)["$top"].dictionary();
  // A table with at least one entry passes; its slot 0 is never read, since uid 0 decodes as nil.
  if (!objects || !top || objects->empty()) return refuse("The keyed archive has no object table");
  return std::unique_ptr<KeyedUnarchiver>(new KeyedUnarchiver(*objects, *top, budget));
}

// A root key that references uid 0 decodes as nil with no error set.
Value KeyedUnarchiver::unarchivedObjectOfClasses(const std::vector<std::string>& classes, const Bytes& data,
                                                 ErrorRef* error, const PropertyListBudget& budget) {
  auto unarchiver = forReadingFromData(data, error, budget);
  if (!unarchiver) return Value();
  // A missing root and a root that does not decode get different error codes.
  if (!unarchiver->containsValueForKey(NSKeyedArchiveRootObjectKey)) {
    if (error) *error = archiveError(NSCoderValueNotFoundError, "The archive has no root object");
    return Value();
  }
  Value root = unarchiver->decodeObjectOfClasses(classes, NSKeyedArchiveRootObjectKey);
  if (unarchiver->error()) {
    if (error) *error = unarchiver->error();
    return Value();
  }
  return root;
}

// Keeps the first failure and returns nil, so callers can write `return fail(...)`.
Value KeyedUnarchiver::fail(const std::string& reason) {
  if (!error_) error_ = archiveError(NSCoderReadCorruptError, reason);
  return Value();
}

bool KeyedUnarchiver::charge(PropertyListMeter::Cost cost) {
  std::string reason;
  if (meter_.charge(cost, &reason)) return true;
  fail("The archive makes " + reason);
  return false;
}

// For initWithCoder implementations to report a refusal; a null error gets a generic reason, and
// any earlier error is kept.
void KeyedUnarchiver::failWithError(ErrorRef error) {
  if (!error_) error_ = error ? std::move(error) : archiveError(NSCoderReadCorruptError, "The object refused the archive");
}

// Reads the fields of the object now being decoded, or $top, with the writer's escaping: "$x" is
// looked up as "$$x".
Value KeyedUnarchiver::field(const std::string& key) const { return fields_.objectForKey(escapeKey(key)); }

// A stored false or 0 counts as present, since only a missing field is nil.
bool KeyedUnarchiver::containsValueForKey(const std::string& key) const { return !field(key).isNil(); }

// A missing or non-number field reads as false, and below as 0.
bool KeyedUnarchiver::decodeBoolForKey(const std::string& key) const {
  Value v = field(key);
  return v.number() && v.number()->boolValue();
}

std::int64_t KeyedUnarchiver::decodeInt64ForKey(const std::string& key) const {
  Value v = field(key);
  return v.number() ? v.number()->longLongValue() : 0;
}

double KeyedUnarchiver::decodeDoubleForKey(const std::string& key) const {
  Value v = field(key);
  return v.number() ? v.number()->doubleValue() : 0;
}

// A missing key gives nil with no error; a present value that is not a reference is an error.
Value KeyedUnarchiver::decodeObjectOfClasses(const std::vector<std::string>& classes, const std::string& key) {
  if (error_) return Value();
  Value ref = field(key);
  if (ref.isNil()) return Value();
  auto uid = uidOf(ref);
  if (!uid) return fail("The value for key '" + key + "' is not an object reference");
  return decodeReference(*uid, classes);
}

// Unregistered names are never allowed; a registered class passes when isSubclassOf holds for any
// listed name.
bool KeyedUnarchiver::allowed(const std::string& className, const std::vector<std::string>& classes) const {
  auto cls = objc::getClass(className);
  if (!cls) return false;
  return std::any_of(classes.begin(), classes.end(), [&](const std::string& c) { return cls->isSubclassOf(c); });
}

Value KeyedUnarchiver::decodeReference(std::uint64_t uid, const std::vector<std::string>& classes) {
  if (error_) return Value();
  // uid 0 is the writer's nil, so it decodes to nil without error.
  if (uid == 0) return Value();
  if (uid >= objects_.count()) return fail("An object reference points past the object table");
  // inProgress_ holds the uids being decoded; a reference back into one is a cycle.
  if (std::find(inProgress_.begin(), inProgress_.end(), uid) != inProgress_.end())
    return fail("The archive's objects refer to one another in a cycle");
  // The same depth limit the writer keeps, counted in entries open at once.
  if (inProgress_.size() >= static_cast<std::size_t>(kMaxArchiveDepth)) return fail("The archive is nested too deeply");
  // The memo holds only entries decoded without error, so a failed entry is never reused.
  if (auto it = decoded_.find(uid); it != decoded_.end()) {
    // Shared entries decode once; the class check is still the caller's, and what the entry
    // makes counts again here.
    auto cls = objc::classOf(it->second.value);
    std::string name = cls ? cls->name() : std::string();
    if (!allowed(name, classes)) return fail("A value of class '" + name + "' is not among the allowed classes");
    if (!charge(it->second.cost)) return Value();
    return it->second.value;
  }
  // Snapshot so the entry's whole cost, contents included, is recorded for later references.
  const PropertyListMeter::Cost before = meter_.spent();
  // Each new entry costs one object; strings and data add their bytes in decodeObject.
  if (!charge({1, 0})) return Value();
  inProgress_.push_back(uid);
  Value v = decodeObject(uid, classes);
  inProgress_.pop_back();
  if (error_) return Value();
  decoded_.emplace(uid, Decoded{v, meter_.since(before)});
  return v;
}

// Plain table entries are returned as they stand after the class check; dictionaries are objects
// naming a class.
Value KeyedUnarchiver::decodeObject(std::uint64_t uid, const std::vector<std::string>& classes) {
  const Value& entry = objects_.objectAtIndex(static_cast<std::size_t>(uid));
  auto check = [&](const char* className) { return allowed(className, classes); };
  switch (entry.kind()) {
    case Value::Kind::String:
      if (!check("NSString")) return fail("A value of class 'NSString' is not among the allowed classes");
      if (!charge({0, entry.string()->size()})) return Value();
      return entry;
    case Value::Kind::Number:
      if (!check("NSNumber")) return fail("A value of class 'NSNumber' is not among the allowed classes");
      return entry;
    case Value::Kind::Data:
      if (!check("NSData")) return fail("A value of class 'NSData' is not among the allowed classes");
      if (!charge({0, entry.bytes()->size()})) return Value();
      return entry;
    case Value::Kind::Date:
      if (!check("NSDate")) return fail("A value of class 'NSDate' is not among the allowed classes");
      return entry;
    case Value::Kind::Dictionary:
      break;
    // Any other kind of table entry is refused.
    default:
      return fail("The object table holds an entry that is no object");
  }
  auto object = entry.dictionary();
  // A reference dictionary standing as a table entry is refused rather than followed.
  if (uidOf(entry)) return fail("The object table holds a bare reference");
  auto classUID = uidOf((*object)["$class"]);
  // uid 0 and uids past the table are refused, so indexing the class entry stays in range.
  if (!classUID || *classUID == 0 || *classUID >= objects_.count()) return fail("An object has no valid class reference");
  auto classEntry = objects_.objectAtIndex(static_cast<std::size_t>(*classUID)).dictionary();
  Value classNameValue = classEntry ? (*classEntry)["$classname"] : Value();
  const std::string* className = classNameValue.string();
  if (!className) return fail("An object's class entry has no class name");
  // Every class is checked for being registered and allowed before decodeInstance creates
  // anything.
  if (!objc::getClass(*className)) return fail("The archive holds an object of the unknown class '" + *className + "'");
  if (!allowed(*className, classes))
    return fail("A value of class '" + *className + "' is not among the allowed classes");
  return decodeInstance(*object, *className, classes);
}

Value KeyedUnarchiver::decodeInstance(const Dictionary& object, const std::string& className,
                                      const std::vector<std::string>& classes) {
  // Fails on a missing list or on any item that is not a reference.
  auto references = [&](const char* key, std::vector<std::uint64_t>* out) {
    auto list = object[key].array();
    if (!list) return false;
    for (const auto& item : list->values()) {
      auto uid = uidOf(item);
      if (!uid) return false;
      out->push_back(*uid);
    }
    return true;
  };

  if (isOneOf(className, {"NSDictionary", "NSMutableDictionary"})) {
    std::vector<std::uint64_t> keys, values;
    // The lists must both be present, hold only references and be the same length, since keys and
    // objects pair by index.
    if (!references("NS.keys", &keys) || !references("NS.objects", &values) || keys.size() != values.size())
      return fail("A dictionary's keys and objects do not pair up");
    Dictionary d;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Keys and objects are checked against the same class list as the container.
      Value k = decodeReference(keys[i], classes);
      Value v = decodeReference(values[i], classes);
      if (error_) return Value();
      // A uid 0 reference among the keys or objects decodes to nil and is refused here.
      if (k.isNil() || v.isNil()) return fail("A dictionary holds a nil key or object");
      d.setObject(v, k);
    }
    // Only the immutable class is frozen; NSMutableDictionary, and NSMutableArray below, stay
    // mutable.
    if (className == "NSDictionary") freeze(d);
    return Value(d);
  }
  if (isOneOf(className, {"NSArray", "NSMutableArray"})) {
    std::vector<std::uint64_t> items;
    if (!references("NS.objects", &items)) return fail("An array's objects are not references");
    Array a;
    for (auto uid : items) {
      Value v = decodeReference(uid, classes);
      if (error_) return Value();
      if (v.isNil()) return fail("An array holds a nil object");
      a.addObject(v);
    }
    if (className == "NSArray") freeze(a);
    return Value(a);
  }
  if (className == "NSDate") {
    Value time = object["NS.time"];
    if (!time.number()) return fail("A date has no time");
    return Value::date(time.number()->doubleValue() + plist::kSecondsFrom1970To2001);
  }
  if (className == "NSNull") return Value::null();
  if (isOneOf(className, {"NSString", "NSMutableString"})) {
    Value s = object["NS.string"];
    // NS.string is preferred; NS.bytes is taken byte for byte as the text.
    if (s.isString()) return charge({0, s.string()->size()}) ? s : Value();
    Value bytes = object["NS.bytes"];
    if (const Bytes* b = bytes.bytes()) {
      if (!charge({0, b->size()})) return Value();
      return Value(std::string(b->begin(), b->end()));
    }
    return fail("A string object has no text");
  }
  if (isOneOf(className, {"NSData", "NSMutableData"})) {
    Value d = object["NS.data"];
    if (d.isData()) return charge({0, d.bytes()->size()}) ? d : Value();
    return fail("A data object has no bytes");
  }

  auto cls = objc::getClass(className);
  // Every other class is created empty and filled by its own initWithCoder.
  objc::ObjectRef instance = cls ? cls->createInstance() : nullptr;
  auto* coding = dynamic_cast<SecureCoding*>(instance.get());
  if (!coding) return fail("Objects of class '" + className + "' cannot be read from an archive");
  // fields_ is swapped so the object's decode calls read its own fields, and restored before any
  // result is returned.
  Dictionary outer = fields_;
  fields_ = object;
  bool ok = coding->initWithCoder(*this);
  fields_ = outer;
  // An error recorded inside initWithCoder, by a nested decode or failWithError, takes precedence
  // over its return value.
  if (error_) return Value();
  if (!ok) return fail("An object of class '" + className + "' refused its archived fields");
  return Value(instance);
}

}  // namespace ns
