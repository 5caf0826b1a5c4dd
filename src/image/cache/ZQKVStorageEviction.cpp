// Bulk removal for ZQKVStorage: by size, by last read time, down to a total size or count
// (least recently read first, in small batches), and everything at once or step by step.
#include <sqlite3.h>

#include <limits>

#include "image/cache/ZQKVStorage.h"
#include "image/cache/ZQKVStorageInternal.h"

using namespace zqkv;

namespace {
// A size bound equal to this means no bound, so both size-based removals return true at once
// without touching the database.
constexpr std::int64_t kNoSizeLimit = std::numeric_limits<std::int64_t>::max();
// For counts this means no limit; for removeItemsEarlierThanTime it is read the other way, as a
// time every entry is earlier than, so everything is removed.
constexpr int kNoCountOrTimeLimit = std::numeric_limits<int>::max();
// The fit loops fetch at most 16 least recently read rows per query and query again after each
// batch, since the deleted rows drop out of the ordering.
constexpr int kFitBatchSize = 16;
// Progress is reported once per batch, so a run over 70 entries reports 32/70, 64/70 and then
// 70/70.
constexpr int kRemoveAllBatchSize = 32;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Statements

bool ZQKVStorage::_dbDeleteItemsWithSizeLargerThan(std::int64_t size) {
  // Strictly greater: a row whose size equals the bound stays.
  sqlite3_stmt* stmt = _dbPrepareStmt("delete from manifest where size > ?1;");
  if (!stmt) return false;
  sqlite3_bind_int64(stmt, 1, size);
  // The step result is kept before the reset so the statement can be stepped again on a later
  // call, and the error still reaches the log.
  int result = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (result != SQLITE_DONE) {
    ZQKV_LOG("-[ZQKVStorage _dbDeleteItemsWithSizeLargerThan:]", "sqlite delete error (%d): %s", result,
             sqlite3_errmsg(_db));
    return false;
  }
  return true;
}

bool ZQKVStorage::_dbDeleteItemsWithTimeEarlierThan(int time) {
  // Strictly earlier: a row read exactly at `time` stays.
  sqlite3_stmt* stmt = _dbPrepareStmt("delete from manifest where last_access_time < ?1;");
  if (!stmt) return false;
  sqlite3_bind_int(stmt, 1, time);
  int result = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (result != SQLITE_DONE) {
    ZQKV_LOG("-[ZQKVStorage _dbDeleteItemsWithTimeEarlierThan:]", "sqlite delete error (%d): %s", result,
             sqlite3_errmsg(_db));
    return false;
  }
  return true;
}

namespace {
// Steps a file-name query to its end; nullopt when it stops on an error.
std::optional<std::vector<std::string>> collectFilenames(sqlite3_stmt* stmt, int* failure) {
  // Null names are already excluded by the callers' queries, and empty text is skipped here, so
  // only names that can be deleted are returned.
  std::vector<std::string> filenames;
  int result;
  do {
    result = sqlite3_step(stmt);
    if (result == SQLITE_ROW) {
      std::string name = columnText(stmt, 0);
      if (!name.empty()) filenames.push_back(std::move(name));
    }
  } while (result == SQLITE_ROW);
  // The reset runs on success and on error alike; `failure` is written only when stepping stopped
  // on something other than SQLITE_DONE.
  sqlite3_reset(stmt);
  if (result != SQLITE_DONE) {
    *failure = result;
    return std::nullopt;
  }
  return filenames;
}
}  // namespace

std::optional<std::vector<std::string>> ZQKVStorage::_dbGetFilenamesWithSizeLargerThan(std::int64_t size) {
  sqlite3_stmt* stmt = _dbPrepareStmt("select filename from manifest where size > ?1 and filename is not null;");
  if (!stmt) return std::nullopt;
  sqlite3_bind_int64(stmt, 1, size);
  int failure = 0;
  auto filenames = collectFilenames(stmt, &failure);
  if (!filenames) {
    ZQKV_LOG("-[ZQKVStorage _dbGetFilenamesWithSizeLargerThan:]", "sqlite query error (%d): %s", failure,
             sqlite3_errmsg(_db));
  }
  return filenames;
}

std::optional<std::vector<std::string>> ZQKVStorage::_dbGetFilenamesWithTimeEarlierThan(int time) {
  sqlite3_stmt* stmt =
      _dbPrepareStmt("select filename from manifest where last_access_time < ?1 and filename is not null;");
  if (!stmt) return std::nullopt;
  sqlite3_bind_int(stmt, 1, time);
  int failure = 0;
  auto filenames = collectFilenames(stmt, &failure);
  if (!filenames) {
    ZQKV_LOG("-[ZQKVStorage _dbGetFilenamesWithTimeEarlierThan:]", "sqlite query error (%d): %s", failure,
             sqlite3_errmsg(_db));
  }
  return filenames;
}

std::optional<ZQKVStorage::ItemList> ZQKVStorage::_dbGetItemSizeInfoOrderByTimeAscWithLimit(int count) {
  // Least recently read first; only the key, file name and size are read, enough to delete the
  // entry and keep a running total.
  sqlite3_stmt* stmt = _dbPrepareStmt("select key, filename, size from manifest order by last_access_time asc limit ?1;");
  if (!stmt) return std::nullopt;
  sqlite3_bind_int(stmt, 1, count);
  ItemList items;
  int result;
  do {
    result = sqlite3_step(stmt);
    if (result == SQLITE_ROW) {
      // `continue` jumps to the loop condition, which still sees SQLITE_ROW, so a row with a null
      // key is skipped and the batch may come back shorter than `count`.
      if (columnIsNull(stmt, 0)) continue;
      auto item = std::make_shared<ZQKVStorageItem>();
      item->key = columnText(stmt, 0);
      item->filename = columnText(stmt, 1);
      item->size = sqlite3_column_int64(stmt, 2);
      items.push_back(std::move(item));
    }
  } while (result == SQLITE_ROW);
  sqlite3_reset(stmt);
  if (result != SQLITE_DONE) {
    ZQKV_LOG("-[ZQKVStorage _dbGetItemSizeInfoOrderByTimeAscWithLimit:]", "sqlite query error (%d): %s", result,
             sqlite3_errmsg(_db));
    return std::nullopt;
  }
  return items;
}

// ---------------------------------------------------------------------------------------------
// Operations

bool ZQKVStorage::removeItemsLargerThanSize(std::int64_t size) {
  // Zero or a negative bound makes every entry too large, so everything goes through
  // removeAllItems.
  if (size == kNoSizeLimit) return true;
  if (size <= 0) return removeAllItems();
  // A SQLite storage keeps values only in rows, so there are no files to look up.
  if (_type != ZQKVStorageTypeSQLite) {
    // Rows go only when their files could be found first; otherwise the files would stay behind
    // with nothing pointing at them.
    auto filenames = _dbGetFilenamesWithSizeLargerThan(size);
    if (!filenames) return false;
    // Failures to delete a file are ignored; the rows are removed regardless.
    for (const auto& name : *filenames) _fileDeleteWithName(name);
  }
  if (!_dbDeleteItemsWithSizeLargerThan(size)) return false;
  _dbCheckpoint();
  return true;
}

bool ZQKVStorage::removeItemsEarlierThanTime(int time) {
  // A time of zero or less removes nothing and counts as success.
  if (time <= 0) return true;
  if (time == kNoCountOrTimeLimit) return removeAllItems();
  if (_type != ZQKVStorageTypeSQLite) {
    auto filenames = _dbGetFilenamesWithTimeEarlierThan(time);
    if (!filenames) return false;
    for (const auto& name : *filenames) _fileDeleteWithName(name);
  }
  if (!_dbDeleteItemsWithTimeEarlierThan(time)) return false;
  _dbCheckpoint();
  return true;
}

bool ZQKVStorage::removeItemsToFitSize(std::int64_t maxSize) {
  if (maxSize == kNoSizeLimit) return true;
  if (maxSize <= 0) return removeAllItems();

  std::int64_t total = _dbGetTotalItemSize();
  // _dbGetTotalItemSize reports a database error as a negative total.
  if (total < 0) return false;
  if (total <= maxSize) return true;

  bool suc = false;
  std::size_t fetched = 0;
  // Example: total 100, maxSize 60, oldest sizes 30, 20, 25: the first two go (100 to 70 to 50),
  // then the check sees 50 <= 60 and stops before the third.
  do {
    auto items = _dbGetItemSizeInfoOrderByTimeAscWithLimit(kFitBatchSize);
    fetched = items ? items->size() : 0;
    if (!items) break;
    for (const auto& item : *items) {
      if (total <= maxSize) break;
      if (!item->filename.empty()) _fileDeleteWithName(item->filename);
      // `suc` holds only the last delete's result; it stays false when the first batch is empty or
      // the query fails, so the call then returns false.
      suc = _dbDeleteItemWithKey(item->key);
      // The total drops by the recorded size even when deleting the file failed.
      total -= item->size;
      if (!suc) break;
    }
  } while (total > maxSize && fetched > 0 && suc);
  if (suc) _dbCheckpoint();
  return suc;
}

bool ZQKVStorage::removeItemsToFitCount(int maxCount) {
  if (maxCount == kNoCountOrTimeLimit) return true;
  if (maxCount <= 0) return removeAllItems();

  int total = _dbGetTotalItemCount();
  if (total < 0) return false;
  if (total <= maxCount) return true;

  bool suc = false;
  std::size_t fetched = 0;
  do {
    auto items = _dbGetItemSizeInfoOrderByTimeAscWithLimit(kFitBatchSize);
    fetched = items ? items->size() : 0;
    if (!items) break;
    for (const auto& item : *items) {
      if (total <= maxCount) break;
      if (!item->filename.empty()) _fileDeleteWithName(item->filename);
      suc = _dbDeleteItemWithKey(item->key);
      // Example: 40 entries with maxCount 30: the first batch of 16 removes 10 and stops.
      total--;
      if (!suc) break;
    }
  } while (total > maxCount && fetched > 0 && suc);
  if (suc) _dbCheckpoint();
  return suc;
}

bool ZQKVStorage::removeAllItems() {
  // The database is closed before _reset and opened and initialized again afterwards; a failure at
  // any step returns false.
  if (!_dbClose()) return false;
  _reset();
  if (!_dbOpen()) return false;
  if (!_dbInitialize()) return false;
  return true;
}

void ZQKVStorage::removeAllItemsWithProgressBlock(const ProgressBlock& progress, const EndBlock& end) {
  int total = _dbGetTotalItemCount();
  // An empty storage ends with end(false); a count error (-1) ends with end(true) and no progress
  // call.
  if (total <= 0) {
    if (end) end(total < 0);
    return;
  }
  int left = total;
  bool suc = false;
  std::size_t fetched = 0;
  do {
    auto items = _dbGetItemSizeInfoOrderByTimeAscWithLimit(kRemoveAllBatchSize);
    fetched = items ? items->size() : 0;
    // A failed query leaves `fetched` at 0, which ends the loop; progress is still reported for
    // that round.
    if (items) {
      for (const auto& item : *items) {
        // `left` caps removal at the count taken at the start, so entries added meanwhile do not
        // extend the run.
        if (left <= 0) break;
        if (!item->filename.empty()) _fileDeleteWithName(item->filename);
        suc = _dbDeleteItemWithKey(item->key);
        left--;
        if (!suc) break;
      }
    }
    if (progress) progress(total - left, total);
  } while (left > 0 && fetched > 0 && suc);
  if (suc) _dbCheckpoint();
  // `end` receives true when any query or delete failed, including a first query that returned
  // nothing.
  if (end) end(!suc);
}
