// A binary property list written by hand, object by object, so that a test can say what no
// writer would: many references to one object, references in cycles, lengths beyond the file.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Value.h"

namespace testing {

class HandMadePlist {
 public:
  // Adds an object's encoding once per text, as writers share equal strings; answers its index.
  std::uint64_t text(const std::string& s) {
    if (auto it = texts_.find(s); it != texts_.end()) return it->second;
    std::uint64_t index = add(ascii(s));
    texts_.emplace(s, index);
    return index;
  }
  // Adds an object's encoding; answers its index.
  std::uint64_t add(ns::Bytes encoded) {
    objects_.push_back(std::move(encoded));
    return objects_.size() - 1;
  }
  static ns::Bytes data(std::size_t length, std::uint8_t fill) {
    ns::Bytes b = marker(0x40, length);
    b.insert(b.end(), length, fill);
    return b;
  }
  static ns::Bytes ascii(const std::string& s) {
    ns::Bytes b = marker(0x50, s.size());
    b.insert(b.end(), s.begin(), s.end());
    return b;
  }
  // The format's null, which no property list writer writes.
  static ns::Bytes null() { return {0x00}; }
  static ns::Bytes integer(std::uint32_t v) { return {0x12, std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }
  static ns::Bytes uid(std::uint32_t v) { return {0x83, std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }
  static ns::Bytes array(const std::vector<std::uint64_t>& refs) {
    ns::Bytes b = marker(0xA0, refs.size());
    for (auto r : refs) put(b, r, kRef);
    return b;
  }
  static ns::Bytes dict(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries) {
    ns::Bytes b = marker(0xD0, entries.size());
    for (auto& e : entries) put(b, e.first, kRef);
    for (auto& e : entries) put(b, e.second, kRef);
    return b;
  }
  // A data object that says it is longer than the file.
  static ns::Bytes overlong() { return {0x4F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; }

  ns::Bytes file(std::uint64_t top) const {
    ns::Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (auto& o : objects_) {
      offsets.push_back(out.size());
      out.insert(out.end(), o.begin(), o.end());
    }
    std::uint64_t table = out.size();
    for (auto o : offsets) put(out, o, 4);
    out.insert(out.end(), 6, 0);
    out.push_back(4);
    out.push_back(kRef);
    put(out, objects_.size(), 8);
    put(out, top, 8);
    put(out, table, 8);
    return out;
  }

 private:
  static constexpr unsigned kRef = 4;
  static void put(ns::Bytes& b, std::uint64_t v, unsigned width) {
    for (unsigned i = width; i-- > 0;) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  static ns::Bytes marker(std::uint8_t kind, std::size_t count) {
    if (count < 15) return {static_cast<std::uint8_t>(kind | count)};
    ns::Bytes b{static_cast<std::uint8_t>(kind | 0x0F), 0x12};
    put(b, count, 4);
    return b;
  }
  std::vector<ns::Bytes> objects_;
  std::unordered_map<std::string, std::uint64_t> texts_;
};

}  // namespace testing
