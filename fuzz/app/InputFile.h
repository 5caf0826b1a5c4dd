// The host reads its start-up files by path: each input is written to one file in a folder of its
// own (relative names in the input then point into that folder), made once per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

inline std::string writeInputFile(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = [] {
    char root[] = "/tmp/hostfuzz-XXXXXX";
    if (!::mkdtemp(root)) std::abort();
    return std::string(root);
  }();
  std::string path = folder + "/input.json";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
  return path;
}
