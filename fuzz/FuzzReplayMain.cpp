// Runs a fuzz target's entry point once on every file of its seed folders (or on files named
// directly) without a fuzzing engine, so the plain and sanitizer builds replay the seeds as a
// test. A folder that is missing or holds no file fails: seeds that are not found prove nothing.
// Hidden files in a folder (a ".keep" that holds an otherwise empty folder in git) are not seeds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Defined only by the targets that set up an environment once.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool collect(const std::filesystem::path& place, std::vector<std::filesystem::path>& inputs) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(place, ec)) {
    inputs.push_back(place);
    return true;
  }
  if (!std::filesystem::is_directory(place, ec)) {
    std::fprintf(stderr, "fuzz replay: no seed folder %s\n", place.c_str());
    return false;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(place, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec) && !name.empty() && name[0] != '.') files.push_back(entry.path());
  }
  if (ec || files.empty()) {
    std::fprintf(stderr, "fuzz replay: no seeds in %s\n", place.c_str());
    return false;
  }
  std::sort(files.begin(), files.end());
  inputs.insert(inputs.end(), files.begin(), files.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <seed folder or file>...\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i)
    if (!collect(argv[i], inputs)) return 1;
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "fuzz replay: cannot read %s\n", path.c_str());
      return 1;
    }
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "fuzz replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
    // An allocation of exactly the input's size, as the fuzzer hands it, so a read past the end
    // is seen by the address sanitizer.
    auto data = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
  }
  std::fprintf(stderr, "fuzz replay: %zu seeds replayed\n", inputs.size());
  return 0;
}
