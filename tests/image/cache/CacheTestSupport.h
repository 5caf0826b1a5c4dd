// Fixtures shared by the cache tests: a scratch folder per test, the platform's manual clock,
// a bounded wait for work that other queues finish, and a raw look into a storage's manifest.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "support/platform/HangGuard.h"

namespace cachetest {

// Waits (up to a generous real-time cap) for work handed to other threads to show its effect.
// Time-driven behaviour is driven by the manual clock; this only waits for queues to drain.
inline bool eventually(const std::function<bool()>& done, double capSeconds = testing::kHangGuard) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(capSeconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline ns::Bytes bytesOf(const std::string& text) { return ns::Bytes(text.begin(), text.end()); }

inline ns::Bytes patternBytes(std::size_t size, std::uint8_t seed) {
  ns::Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 8));
  return bytes;
}

inline bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A row of the manifest as a second connection sees it.
struct Row {
  std::string key;
  std::optional<std::string> filename;
  std::int64_t size = 0;
  bool inlineNull = true;
  std::int64_t inlineLength = 0;
  std::int64_t modificationTime = 0;
  std::int64_t lastAccessTime = 0;
  bool extendedNull = true;
};

// A second, independent connection to a storage's manifest.
class Manifest {
 public:
  explicit Manifest(const std::string& folder) {
    if (sqlite3_open_v2((folder + "/manifest.sqlite").c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~Manifest() {
    if (db_) sqlite3_close(db_);
  }
  Manifest(const Manifest&) = delete;
  Manifest& operator=(const Manifest&) = delete;

  sqlite3* db() const { return db_; }
  bool ok() const { return db_ != nullptr; }

  std::vector<Row> rows(const std::string& where = "") const {
    std::vector<Row> rows;
    std::string sql =
        "select key, filename, size, inline_data is null, length(inline_data), modification_time, last_access_time, "
        "extended_data is null from manifest " +
        where + " order by key";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      Row r;
      r.key.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), sqlite3_column_bytes(stmt, 0));
      if (sqlite3_column_type(stmt, 1) != SQLITE_NULL)
        r.filename = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), sqlite3_column_bytes(stmt, 1));
      r.size = sqlite3_column_int64(stmt, 2);
      r.inlineNull = sqlite3_column_int(stmt, 3) != 0;
      r.inlineLength = sqlite3_column_int64(stmt, 4);
      r.modificationTime = sqlite3_column_int64(stmt, 5);
      r.lastAccessTime = sqlite3_column_int64(stmt, 6);
      r.extendedNull = sqlite3_column_int(stmt, 7) != 0;
      rows.push_back(std::move(r));
    }
    sqlite3_finalize(stmt);
    return rows;
  }

  std::optional<Row> row(const std::string& key) const {
    for (auto& r : rows())
      if (r.key == key) return r;
    return std::nullopt;
  }

  std::string text(const std::string& sql) const {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return "<error>";
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
  }

  int exec(const std::string& sql) const { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_ = nullptr;
};

// A scratch folder per test; tests that move time put the process on a manual clock.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/image-cache-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    if (clock) core::Clock::setCurrent(core::Clock::real());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  void useManualClock() {
    clock = std::make_shared<core::ManualClock>();
    core::Clock::setCurrent(clock);
  }
  // Moves time on and lets the timer thread hand off whatever fell due.
  void advance(double seconds) {
    clock->advance(seconds);
    dispatch::settleTimers();
  }

  std::string root;
  std::shared_ptr<core::ManualClock> clock;
};

}  // namespace cachetest
