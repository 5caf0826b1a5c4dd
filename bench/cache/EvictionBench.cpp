// Fitting a storage of 100,000 entries to half its size: the time of removeItemsToFitSize and the
// peak resident memory it adds (the entries come in batches of 16, so it should add little).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>

#include "image/cache/ZQKVStorage.h"

namespace {

constexpr int kEntries = 100000;
constexpr int kValueSize = 100;

long statusKB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// Fills the manifest directly in one transaction, each entry read a second after the one before.
void fill(const std::string& dir) {
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/manifest.sqlite").c_str(), &db);
  sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "insert into manifest (key, filename, size, inline_data, modification_time, last_access_time) "
                     "values (?1, null, ?2, ?3, ?4, ?4)",
                     -1, &stmt, nullptr);
  std::string blob(kValueSize, 'v');
  for (int i = 0; i < kEntries; ++i) {
    std::string key = "https://example.com/images/" + std::to_string(i) + ".png";
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 2, kValueSize);
    sqlite3_bind_blob(stmt, 3, blob.data(), kValueSize, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 4, 1700000000 + i);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void BM_FitToSize100k(benchmark::State& state) {
  long peakAddedKB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    char pattern[] = "/tmp/cache-bench-fit-XXXXXX";
    std::string dir = ::mkdtemp(pattern);
    { ZQKVStorage::initWithPath(dir, ZQKVStorageTypeMixed); }  // lays out the folder and schema
    fill(dir);
    auto storage = ZQKVStorage::initWithPath(dir, ZQKVStorageTypeMixed);
    storage->getItemsCount();
    // Reset the peak so the high-water mark counts only the fit.
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = statusKB("VmRSS:");
    state.ResumeTiming();

    bool ok = storage->removeItemsToFitSize(static_cast<std::int64_t>(kEntries) * kValueSize / 2);

    state.PauseTiming();
    peakAddedKB = std::max(peakAddedKB, statusKB("VmHWM:") - before);
    if (!ok || storage->getItemsCount() != kEntries / 2) state.SkipWithError("fit failed");
    storage.reset();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["removed"] = kEntries / 2;
  state.counters["peak_added_KB"] = static_cast<double>(peakAddedKB);
}

BENCHMARK(BM_FitToSize100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
