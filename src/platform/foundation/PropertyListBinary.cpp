// The binary property-list form ("bplist00"): objects in one table addressed by index, a table
// of their offsets and a trailer. Every offset, count and reference of the input is checked
// before use; nesting is bounded, and every reference is charged all that its object makes
// (objects, and bytes of text and data) against the read's budget, whether the object was
// decoded before or not. So a file whose objects refer to one another in a cycle or a fan, or
// many times to one long string, is refused before it exhausts the stack, memory or a caller
// that walks what it made. What the reader takes, the writer writes: a null (which the format can
// say and no property list holds) is refused, and nesting is judged at every place an object has,
// a reference's dictionary included, as the writer judges it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Utf16.h"
#include "platform/foundation/PropertyListCodec.h"

namespace ns::plist {
namespace {

constexpr std::size_t kTrailerSize = 32;
constexpr char kMagic[] = "bplist00";

unsigned bytesFor(std::uint64_t v) {
  if (v <= 0xFF) return 1;
  if (v <= 0xFFFF) return 2;
  if (v <= 0xFFFFFFFFull) return 4;
  return 8;
}

// ---------------------------------------------------------------------------------------------
// Reader

class BinaryReader {
 public:
  BinaryReader(std::string_view data, bool mutableContainers, const PropertyListBudget& budget)
      : d_(reinterpret_cast<const std::uint8_t*>(data.data())), n_(data.size()), mutable_(mutableContainers),
        meter_(budget) {}

  ErrorRef error;

  Value parse() {
    if (std::string_view(reinterpret_cast<const char*>(d_), std::min<std::size_t>(n_, 8)) != kMagic)
      return fail("Binary property list has an unsupported version");
    if (n_ < 8 + kTrailerSize + 1) return fail("Binary property list is too short");
    const std::uint8_t* t = d_ + n_ - kTrailerSize;
    offsetSize_ = t[6];
    refSize_ = t[7];
    std::uint64_t count = be(t + 8, 8), top = be(t + 16, 8), table = be(t + 24, 8);
    dataEnd_ = n_ - kTrailerSize;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
      return fail("Binary property list has invalid offset or reference sizes");
    if (count == 0 || top >= count || table < 8 || table > dataEnd_ || count > (dataEnd_ - table) / offsetSize_)
      return fail("Binary property list has an invalid offset table");
    if (refSize_ < 8 && count > (std::uint64_t{1} << (8 * refSize_)))
      return fail("Binary property list has more objects than its references can address");
    count_ = count;
    table_ = static_cast<std::size_t>(table);
    int height = 0;
    return parseObject(top, 0, height);
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  bool mutable_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  std::uint64_t count_ = 0;
  std::size_t table_ = 0, dataEnd_ = 0;
  PropertyListMeter meter_;
  struct Decoded {
    Value value;
    PropertyListMeter::Cost cost;  // charged again at every later reference
    int height;  // levels of arrays and dictionaries, itself included, judged again at each place
  };
  // Objects already decoded, by index. Values are immutable, so a second reference shares the
  // first decoding; containers are shared only when immutable ones were asked for (mutable ones
  // are decoded again, and charged as they are).
  std::unordered_map<std::uint64_t, Decoded> decoded_;

  Value fail(const std::string& reason) {
    if (!error) error = corruptError(reason);
    return Value();
  }

  static std::uint64_t be(const std::uint8_t* p, unsigned width) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = v << 8 | p[i];
    return v;
  }

  // Whether [pos, pos + length) lies in the object area.
  bool inBounds(std::size_t pos, std::uint64_t length) const { return pos <= table_ && length <= table_ - pos; }

  // Reads the element count of a container, string or data object at pos (the marker byte);
  // leaves pos at the first content byte.
  bool readCount(std::size_t& pos, std::uint64_t& count) {
    std::uint8_t low = d_[pos] & 0x0F;
    ++pos;
    if (low != 0x0F) {
      count = low;
      return true;
    }
    if (!inBounds(pos, 1) || (d_[pos] & 0xF0) != 0x10) {
      fail("Binary property list has a malformed length");
      return false;
    }
    unsigned width = 1u << (d_[pos] & 0x0F);
    ++pos;
    if (width > 8 || !inBounds(pos, width)) {
      fail("Binary property list has a malformed length");
      return false;
    }
    count = be(d_ + pos, width);
    pos += width;
    return true;
  }

  bool objectOffset(std::uint64_t index, std::size_t& offset) {
    if (index >= count_) {
      fail("Binary property list refers to a missing object");
      return false;
    }
    std::uint64_t o = be(d_ + table_ + index * offsetSize_, offsetSize_);
    if (o < 8 || o >= table_) {
      fail("Binary property list has an object offset out of range");
      return false;
    }
    offset = static_cast<std::size_t>(o);
    return true;
  }

  bool charge(PropertyListMeter::Cost cost) {
    std::string reason;
    if (meter_.charge(cost, &reason)) return true;
    fail("Property list has " + reason);
    return false;
  }

  // Whether text of at least `length` bytes may still be made; checked before it is.
  bool roomFor(std::uint64_t length) {
    if (meter_.hasRoomFor(static_cast<std::size_t>(length))) return true;
    charge({0, static_cast<std::size_t>(length)});  // fails, with the reason
    return false;
  }

  // The object at `index`, placed `depth` containers deep; *height answers its own levels of
  // containers, so that the container holding it knows its own.
  Value parseObject(std::uint64_t index, int depth, int& height) {
    if (auto it = decoded_.find(index); it != decoded_.end()) {
      // Shared: decoded at an earlier place, it must fit this one too.
      if (depth + it->second.height > kMaxDepth) return fail("Binary property list is nested too deeply");
      if (!charge(it->second.cost)) return Value();
      height = it->second.height;
      return it->second.value;
    }
    const PropertyListMeter::Cost before = meter_.spent();
    height = 0;
    Value v = decodeObject(index, depth, height);
    if (!error && (!mutable_ || !(v.isArray() || v.isDictionary())))
      decoded_.emplace(index, Decoded{v, meter_.since(before), height});
    return v;
  }

  Value decodeObject(std::uint64_t index, int depth, int& height) {
    std::size_t pos;
    if (!objectOffset(index, pos)) return Value();
    if (!charge({1, 0})) return Value();
    std::uint8_t marker = d_[pos];
    std::uint8_t high = marker >> 4, low = marker & 0x0F;
    switch (high) {
      case 0x0:
        if (marker == 0x08) return Value(false);
        if (marker == 0x09) return Value(true);
        // The format can say null; no property list holds one, and no writer could save it back.
        if (marker == 0x00) return fail("Binary property list holds a null, which property lists cannot contain");
        return fail("Binary property list has an unknown object type");
      case 0x1: {
        if (low > 4) return fail("Binary property list has an integer of unsupported size");
        unsigned width = 1u << low;
        if (!inBounds(pos + 1, width)) return fail("Binary property list has a truncated integer");
        const std::uint8_t* p = d_ + pos + 1;
        if (width < 8) return Value(Number::fromInt(static_cast<std::int64_t>(be(p, width))));
        if (width == 8) return Value(Number::fromInt(static_cast<std::int64_t>(be(p, 8))));
        std::uint64_t hi = be(p, 8), lo = be(p + 8, 8);
        if (hi == 0)
          return Value(lo <= static_cast<std::uint64_t>(INT64_MAX) ? Number::fromInt(static_cast<std::int64_t>(lo))
                                                                  : Number::fromUInt(lo));
        if (hi == ~std::uint64_t{0} && (lo >> 63)) return Value(Number::fromInt(static_cast<std::int64_t>(lo)));
        return fail("Binary property list has an integer beyond 64 bits");
      }
      case 0x2: {
        if (low == 2 && inBounds(pos + 1, 4)) {
          std::uint32_t bits = static_cast<std::uint32_t>(be(d_ + pos + 1, 4));
          float f;
          std::memcpy(&f, &bits, 4);
          return Value(f);
        }
        if (low == 3 && inBounds(pos + 1, 8)) return Value(readDouble(pos + 1));
        return fail("Binary property list has a malformed real");
      }
      case 0x3:
        if (marker != 0x33 || !inBounds(pos + 1, 8)) return fail("Binary property list has a malformed date");
        return Value::date(readDouble(pos + 1) + kSecondsFrom1970To2001);
      case 0x4: {
        std::uint64_t count;
        if (!readCount(pos, count)) return Value();
        if (!inBounds(pos, count)) return fail("Binary property list has truncated data");
        if (!charge({0, static_cast<std::size_t>(count)})) return Value();
        return Value::data(d_ + pos, static_cast<std::size_t>(count));
      }
      case 0x5: {
        std::uint64_t count;
        if (!readCount(pos, count)) return Value();
        if (!inBounds(pos, count)) return fail("Binary property list has a truncated string");
        if (!roomFor(count)) return Value();
        std::string s;
        s.reserve(static_cast<std::size_t>(count));
        // Single-byte strings are ASCII; read any high byte as Latin-1 rather than lose it.
        for (std::uint64_t i = 0; i < count; ++i) appendUTF8(s, d_[pos + i]);
        if (!charge({0, s.size()})) return Value();
        return Value(std::move(s));
      }
      case 0x6: {
        std::uint64_t count;
        if (!readCount(pos, count)) return Value();
        if (count > table_ || !inBounds(pos, count * 2)) return fail("Binary property list has a truncated string");
        if (!roomFor(count)) return Value();
        std::u16string units(static_cast<std::size_t>(count), u'\0');
        for (std::uint64_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(be(d_ + pos + 2 * i, 2));
        std::string s = fromUTF16(units);
        if (!charge({0, s.size()})) return Value();
        return Value(std::move(s));
      }
      case 0x8: {
        unsigned width = low + 1u;
        if (width > 8 || !inBounds(pos + 1, width)) return fail("Binary property list has a malformed UID");
        // It reads as {"CF$UID": n}: a dictionary, nested as one, and two objects and a key more,
        // as the writers count it.
        if (depth >= kMaxDepth) return fail("Binary property list is nested too deeply");
        if (!charge({2, std::string_view("CF$UID").size()})) return Value();
        height = 1;
        return makeUIDDictionary(be(d_ + pos + 1, width), mutable_);
      }
      case 0xA:
      case 0xB:
      case 0xC:
        return parseArray(pos, depth, height);
      case 0xD:
        return parseDict(pos, depth, height);
      default:
        return fail("Binary property list has an unknown object type");
    }
  }

  double readDouble(std::size_t pos) const {
    std::uint64_t bits = be(d_ + pos, 8);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }

  bool readRefs(std::size_t& pos, std::uint64_t count, std::vector<std::uint64_t>& refs) {
    if (count > table_ / refSize_ || !inBounds(pos, count * refSize_)) {
      fail("Binary property list has a truncated container");
      return false;
    }
    refs.resize(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) refs[i] = be(d_ + pos + i * refSize_, refSize_);
    pos += static_cast<std::size_t>(count * refSize_);
    return true;
  }

  Value parseArray(std::size_t pos, int depth, int& height) {
    if (depth >= kMaxDepth) return fail("Binary property list is nested too deeply");
    std::uint64_t count;
    std::vector<std::uint64_t> refs;
    if (!readCount(pos, count) || !readRefs(pos, count, refs)) return Value();
    std::vector<Value> items;
    items.reserve(refs.size());
    int below = 0;
    for (std::uint64_t r : refs) {
      int itemHeight = 0;
      Value v = parseObject(r, depth + 1, itemHeight);
      if (error) return Value();
      below = std::max(below, itemHeight);
      items.push_back(std::move(v));
    }
    height = below + 1;
    return Value(Array(std::move(items), mutable_));
  }

  Value parseDict(std::size_t pos, int depth, int& height) {
    if (depth >= kMaxDepth) return fail("Binary property list is nested too deeply");
    std::uint64_t count;
    std::vector<std::uint64_t> keys, values;
    if (!readCount(pos, count) || !readRefs(pos, count, keys) || !readRefs(pos, count, values)) return Value();
    Dictionary dict;
    int below = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      int keyHeight = 0, valueHeight = 0;
      Value key = parseObject(keys[i], depth + 1, keyHeight);
      if (error) return Value();
      if (!key.isString()) return fail("Binary property list has a dictionary key that is not a string");
      Value value = parseObject(values[i], depth + 1, valueHeight);
      if (error) return Value();
      below = std::max(below, valueHeight);
      dict.setObject(value, key);
    }
    height = below + 1;
    if (!mutable_) freeze(dict);
    return Value(dict);
  }
};

// ---------------------------------------------------------------------------------------------
// Writer

class BinaryWriter {
 public:
  Bytes write(const Value& root) {
    add(root);
    refSize_ = bytesFor(nodes_.size() - 1);
    out_.assign(kMagic, kMagic + 8);
    std::vector<std::uint64_t> offsets;
    offsets.reserve(nodes_.size());
    for (const Node& node : nodes_) {
      offsets.push_back(out_.size());
      emit(node);
    }
    std::uint64_t table = out_.size();
    unsigned offsetSize = bytesFor(table);
    for (std::uint64_t o : offsets) putBE(o, offsetSize);
    Bytes trailer(6, 0);
    out_.insert(out_.end(), trailer.begin(), trailer.end());
    out_.push_back(static_cast<std::uint8_t>(offsetSize));
    out_.push_back(static_cast<std::uint8_t>(refSize_));
    putBE(nodes_.size(), 8);
    putBE(0, 8);  // the root is the first object
    putBE(table, 8);
    return std::move(out_);
  }

 private:
  struct Node {
    Value value;
    bool isUID = false;
    std::uint64_t uid = 0;
    std::vector<std::uint64_t> refs{};  // array items, or dictionary keys then values
  };
  std::vector<Node> nodes_;
  std::unordered_map<std::string, std::uint64_t> strings_;  // equal strings are stored once
  Bytes out_;
  unsigned refSize_ = 1;

  std::uint64_t add(const Value& v) {
    if (const std::string* s = v.string()) {
      auto it = strings_.find(*s);
      if (it != strings_.end()) return it->second;
      strings_.emplace(*s, nodes_.size());
    }
    std::uint64_t index = nodes_.size();
    nodes_.push_back(Node{v});
    std::vector<std::uint64_t> refs;
    if (auto a = v.array()) {
      refs.reserve(a->count());
      for (const Value& item : *a) refs.push_back(add(item));
    } else if (auto d = v.dictionary()) {
      std::uint64_t uid;
      if (isUIDDictionary(*d, &uid)) {
        nodes_[index].isUID = true;
        nodes_[index].uid = uid;
        return index;
      }
      refs.reserve(d->count() * 2);
      for (const auto& entry : *d) refs.push_back(add(entry.first));
      for (const auto& entry : *d) refs.push_back(add(entry.second));
    }
    nodes_[index].refs = std::move(refs);
    return index;
  }

  void putBE(std::uint64_t v, unsigned width) {
    for (unsigned i = width; i-- > 0;) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  void putMarker(std::uint8_t high, std::uint64_t count) {
    if (count < 15) {
      out_.push_back(static_cast<std::uint8_t>(high << 4 | count));
      return;
    }
    out_.push_back(static_cast<std::uint8_t>(high << 4 | 0x0F));
    putInt(count);
  }

  void putInt(std::uint64_t v) {
    unsigned width = bytesFor(v);
    std::uint8_t log2 = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
    out_.push_back(static_cast<std::uint8_t>(0x10 | log2));
    putBE(v, width);
  }

  void putDouble(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    putBE(bits, 8);
  }

  void emit(const Node& node) {
    const Value& v = node.value;
    if (node.isUID) {
      unsigned width = bytesFor(node.uid);
      out_.push_back(static_cast<std::uint8_t>(0x80 | (width - 1)));
      putBE(node.uid, width);
      return;
    }
    switch (v.kind()) {
      case Value::Kind::Number: {
        const Number& n = *v.number();
        if (n.isBool()) {
          out_.push_back(n.boolValue() ? 0x09 : 0x08);
        } else if (n.kind() == Number::Kind::Float) {
          out_.push_back(0x22);
          float f = n.floatValue();
          std::uint32_t bits;
          std::memcpy(&bits, &f, 4);
          putBE(bits, 4);
        } else if (n.kind() == Number::Kind::Double) {
          out_.push_back(0x23);
          putDouble(n.doubleValue());
        } else if (n.kind() == Number::Kind::UInt && n.unsignedLongLongValue() > static_cast<std::uint64_t>(INT64_MAX)) {
          // Above the signed range: the 16-byte form, so it does not read back as negative.
          out_.push_back(0x14);
          putBE(0, 8);
          putBE(n.unsignedLongLongValue(), 8);
        } else if (n.longLongValue() < 0) {
          out_.push_back(0x13);
          putBE(static_cast<std::uint64_t>(n.longLongValue()), 8);
        } else {
          putInt(static_cast<std::uint64_t>(n.longLongValue()));
        }
        return;
      }
      case Value::Kind::Date:
        out_.push_back(0x33);
        putDouble(*v.dateValue() - kSecondsFrom1970To2001);
        return;
      case Value::Kind::Data: {
        const Bytes& b = *v.bytes();
        putMarker(0x4, b.size());
        out_.insert(out_.end(), b.begin(), b.end());
        return;
      }
      case Value::Kind::String: {
        const std::string& s = *v.string();
        bool ascii = true;
        for (unsigned char c : s) ascii &= c < 0x80;
        if (ascii) {
          putMarker(0x5, s.size());
          out_.insert(out_.end(), s.begin(), s.end());
        } else {
          std::u16string units = toUTF16(s);
          putMarker(0x6, units.size());
          for (char16_t u : units) putBE(u, 2);
        }
        return;
      }
      case Value::Kind::Array:
        putMarker(0xA, node.refs.size());
        for (std::uint64_t r : node.refs) putBE(r, refSize_);
        return;
      case Value::Kind::Dictionary:
        putMarker(0xD, node.refs.size() / 2);
        for (std::uint64_t r : node.refs) putBE(r, refSize_);
        return;
      default:
        return;  // refused by validation before writing
    }
  }
};

}  // namespace

bool isBinary(std::string_view data) { return data.substr(0, 6) == "bplist"; }

Value readBinary(std::string_view data, bool mutableContainers, const PropertyListBudget& budget, ErrorRef* error) {
  BinaryReader reader(data, mutableContainers, budget);
  Value v = reader.parse();
  if (reader.error) {
    if (error) *error = reader.error;
    return Value();
  }
  return v;
}

Bytes writeBinary(const Value& v) { return BinaryWriter().write(v); }

std::size_t binaryLengthBound(const PropertyListMeter::Cost& cost) {
  // What the writer above makes of each object validation counts (every value and key, at every
  // place): a marker with its count, or a number, at most 17 bytes; one reference to it from its
  // container and one offset in the table, 8 bytes each at most. A string's bytes at most twice
  // over (UTF-16 units for what is not ASCII), data's once; the header and the trailer.
  constexpr std::size_t kPerObject = 17 + 8 + 8;
  constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
  if (cost.objects > kMost / 4 / kPerObject || cost.bytes > kMost / 4) return kMost;
  return sizeof kMagic - 1 + kTrailerSize + cost.objects * kPerObject + 2 * cost.bytes;
}

}  // namespace ns::plist
