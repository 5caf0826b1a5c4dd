// The stream of saves the crash test's child process performs: step i writes one key, and the
// value says which step wrote it, so the parent can check any value it finds after the kill.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/core/Value.h"

namespace savestep {

struct Step {
  std::string key;
  std::string filename;  // empty: inline
  std::size_t size = 0;
};

inline std::string keyOf(std::uint64_t i) { return "key-" + std::to_string(i); }

// New keys, inline and in files; every fourth step rewrites the key of three steps before,
// alternately inline (its file must go) and under a new file name.
inline Step step(std::uint64_t i) {
  Step s;
  switch (i % 8) {
    case 3: s = {keyOf(i - 3), "", 120}; break;
    case 7: s = {keyOf(i - 3), "file-" + std::to_string(i), 26000}; break;
    default:
      if (i % 4 == 0) s = {keyOf(i), "file-" + std::to_string(i), 30000};
      else s = {keyOf(i), "", 100 + (i % 5) * 700};
  }
  return s;
}

inline ns::Bytes valueOf(std::uint64_t i, std::size_t size) {
  std::string head = "step " + std::to_string(i) + ";";
  ns::Bytes bytes(head.begin(), head.end());
  std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 1;
  while (bytes.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes.push_back(static_cast<std::uint8_t>(x));
  }
  return bytes;
}

// The step that wrote `value`, or -1 when the bytes are not a whole value of that step.
inline long long stepOf(const ns::Bytes& value) {
  std::string text(value.begin(), value.begin() + std::min<std::size_t>(value.size(), 32));
  if (text.rfind("step ", 0) != 0) return -1;
  long long i = std::atoll(text.c_str() + 5);
  if (i < 0 || valueOf(static_cast<std::uint64_t>(i), step(static_cast<std::uint64_t>(i)).size) != value) return -1;
  return i;
}

}  // namespace savestep
