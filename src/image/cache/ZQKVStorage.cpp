/*
 * Keeps key-value pairs on disk under one folder: a SQLite table named manifest holds a row per
 * key (file name, size, inline bytes, modification and access times, extended bytes), and each
 * value lives either inline in its row or in a file under the data folder, as the storage type
 * decides. initWithPath makes the folders and opens the database, throws the database away and
 * retries once if it will not open, and then empties the trash on a serial queue. The public
 * operations pair a manifest query with file reads, writes and deletes. The order is kept so that
 * a row never names a file that was not written first. Reads load no blob above _valueMaxBytes and
 * drop the rows that hold one. The connection reopens lazily through _dbCheck, and single-key
 * statements are prepared once and cached by their SQL text.
 */
#include "image/cache/ZQKVStorage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "image/cache/ZQKVStorageInternal.h"
#include "platform/core/ClosedFolders.h"
#include "platform/core/Clock.h"
#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "platform/core/Utf16.h"
#include "platform/core/Uuid.h"
#include "platform/foundation/FileManager.h"

namespace fs = std::filesystem;
using namespace zqkv;

// A value that save accepts by size is therefore never refused by the whole-file read for its
// length alone.
static_assert(ZQKVStorage::kValueMaxBytes <= ns::kMaximumFileReadLength);

namespace {

// The shm and wal names are the companion files of SQLite's WAL mode; _reset removes all three so
// a new database does not pick up an old log.
constexpr const char* kDbFileName = "manifest.sqlite";
constexpr const char* kDbShmFileName = "manifest.sqlite-shm";
constexpr const char* kDbWalFileName = "manifest.sqlite-wal";
constexpr const char* kDataDirectoryName = "data";
constexpr const char* kTrashDirectoryName = "trash";
// Counted in UTF-16 units by initWithPath, beside the separate byte limit from maxPathBytes.
constexpr std::size_t kPathLengthMax = 960;
// _dbCheck stops reopening after this many failed opens in a row, and between tries waits at least
// kMinRetryTimeInterval of the clock's now().
constexpr std::uint64_t kMaxErrorRetryCount = 8;
constexpr double kMinRetryTimeInterval = 2.0;
// Prefix of the temporary files a save writes before renaming them into place.
constexpr const char* kTempPrefix = ".zqkv-tmp-";

// Adds a slash only when dir lacks one: "/a" and "/a/" both join with "b" to "/a/b", and an empty
// dir gives the name alone.
std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// True only when the path ends up as a directory; ec then carries either the folder maker's code,
// read as an errno-style value, or the directory check's result.
bool createDirectories(const std::string& path, std::error_code& ec) {
  ec.clear();
  // No cache folder is made inside one the process is removing (core/ClosedFolders.h).
  auto made = core::makeFoldersUnlessClosed(path, [&] {
    std::error_code failure;
    fs::create_directories(path, failure);
    return failure.value();
  });
  if (!made.ok()) {
    ec = std::error_code(made.error(), std::generic_category());
    return false;
  }
  // A path that exists as a plain file reaches this check and is refused with not_a_directory.
  if (!fs::is_directory(path, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  return true;
}

// Writes all of `size` bytes, riding over short writes and interrupted calls.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      // An interrupted call is retried from the same position; each successful call advances by
      // what it wrote, so 10 bytes written as 6 and then 4 take two passes.
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

namespace zqkv {

// Wall time floored to whole seconds and narrowed to 32 bits, the form the time columns are bound
// with through sqlite3_bind_int.
std::int32_t currentTime() {
  return static_cast<std::int32_t>(std::floor(core::Clock::current().wallTime()));
}

// The length is passed explicitly, so embedded NUL bytes are kept, and SQLITE_STATIC means SQLite
// does not copy the text: the string must outlive the step. Text longer than INT_MAX is refused
// because the length argument is an int.
bool bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) == SQLITE_OK;
}

// A null pointer binds SQL NULL, which columnBlob later reads back as absent.
bool bindBlob(sqlite3_stmt* stmt, int index, const ns::Bytes* bytes) {
  if (!bytes) return sqlite3_bind_blob(stmt, index, nullptr, 0, SQLITE_STATIC) == SQLITE_OK;
  // An empty buffer still binds a (zero-length) blob, as a present but empty buffer would.
  static const std::uint8_t kEmpty = 0;
  const void* data = bytes->empty() ? &kEmpty : bytes->data();
  return sqlite3_bind_blob64(stmt, index, data, bytes->size(), SQLITE_STATIC) == SQLITE_OK;
}

// NULL and empty text both come back as an empty string, which is why the key column's nullness is
// checked separately with columnIsNull. The length comes from sqlite3_column_bytes, so text with
// embedded NULs is read whole.
std::string columnText(sqlite3_stmt* stmt, int column) {
  auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  if (!text) return std::string();
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

bool columnIsNull(sqlite3_stmt* stmt, int column) { return sqlite3_column_type(stmt, column) == SQLITE_NULL; }

// A NULL blob and a zero-length blob both read as nullopt, so an empty extended blob comes back as
// absent.
std::optional<ns::Bytes> columnBlob(sqlite3_stmt* stmt, int column) {
  auto blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
  int length = sqlite3_column_bytes(stmt, column);
  if (!blob || length <= 0) return std::nullopt;
  return ns::Bytes(blob, blob + length);
}

}  // namespace zqkv

// ---------------------------------------------------------------------------------------------
// Creation and destruction

std::shared_ptr<ZQKVStorage> ZQKVStorage::init() {
  // Always raises; storages are made only through initWithPath.
  objc::Exception::raise("ZQKVStorage init error", "Please use the designated initializer and pass the 'path' and 'type'.");
}

// Only the paths are derived here; initWithPath makes the folders and opens the database. The 8
// random bytes become a 16-character hex token (byte 0x3f gives "3f") that names this instance's
// temporary files, so the trash job can tell them from files left behind by an earlier run.
ZQKVStorage::ZQKVStorage(Passkey, const std::string& path, ZQKVStorageType type)
    : _path(path),
      _dbPath(join(path, kDbFileName)),
      _dataPath(join(path, kDataDirectoryName)),
      _trashPath(join(path, kTrashDirectoryName)),
      _type(type) {
  // Serial, so two trash-emptying jobs never walk the same folders at the same time.
  _trashQueue = dispatch::createSerial("com.qordel.cache.disk.trash");
  _errorLogsEnabled = true;
  auto token = ns::secureRandomBytes(8);
  static const char* kHex = "0123456789abcdef";
  for (auto b : token) {
    _tempToken.push_back(kHex[b >> 4]);
    _tempToken.push_back(kHex[b & 15]);
  }
}

// With mxPathname 512, the suffix is 1 + 15 + 8 = 24 bytes and the folder path may be at most 488
// bytes. 512 is assumed when there is no default VFS, and 0 (every path refused) when the limit
// does not exceed the suffix.
std::size_t ZQKVStorage::maxPathBytes() {
  // The database layer addresses files by paths of at most mxPathname bytes, and the rollback
  // journal's name is the longest it derives from the manifest's.
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  std::size_t limit = vfs ? static_cast<std::size_t>(vfs->mxPathname) : 512;
  std::size_t suffix = std::strlen("/") + std::strlen(kDbFileName) + std::strlen("-journal");
  return limit > suffix ? limit - suffix : 0;
}

std::shared_ptr<ZQKVStorage> ZQKVStorage::initWithPath(const std::string& path, ZQKVStorageType type) {
  // Both limits apply: kPathLengthMax in UTF-16 units and maxPathBytes in bytes.
  if (path.empty() || ns::utf16Length(path) > kPathLengthMax || path.size() > maxPathBytes()) {
    ns::Log("ZQKVStorage init error: invalid path: [%@].", path);
    return nullptr;
  }
  if (static_cast<unsigned long>(type) > ZQKVStorageTypeMixed) {
    ns::Log("ZQKVStorage init error: invalid type: %lu.", static_cast<unsigned long>(type));
    return nullptr;
  }
  // Made before the folders because the folder paths are derived by the constructor.
  auto storage = std::make_shared<ZQKVStorage>(Passkey(), path, type);

  std::error_code ec;
  if (!createDirectories(storage->_path, ec) || !createDirectories(storage->_dataPath, ec) ||
      !createDirectories(storage->_trashPath, ec)) {
    ns::Log("ZQKVStorage init error:%@", ec.message());
    return nullptr;
  }

  if (!storage->_dbOpen() || !storage->_dbInitialize()) {
    // A database that will not open or set up (a corrupt file, say) is thrown away once.
    storage->_dbClose();
    storage->_reset();
    if (!storage->_dbOpen() || !storage->_dbInitialize()) {
      storage->_dbClose();
      ns::Log("ZQKVStorage init error: fail to open sqlite db.");
      return nullptr;
    }
  }
  // Clears whatever an earlier run or the reset above left in the trash, plus stray temporary
  // files from other runs.
  storage->_fileEmptyTrashInBackground();
  return storage;
}

ZQKVStorage::~ZQKVStorage() {
  // No application background task to ask for here: the close is quick and synchronous.
  _dbClose();
}

// ---------------------------------------------------------------------------------------------
// Database connection

bool ZQKVStorage::_dbOpen() {
  // Opening twice is a no-op. Success starts a fresh statement cache and clears the failure
  // counters that _dbCheck's backoff reads.
  if (_db) return true;
  sqlite3* db = nullptr;
  // One thread at a time uses a storage (its owner serialises calls), so the connection needs no
  // mutex of its own.
  int result = sqlite3_open_v2(_dbPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                               nullptr);
  if (result == SQLITE_OK) {
    _db = db;
    _dbStmtCache.emplace();
    _dbLastOpenErrorTime = 0;
    _dbOpenErrorCount = 0;
    return true;
  }
  // SQLite may hand back a handle even when the open fails; it is closed so that nothing leaks.
  if (db) sqlite3_close(db);
  _db = nullptr;
  _dbStmtCache.reset();
  _dbLastOpenErrorTime = core::Clock::current().now();
  _dbOpenErrorCount++;
  ZQKV_LOG("-[ZQKVStorage _dbOpen]", "sqlite open failed (%d).", result);
  return false;
}

// Always returns true and always clears _db. If the close is refused because statements are still
// open, every remaining statement is finalized once and the close is retried, so sqlite3_close
// runs at most twice.
bool ZQKVStorage::_dbClose() {
  if (!_db) return true;
  // Dropping the cache does not finalize its statements: the close below finds them.
  _dbStmtCache.reset();
  int result = 0;
  bool retry = false;
  bool stmtFinalized = false;
  do {
    retry = false;
    result = sqlite3_close(_db);
    if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
      if (!stmtFinalized) {
        stmtFinalized = true;
        sqlite3_stmt* stmt;
        while ((stmt = sqlite3_next_stmt(_db, nullptr)) != nullptr) {
          sqlite3_finalize(stmt);
          retry = true;
        }
      }
    } else if (result != SQLITE_OK) {
      ZQKV_LOG("-[ZQKVStorage _dbClose]", "sqlite close failed (%d).", result);
    }
  } while (retry);
  _db = nullptr;
  return true;
}

// Reopens lazily after a failed open. A call within kMinRetryTimeInterval of the last failure
// returns false without trying, and after 8 failures in a row no further open is attempted,
// because only a successful open resets the count.
bool ZQKVStorage::_dbCheck() {
  if (_db) return true;
  if (_dbOpenErrorCount >= kMaxErrorRetryCount) return false;
  if (core::Clock::current().now() - _dbLastOpenErrorTime <= kMinRetryTimeInterval) return false;
  return _dbOpen() && _dbInitialize();
}

// Runs on every open. The primary key on key is what lets insert or replace overwrite a key's row,
// and the index serves queries ordered by access time.
bool ZQKVStorage::_dbInitialize() {
  return _dbExecute(
      "pragma journal_mode = wal; pragma synchronous = normal; create table if not exists manifest (key text, filename "
      "text, size integer, inline_data blob, modification_time integer, last_access_time integer, extended_data blob, "
      "primary key(key)); create index if not exists last_access_time_idx on manifest(last_access_time);");
}

void ZQKVStorage::_dbCheckpoint() {
  if (!_dbCheck()) return;
  // Passing nullptr checkpoints every attached database, folding the WAL back into the main file.
  sqlite3_wal_checkpoint(_db, nullptr);
}

bool ZQKVStorage::_dbExecute(const std::string& sql) {
  if (sql.empty()) return false;
  if (!_dbCheck()) return false;
  char* error = nullptr;
  int result = sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &error);
  if (error) {
    ZQKV_LOG("-[ZQKVStorage _dbExecute:]", "sqlite exec error (%d): %s", result, error);
    sqlite3_free(error);
  }
  return result == SQLITE_OK;
}

// The returned statement is owned by the cache: callers do not finalize it and must reset it after
// stepping. A cached statement is reset here before reuse, but its bindings stay, which is why
// _dbSaveWithKey checks every bind. A statement that fails to prepare is not cached.
sqlite3_stmt* ZQKVStorage::_dbPrepareStmt(const std::string& sql) {
  if (!_dbCheck() || sql.empty() || !_dbStmtCache) return nullptr;
  auto found = _dbStmtCache->find(sql);
  if (found != _dbStmtCache->end()) {
    sqlite3_reset(found->second);
    return found->second;
  }
  sqlite3_stmt* stmt = nullptr;
  int result = sqlite3_prepare_v2(_db, sql.c_str(), -1, &stmt, nullptr);
  if (result != SQLITE_OK) {
    ZQKV_LOG("-[ZQKVStorage _dbPrepareStmt:]", "sqlite stmt prepare error (%d): %s", result, sqlite3_errmsg(_db));
    return nullptr;
  }
  _dbStmtCache->emplace(sql, stmt);
  return stmt;
}

// Builds the placeholder list for an IN clause: a count of 3 gives "?,?,?", and 0 gives an empty
// string.
std::string ZQKVStorage::_dbJoinedKeys(std::size_t count) const {
  std::string joined;
  joined.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) joined += ',';
    joined += '?';
  }
  return joined;
}

// Binds keys[begin, end) to consecutive parameters from fromIndex; begin 998, end 1000 and
// fromIndex 2 bind parameters 2 and 3.
bool ZQKVStorage::_dbBindJoinedKeys(const std::vector<std::string>& keys, std::size_t begin, std::size_t end,
                                    sqlite3_stmt* stmt, int fromIndex) {
  for (std::size_t i = begin; i < end; ++i) {
    if (!bindText(stmt, fromIndex + static_cast<int>(i - begin), keys[i])) return false;
  }
  return true;
}

// The number of keys that fit in one statement next to the reserved parameters, never below 1 so
// the chunk loops always advance; 999 is assumed when there is no connection.
std::size_t ZQKVStorage::_dbMaxKeysPerStatement(int reservedParameters) {
  int limit = _db ? sqlite3_limit(_db, SQLITE_LIMIT_VARIABLE_NUMBER, -1) : 999;
  return static_cast<std::size_t>(std::max(1, limit - reservedParameters));
}

// ---------------------------------------------------------------------------------------------
// Statements

bool ZQKVStorage::_dbSaveWithKey(const std::string& key, const ns::Bytes& value, const std::string& fileName,
                                 const std::optional<ns::Bytes>& extendedData) {
  // Replaces the whole row for the key, so both the modification time and the access time restart
  // at now.
  const char* sql =
      "insert or replace into manifest (key, filename, size, inline_data, modification_time, last_access_time, "
      "extended_data) values (?1, ?2, ?3, ?4, ?5, ?6, ?7);";
  sqlite3_stmt* stmt = _dbPrepareStmt(sql);
  if (!stmt) return false;
  // Column 2 (file name) and column 4 (inline bytes) exclude each other: a row either names a file
  // or holds the bytes, and size is recorded either way.
  std::int32_t timestamp = currentTime();
  // A cached statement keeps its last bindings, so every bind must take: a failed one would
  // store the previous entry's bytes under this key.
  bool bound = bindText(stmt, 1, key) &&
               (fileName.empty() ? sqlite3_bind_null(stmt, 2) == SQLITE_OK : bindText(stmt, 2, fileName)) &&
               sqlite3_bind_int64(stmt, 3, static_cast<sqlite3_int64>(value.size())) == SQLITE_OK &&
               (fileName.empty() ? bindBlob(stmt, 4, &value) : sqlite3_bind_null(stmt, 4) == SQLITE_OK) &&
               sqlite3_bind_int(stmt, 5, timestamp) == SQLITE_OK && sqlite3_bind_int(stmt, 6, timestamp) == SQLITE_OK &&
               bindBlob(stmt, 7, extendedData ? &*extendedData : nullptr);
  if (!bound) {
    ZQKV_LOG("-[ZQKVStorage _dbSaveWithKey:value:fileName:extendedData:]", "sqlite insert error (%d): %s",
             sqlite3_errcode(_db), sqlite3_errmsg(_db));
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return false;
  }
  int result = sqlite3_step(stmt);
  if (result != SQLITE_DONE) {
    ZQKV_LOG("-[ZQKVStorage _dbSaveWithKey:value:fileName:extendedData:]", "sqlite insert error (%d): %s", result,
             sqlite3_errmsg(_db));
    sqlite3_reset(stmt);
    return false;
  }
  // Let go of the caller's buffers: the bindings are static.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return true;
}

// A key without a row updates nothing and still returns true.
bool ZQKVStorage::_dbUpdateAccessTimeWithKey(const std::string& key) {
  sqlite3_stmt* stmt = _dbPrepareStmt("update manifest set last_access_time = ?1 where key = ?2;");
  if (!stmt) return false;
  sqlite3_bind_int(stmt, 1, currentTime());
  if (!bindText(stmt, 2, key)) return false;
  int result = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (result != SQLITE_DONE) {
    ZQKV_LOG("-[ZQKVStorage _dbUpdateAccessTimeWithKey:]", "sqlite update error (%d): %s", result, sqlite3_errmsg(_db));
    return false;
  }
  return true;
}

// One parameter is kept for the time: with a limit of 999 the chunk is 998, so 2500 keys take
// statements of 998, 998 and 504. Each chunk's SQL differs, so it is prepared on the spot rather
// than through the cache. Chunks done before a failing one stay updated.
bool ZQKVStorage::_dbUpdateAccessTimeWithKeys(const std::vector<std::string>& keys) {
  if (!_dbCheck()) return false;
  std::int32_t timestamp = currentTime();
  std::size_t chunk = _dbMaxKeysPerStatement(1);
  for (std::size_t begin = 0; begin < keys.size(); begin += chunk) {
    std::size_t end = std::min(keys.size(), begin + chunk);
    // The time is bound like the keys: statements are built from placeholders only.
    std::string sql = "update manifest set last_access_time = ?1 where key in (" + _dbJoinedKeys(end - begin) + ");";
    StatementHandle stmt;
    int result = sqlite3_prepare_v2(_db, sql.c_str(), -1, stmt.out(), nullptr);
    if (result != SQLITE_OK) {
      ZQKV_LOG("-[ZQKVStorage _dbUpdateAccessTimeWithKeys:]", "sqlite stmt prepare error (%d): %s", result,
               sqlite3_errmsg(_db));
      return false;
    }
    sqlite3_bind_int(stmt.get(), 1, timestamp);
    if (!_dbBindJoinedKeys(keys, begin, end, stmt.get(), 2)) return false;
    result = sqlite3_step(stmt.get());
    if (result != SQLITE_DONE) {
      ZQKV_LOG("-[ZQKVStorage _dbUpdateAccessTimeWithKeys:]", "sqlite update error (%d): %s", result,
               sqlite3_errmsg(_db));
      return false;
    }
  }
  return true;
}

bool ZQKVStorage::_dbDeleteItemWithKey(const std::string& key) {
  sqlite3_stmt* stmt = _dbPrepareStmt("delete from manifest where key = ?1;");
  if (!stmt) return false;
  if (!bindText(stmt, 1, key)) return false;
  int result = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (result != SQLITE_DONE) {
    ZQKV_LOG("-[ZQKVStorage _dbDeleteItemWithKey:]", "db delete error (%d): %s", result, sqlite3_errmsg(_db));
    return false;
  }
  return true;
}

// Chunks deleted before a failing one stay deleted, so a false result can still mean some rows are
// gone.
bool ZQKVStorage::_dbDeleteItemWithKeys(const std::vector<std::string>& keys) {
  if (!_dbCheck()) return false;
  std::size_t chunk = _dbMaxKeysPerStatement(0);
  for (std::size_t begin = 0; begin < keys.size(); begin += chunk) {
    std::size_t end = std::min(keys.size(), begin + chunk);
    std::string sql = "delete from manifest where key in (" + _dbJoinedKeys(end - begin) + ");";
    StatementHandle stmt;
    int result = sqlite3_prepare_v2(_db, sql.c_str(), -1, stmt.out(), nullptr);
    if (result != SQLITE_OK) {
      ZQKV_LOG("-[ZQKVStorage _dbDeleteItemWithKeys:]", "sqlite stmt prepare error (%d): %s", result,
               sqlite3_errmsg(_db));
      return false;
    }
    if (!_dbBindJoinedKeys(keys, begin, end, stmt.get(), 1)) return false;
    result = sqlite3_step(stmt.get());
    // Only a finished statement deleted the rows; a busy or full database did not.
    if (result != SQLITE_DONE) {
      ZQKV_LOG("-[ZQKVStorage _dbDeleteItemWithKeys:]", "sqlite delete error (%d): %s", result, sqlite3_errmsg(_db));
      return false;
    }
  }
  return true;
}

// With a limit of 1000, inline_data becomes "iif(length(inline_data) > 1000, null, inline_data)".
// The last column is 1 when either blob is over the limit; coalesce turns the NULL length of a
// NULL column into 0.
std::string ZQKVStorage::_dbBoundedColumns(bool excludeInlineData) const {
  // A blob's length comes from its row header, so a longer one is never loaded: it reads as null
  // and the last column says the row is oversized.
  const std::string most = std::to_string(_valueMaxBytes);
  auto bounded = [&](const char* column) {
    return std::string("iif(length(") + column + ") > " + most + ", null, " + column + ")";
  };
  // The column order here is the order in which _dbGetItemFromStmt reads: 7 columns without inline
  // data and 8 with it, with the oversize flag last.
  std::string columns = "key, filename, size, ";
  if (!excludeInlineData) columns += bounded("inline_data") + ", ";
  columns += "modification_time, last_access_time, " + bounded("extended_data") +
             ", coalesce(length(inline_data) > " + most + ", 0) or coalesce(length(extended_data) > " + most + ", 0)";
  return columns;
}

// Returns nullptr only for an oversized row; callers then drop that row. A NULL file name reads as
// empty, which callers take as an inline value.
ZQKVStorageItemRef ZQKVStorage::_dbGetItemFromStmt(sqlite3_stmt* stmt, bool excludeInlineData) {
  const int oversizedColumn = excludeInlineData ? 6 : 7;
  if (sqlite3_column_int(stmt, oversizedColumn) != 0) return nullptr;
  int i = 0;
  auto item = std::make_shared<ZQKVStorageItem>();
  // Read before columnText, which would turn a NULL key into an empty string indistinguishable
  // from a real one.
  bool keyPresent = !columnIsNull(stmt, i);
  std::string key = columnText(stmt, i++);
  std::string filename = columnText(stmt, i++);
  std::int64_t size = sqlite3_column_int64(stmt, i++);
  std::optional<ns::Bytes> inlineData;
  if (!excludeInlineData) inlineData = columnBlob(stmt, i++);
  std::int32_t modificationTime = sqlite3_column_int(stmt, i++);
  std::int32_t lastAccessTime = sqlite3_column_int(stmt, i++);
  std::optional<ns::Bytes> extendedData = columnBlob(stmt, i++);

  if (keyPresent) item->key = std::move(key);
  item->filename = std::move(filename);
  item->size = size;
  if (inlineData) item->value = std::move(inlineData);
  item->modTime = modificationTime;
  item->accessTime = lastAccessTime;
  if (extendedData) item->extendedData = std::move(extendedData);
  return item;
}

// Removes the row and its file. If the file name lookup fails, the file stays and only the row
// goes.
void ZQKVStorage::_dropOversizedItem(const std::string& key) {
  ZQKV_LOG("-[ZQKVStorage _dropOversizedItem:]", "dropping a row that holds more than %zu bytes", _valueMaxBytes);
  std::string filename = _dbGetFilenameWithKey(key);
  if (!filename.empty()) _fileDeleteWithName(filename);
  _dbDeleteItemWithKey(key);
}

// The statement is reset before the drop, which runs other statements on the same connection.
ZQKVStorageItemRef ZQKVStorage::_dbGetItemWithKey(const std::string& key, bool excludeInlineData) {
  const std::string sql = "select " + _dbBoundedColumns(excludeInlineData) + " from manifest where key = ?1;";
  sqlite3_stmt* stmt = _dbPrepareStmt(sql);
  if (!stmt) return nullptr;
  if (!bindText(stmt, 1, key)) return nullptr;
  ZQKVStorageItemRef item;
  bool oversized = false;
  int result = sqlite3_step(stmt);
  if (result == SQLITE_ROW) {
    item = _dbGetItemFromStmt(stmt, excludeInlineData);
    oversized = !item;
  } else if (result != SQLITE_DONE) {
    ZQKV_LOG("-[ZQKVStorage _dbGetItemWithKey:excludeInlineData:]", "sqlite query error (%d): %s", result,
             sqlite3_errmsg(_db));
  }
  sqlite3_reset(stmt);
  if (oversized) _dropOversizedItem(key);
  return item;
}

// A key without a row simply yields no item, so the list can be shorter than keys or empty.
// Oversized keys are collected and dropped only after every chunk has been read, so no delete runs
// while a select is still stepping.
std::optional<ZQKVStorage::ItemList> ZQKVStorage::_dbGetItemWithKeys(const std::vector<std::string>& keys,
                                                                     bool excludeInlineData) {
  if (!_dbCheck()) return std::nullopt;
  ItemList items;
  std::vector<std::string> oversized;
  std::size_t chunk = _dbMaxKeysPerStatement(0);
  for (std::size_t begin = 0; begin < keys.size(); begin += chunk) {
    std::size_t end = std::min(keys.size(), begin + chunk);
    std::string sql =
        "select " + _dbBoundedColumns(excludeInlineData) + " from manifest where key in (" + _dbJoinedKeys(end - begin) + ");";
    StatementHandle stmt;
    int result = sqlite3_prepare_v2(_db, sql.c_str(), -1, stmt.out(), nullptr);
    if (result != SQLITE_OK) {
      ZQKV_LOG("-[ZQKVStorage _dbGetItemWithKeys:excludeInlineData:]", "sqlite stmt prepare error (%d): %s", result,
               sqlite3_errmsg(_db));
      return std::nullopt;
    }
    if (!_dbBindJoinedKeys(keys, begin, end, stmt.get(), 1)) return std::nullopt;
    do {
      result = sqlite3_step(stmt.get());
      if (result == SQLITE_ROW) {
        if (auto item = _dbGetItemFromStmt(stmt.get(), excludeInlineData))
          items.push_back(std::move(item));
        else
          oversized.push_back(columnText(stmt.get(), 0));
      } else if (result != SQLITE_DONE) {
        ZQKV_LOG("-[ZQKVStorage _dbGetItemWithKeys:excludeInlineData:]", "sqlite query error (%d): %s", result,
                 sqlite3_errmsg(_db));
        return std::nullopt;
      }
    } while (result == SQLITE_ROW);
  }
  for (const auto& key : oversized) _dropOversizedItem(key);
  return items;
}

// The second column applies the same oversize rule as _dbBoundedColumns, so a row whose extended
// blob alone is too large is dropped here as well.
std::optional<ns::Bytes> ZQKVStorage::_dbGetValueWithKey(const std::string& key) {
  const std::string most = std::to_string(_valueMaxBytes);
  sqlite3_stmt* stmt = _dbPrepareStmt("select iif(length(inline_data) > " + most + ", null, inline_data), coalesce(length(inline_data) > " +
                                      most + ", 0) or coalesce(length(extended_data) > " + most + ", 0) from manifest where key = ?1;");
  if (!stmt) return std::nullopt;
  if (!bindText(stmt, 1, key)) return std::nullopt;
  std::optional<ns::Bytes> value;
  bool oversized = false;
  int result = sqlite3_step(stmt);
  if (result == SQLITE_ROW) {
    oversized = sqlite3_column_int(stmt, 1) != 0;
    if (!oversized) value = columnBlob(stmt, 0);
  } else if (result != SQLITE_DONE) {
    ZQKV_LOG("-[ZQKVStorage _dbGetValueWithKey:]", "sqlite query error (%d): %s", result, sqlite3_errmsg(_db));
  }
  sqlite3_reset(stmt);
  if (oversized) _dropOversizedItem(key);
  return value;
}

// failed starts true and is cleared only when the query reaches a row or its end. An empty result
// with failed false therefore means either no row or a row without a file, and callers rely on
// this to tell "nothing to delete" from "could not look".
std::string ZQKVStorage::_dbGetFilenameWithKey(const std::string& key, bool* failed) {
  if (failed) *failed = true;
  sqlite3_stmt* stmt = _dbPrepareStmt("select filename from manifest where key = ?1;");
  if (!stmt) return std::string();
  if (!bindText(stmt, 1, key)) return std::string();
  std::string filename;
  int result = sqlite3_step(stmt);
  if (result == SQLITE_ROW) {
    filename = columnText(stmt, 0);
    if (failed) *failed = false;
  } else if (result == SQLITE_DONE) {
    if (failed) *failed = false;
  } else {
    ZQKV_LOG("-[ZQKVStorage _dbGetFilenameWithKey:]", "sqlite query error (%d): %s", result, sqlite3_errmsg(_db));
  }
  sqlite3_reset(stmt);
  return filename;
}

// Rows without a file name are skipped, so the list holds only names that have files to delete.
std::optional<std::vector<std::string>> ZQKVStorage::_dbGetFilenameWithKeys(const std::vector<std::string>& keys) {
  if (!_dbCheck()) return std::nullopt;
  std::vector<std::string> filenames;
  std::size_t chunk = _dbMaxKeysPerStatement(0);
  for (std::size_t begin = 0; begin < keys.size(); begin += chunk) {
    std::size_t end = std::min(keys.size(), begin + chunk);
    std::string sql = "select filename from manifest where key in (" + _dbJoinedKeys(end - begin) + ");";
    StatementHandle stmt;
    int result = sqlite3_prepare_v2(_db, sql.c_str(), -1, stmt.out(), nullptr);
    if (result != SQLITE_OK) {
      ZQKV_LOG("-[ZQKVStorage _dbGetFilenameWithKeys:]", "sqlite stmt prepare error (%d): %s", result,
               sqlite3_errmsg(_db));
      return std::nullopt;
    }
    if (!_dbBindJoinedKeys(keys, begin, end, stmt.get(), 1)) return std::nullopt;
    do {
      result = sqlite3_step(stmt.get());
      if (result == SQLITE_ROW) {
        std::string filename = columnText(stmt.get(), 0);
        if (!filename.empty()) filenames.push_back(std::move(filename));
      } else if (result != SQLITE_DONE) {
        ZQKV_LOG("-[ZQKVStorage _dbGetFilenameWithKeys:]", "sqlite query error (%d): %s", result, sqlite3_errmsg(_db));
        return std::nullopt;
      }
    } while (result == SQLITE_ROW);
  }
  return filenames;
}

// count over the primary key is 0 or 1; -1 means the query failed.
int ZQKVStorage::_dbGetItemCountWithKey(const std::string& key) {
  sqlite3_stmt* stmt = _dbPrepareStmt("select count(key) from manifest where key = ?1;");
  if (!stmt) return -1;
  if (!bindText(stmt, 1, key)) return -1;
  int count = -1;
  int result = sqlite3_step(stmt);
  if (result == SQLITE_ROW) {
    count = sqlite3_column_int(stmt, 0);
  } else {
    ZQKV_LOG("-[ZQKVStorage _dbGetItemCountWithKey:]", "sqlite query error (%d): %s", result, sqlite3_errmsg(_db));
  }
  sqlite3_reset(stmt);
  return count;
}

// sum over an empty table is NULL, which sqlite3_column_int64 reads as 0; -1 means the query
// failed.
std::int64_t ZQKVStorage::_dbGetTotalItemSize() {
  sqlite3_stmt* stmt = _dbPrepareStmt("select sum(size) from manifest;");
  if (!stmt) return -1;
  std::int64_t size = -1;
  int result = sqlite3_step(stmt);
  if (result == SQLITE_ROW) {
    size = sqlite3_column_int64(stmt, 0);
  } else {
    ZQKV_LOG("-[ZQKVStorage _dbGetTotalItemSize]", "sqlite query error (%d): %s", result, sqlite3_errmsg(_db));
  }
  sqlite3_reset(stmt);
  return size;
}

int ZQKVStorage::_dbGetTotalItemCount() {
  sqlite3_stmt* stmt = _dbPrepareStmt("select count(*) from manifest;");
  if (!stmt) return -1;
  int count = -1;
  int result = sqlite3_step(stmt);
  if (result == SQLITE_ROW) {
    count = sqlite3_column_int(stmt, 0);
  } else {
    ZQKV_LOG("-[ZQKVStorage _dbGetTotalItemCount]", "sqlite query error (%d): %s", result, sqlite3_errmsg(_db));
  }
  sqlite3_reset(stmt);
  return count;
}

// ---------------------------------------------------------------------------------------------
// Files

bool ZQKVStorage::isValidFileName(const std::string& name) {
  // A name must be one path component inside the data folder, so "a/b", "." and ".." are refused.
  // Names with the temporary prefix are reserved, so a value can never collide with a save in
  // progress or be swept up as a stray temporary file.
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
  if (name.compare(0, std::strlen(kTempPrefix), kTempPrefix) == 0) return false;
  return true;
}

bool ZQKVStorage::_fileWriteWithName(const std::string& filename, const ns::Bytes& data) {
  if (!isValidFileName(filename)) return false;
  // Write beside the target and rename over it, so a crash never leaves a half-written value
  // where a row expects a whole one.
  std::string tempPath = join(_dataPath, kTempPrefix + _tempToken + "-" + std::to_string(++_tempCounter));
  int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data.data(), data.size());
  // A failed close also counts as a failed write, since written bytes may not have reached the
  // file.
  if (::close(fd) != 0) ok = false;
  // rename replaces a file already under the target name, so rewriting the same name swaps in the
  // new bytes whole.
  if (ok && ::rename(tempPath.c_str(), join(_dataPath, filename).c_str()) != 0) ok = false;
  if (!ok) ::unlink(tempPath.c_str());
  return ok;
}

std::optional<ns::Bytes> ZQKVStorage::_fileReadWithName(const std::string& filename) {
  if (!isValidFileName(filename)) return std::nullopt;
  // The folder is the device's to change: whatever sits under a value's name is read only when
  // it is a regular file within the whole-file limit.
  return ns::FileManager::readRegularFile(join(_dataPath, filename), _valueMaxBytes);
}

// A negative expectedSize skips the check. A row sized 5000 with a file of 4096 bytes gives
// nullopt, which the callers treat as a stale row.
std::optional<ns::Bytes> ZQKVStorage::_fileReadChecked(const std::string& filename, std::int64_t expectedSize) {
  auto bytes = _fileReadWithName(filename);
  if (bytes && expectedSize >= 0 && static_cast<std::int64_t>(bytes->size()) != expectedSize) return std::nullopt;
  return bytes;
}

// False for a refused name or a failed unlink, including a file that is already gone.
bool ZQKVStorage::_fileDeleteWithName(const std::string& filename) {
  if (!isValidFileName(filename)) return false;
  return ::unlink(join(_dataPath, filename).c_str()) == 0;
}

// One rename moves the whole data folder under a fresh UUID name inside the trash, so the cost
// does not grow with the number of files. If the rename fails, the data stays where it is and no
// new folder is made.
bool ZQKVStorage::_fileMoveAllToTrash() {
  std::string tmpPath = join(_trashPath, ns::makeUUIDString());
  std::error_code ec;
  fs::rename(_dataPath, tmpPath, ec);
  if (ec) return false;
  return createDirectories(_dataPath, ec);
}

void ZQKVStorage::_fileEmptyTrashInBackground() {
  std::string trashPath = _trashPath;
  std::string dataPath = _dataPath;
  std::string ownPrefix = std::string(kTempPrefix) + _tempToken + "-";
  // The block captures copies of the paths and prefix only, so it never reads the storage object.
  dispatch::async(_trashQueue, [trashPath, dataPath, ownPrefix] {
    std::error_code ec;
    for (fs::directory_iterator it(trashPath, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code removeError;
      fs::remove_all(it->path(), removeError);
    }
    // Temporary files of an earlier run that died mid-save; this run's own are left alone.
    DIR* dir = ::opendir(dataPath.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name.compare(0, std::strlen(kTempPrefix), kTempPrefix) == 0 && name.compare(0, ownPrefix.size(), ownPrefix) != 0)
        ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
  });
}

// Must run with the connection closed, as initWithPath does by calling _dbClose first. The next
// open then starts from an empty database.
void ZQKVStorage::_reset() {
  std::error_code ec;
  fs::remove(join(_path, kDbFileName), ec);
  fs::remove(join(_path, kDbShmFileName), ec);
  fs::remove(join(_path, kDbWalFileName), ec);
  _fileMoveAllToTrash();
  _fileEmptyTrashInBackground();
}

// ---------------------------------------------------------------------------------------------
// Public operations

bool ZQKVStorage::saveItem(const ZQKVStorageItem& item) {
  static const ns::Bytes& kNone = *new ns::Bytes;  // the cache's queue: never destroyed
  // A missing value is passed as empty bytes, which saveItemWithKey refuses.
  return saveItemWithKey(item.key, item.value ? *item.value : kNone, item.filename, item.extendedData);
}

// No file name is given, so a File storage refuses this save and a Mixed one stores the value
// inline.
bool ZQKVStorage::saveItemWithKey(const std::string& key, const ns::Bytes& value) {
  return saveItemWithKey(key, value, std::string(), std::nullopt);
}

bool ZQKVStorage::saveItemWithKey(const std::string& key, const ns::Bytes& value, const std::string& filename,
                                  const std::optional<ns::Bytes>& extendedData) {
  // Empty keys and empty values are both refused before anything is touched.
  if (key.empty() || value.empty()) return false;
  if (value.size() > _valueMaxBytes || (extendedData && extendedData->size() > _valueMaxBytes)) return false;
  if (_type == ZQKVStorageTypeFile && filename.empty()) return false;
  // Values of a SQLite storage live in their rows only, whatever name a caller passes.
  if (_type == ZQKVStorageTypeSQLite) return _dbSaveWithKey(key, value, std::string(), extendedData);
  // Checked only after the SQLite branch, since a SQLite storage ignores the name.
  if (!filename.empty() && !isValidFileName(filename)) return false;

  // The file the key had before, deleted only once the new row is in: a crash in between leaves
  // at worst a file without a row, never a row without its file.
  bool failed = false;
  std::string oldFilename = _dbGetFilenameWithKey(key, &failed);
  if (failed) return false;

  if (!filename.empty()) {
    // The file is written before the row, so a failure here leaves the old row and the old file as
    // they were.
    if (!_fileWriteWithName(filename, value)) return false;
    if (!_dbSaveWithKey(key, value, filename, extendedData)) {
      // The row still names the old file; only a new name written beside it can go.
      if (filename != oldFilename) _fileDeleteWithName(filename);
      return false;
    }
    // When the name is unchanged, the rename above has already replaced the old file in place.
    if (!oldFilename.empty() && oldFilename != filename) _fileDeleteWithName(oldFilename);
    return true;
  }

  // An inline save in a Mixed storage removes the key's earlier file once the new row is in.
  if (!_dbSaveWithKey(key, value, std::string(), extendedData)) return false;
  if (!oldFilename.empty()) _fileDeleteWithName(oldFilename);
  return true;
}

// The file goes first and its delete result is ignored; the row is still removed. A key without a
// row deletes nothing and returns true.
bool ZQKVStorage::removeItemForKey(const std::string& key) {
  if (key.empty()) return false;
  switch (_type) {
    case ZQKVStorageTypeSQLite: return _dbDeleteItemWithKey(key);
    case ZQKVStorageTypeFile:
    case ZQKVStorageTypeMixed: {
      bool failed = false;
      std::string filename = _dbGetFilenameWithKey(key, &failed);
      if (failed) return false;
      if (!filename.empty()) _fileDeleteWithName(filename);
      return _dbDeleteItemWithKey(key);
    }
  }
  return false;
}

// False on an empty list, on a failed name lookup (nothing is deleted then), or on a failed delete
// chunk.
bool ZQKVStorage::removeItemForKeys(const std::vector<std::string>& keys) {
  if (keys.empty()) return false;
  switch (_type) {
    case ZQKVStorageTypeSQLite: return _dbDeleteItemWithKeys(keys);
    case ZQKVStorageTypeFile:
    case ZQKVStorageTypeMixed: {
      // Without the names the files could not be found again once their rows are gone.
      auto filenames = _dbGetFilenameWithKeys(keys);
      if (!filenames) return false;
      for (const auto& name : *filenames) _fileDeleteWithName(name);
      return _dbDeleteItemWithKeys(keys);
    }
  }
  return false;
}

// The access time is updated before the file read. In a SQLite storage the file name is always
// empty, so the inline value is returned as read.
ZQKVStorageItemRef ZQKVStorage::getItemForKey(const std::string& key) {
  if (key.empty()) return nullptr;
  auto item = _dbGetItemWithKey(key, false);
  if (!item) return nullptr;
  _dbUpdateAccessTimeWithKey(key);
  if (!item->filename.empty()) {
    item->value = _fileReadChecked(item->filename, item->size);
    if (!item->value) {
      // The file vanished or was cut short behind our back: the row is stale.
      _dbDeleteItemWithKey(key);
      _fileDeleteWithName(item->filename);
      return nullptr;
    }
  }
  return item;
}

// Reads the row without inline bytes, reads no file and leaves the access time unchanged.
ZQKVStorageItemRef ZQKVStorage::getItemInfoForKey(const std::string& key) {
  if (key.empty()) return nullptr;
  return _dbGetItemWithKey(key, true);
}

std::optional<ns::Bytes> ZQKVStorage::getItemValueForKey(const std::string& key) {
  if (key.empty()) return std::nullopt;
  std::optional<ns::Bytes> value;
  switch (_type) {
    // A File storage with a row but no file name gives nullopt.
    case ZQKVStorageTypeFile: {
      std::string filename = _dbGetFilenameWithKey(key);
      if (!filename.empty()) {
        value = _fileReadWithName(filename);
        // The file is checked only for presence and the read limit here, not against the row's
        // size as getItemForKey does, and the row is dropped when the file is gone.
        if (!value) {
          _dbDeleteItemWithKey(key);
          value.reset();
        }
      }
      break;
    }
    case ZQKVStorageTypeSQLite: value = _dbGetValueWithKey(key); break;
    case ZQKVStorageTypeMixed: {
      std::string filename = _dbGetFilenameWithKey(key);
      if (!filename.empty()) {
        value = _fileReadWithName(filename);
        if (!value) {
          _dbDeleteItemWithKey(key);
          value.reset();
        }
      } else {
        value = _dbGetValueWithKey(key);
      }
      break;
    }
  }
  // Only a found value counts as an access.
  if (value) _dbUpdateAccessTimeWithKey(key);
  return value;
}

std::optional<ZQKVStorage::ItemList> ZQKVStorage::getItemForKeys(const std::vector<std::string>& keys) {
  if (keys.empty()) return std::nullopt;
  auto items = _dbGetItemWithKeys(keys, false);
  if (!items) return std::nullopt;
  // SQLite rows never name files, so their items come back as read.
  if (_type != ZQKVStorageTypeSQLite) {
    ItemList kept;
    kept.reserve(items->size());
    for (auto& item : *items) {
      if (!item->filename.empty()) {
        item->value = _fileReadChecked(item->filename, item->size);
        if (!item->value) {
          if (!item->key.empty()) _dbDeleteItemWithKey(item->key);
          _fileDeleteWithName(item->filename);
          continue;
        }
      }
      kept.push_back(std::move(item));
    }
    *items = std::move(kept);
  }
  // A result with no items becomes nullopt, so "none found" and "query failed" look alike to the
  // caller.
  if (items->empty()) return std::nullopt;
  // Every requested key is touched, but keys without rows match nothing.
  _dbUpdateAccessTimeWithKeys(keys);
  return items;
}

// Unlike getItemForKeys, an empty list comes back as an empty list rather than nullopt.
std::optional<ZQKVStorage::ItemList> ZQKVStorage::getItemInfoForKeys(const std::vector<std::string>& keys) {
  if (keys.empty()) return std::nullopt;
  return _dbGetItemWithKeys(keys, true);
}

// Items whose key column was NULL are left out. Their values are moved into the map, and duplicate
// keys keep the first one.
std::optional<std::unordered_map<std::string, ns::Bytes>> ZQKVStorage::getItemValueForKeys(
    const std::vector<std::string>& keys) {
  auto items = getItemForKeys(keys);
  if (!items) return std::nullopt;
  std::unordered_map<std::string, ns::Bytes> values;
  for (auto& item : *items) {
    if (!item->key.empty() && item->value) values.emplace(item->key, std::move(*item->value));
  }
  if (values.empty()) return std::nullopt;
  return values;
}

bool ZQKVStorage::itemExistsForKey(const std::string& key) {
  if (key.empty()) return false;
  // A failed query gives -1, which reads here as absent.
  return _dbGetItemCountWithKey(key) > 0;
}

// -1 when the query fails.
int ZQKVStorage::getItemsCount() { return _dbGetTotalItemCount(); }

// The sum of the recorded sizes, counting file and inline values alike; -1 when the query fails.
std::int64_t ZQKVStorage::getItemsSize() { return _dbGetTotalItemSize(); }
