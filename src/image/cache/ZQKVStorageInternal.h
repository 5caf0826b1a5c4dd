// Helpers shared by the storage's engine and eviction sources: binding and reading columns,
// statements finalized on every path, the storage's clock, and its error-log line.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/Value.h"

namespace zqkv {

// Seconds since 1970 on the platform clock (so tests can move it).
std::int32_t currentTime();

// Text is bound with its byte length, so keys may hold any bytes, NUL included.
bool bindText(sqlite3_stmt* stmt, int index, const std::string& text);
// nullptr binds NULL.
bool bindBlob(sqlite3_stmt* stmt, int index, const ns::Bytes* bytes);
std::string columnText(sqlite3_stmt* stmt, int column);
bool columnIsNull(sqlite3_stmt* stmt, int column);
// Present only with more than 0 bytes.
std::optional<ns::Bytes> columnBlob(sqlite3_stmt* stmt, int column);

// A statement prepared for one call, finalized however the call ends.
class StatementHandle {
 public:
  StatementHandle() = default;
  ~StatementHandle() {
    if (stmt_) sqlite3_finalize(stmt_);
  }
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  sqlite3_stmt** out() { return &stmt_; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace zqkv

// One error line, "<method> line:<n> <message>", while error logs are enabled.
#define ZQKV_LOG(method, fmt, ...)                                                  \
  do {                                                                              \
    if (_errorLogsEnabled) ns::Log("%s line:%d " fmt, method, __LINE__, __VA_ARGS__); \
  } while (0)
