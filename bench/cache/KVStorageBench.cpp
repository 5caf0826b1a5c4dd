// Saves and reads through ZQKVStorage for inline and file values of each storage type, beside
// raw SQLite on the same schema doing the same work (insert or replace; select plus the access
// time update), once with a statement prepared per call and once with statements kept prepared.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/cache/ZQKVStorage.h"

namespace {

constexpr int kKeys = 256;

const char* kSchema =
    "pragma journal_mode = wal; pragma synchronous = normal; create table if not exists manifest (key text, filename "
    "text, size integer, inline_data blob, modification_time integer, last_access_time integer, extended_data blob, "
    "primary key(key)); create index if not exists last_access_time_idx on manifest(last_access_time);";
const char* kInsert =
    "insert or replace into manifest (key, filename, size, inline_data, modification_time, last_access_time, "
    "extended_data) values (?1, ?2, ?3, ?4, ?5, ?6, ?7);";
const char* kSelect =
    "select key, filename, size, inline_data, modification_time, last_access_time, extended_data from manifest where "
    "key = ?1;";
const char* kTouch = "update manifest set last_access_time = ?1 where key = ?2;";

std::string scratch() {
  char pattern[] = "/tmp/cache-bench-XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  return pattern;
}

std::vector<std::string> makeKeys() {
  std::vector<std::string> keys;
  for (int i = 0; i < kKeys; ++i) keys.push_back("https://example.com/images/" + std::to_string(i) + ".png");
  return keys;
}

ns::Bytes makeValue(std::size_t size) {
  ns::Bytes value(size);
  for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<std::uint8_t>(i * 7);
  return value;
}

std::string fileNameFor(int i) { return "f" + std::to_string(i); }

// Args: size, type (0 File, 1 SQLite, 2 Mixed). File values are those above 20 KB in a Mixed
// storage, and every value in a File storage.
bool inFile(std::size_t size, int type) { return type == ZQKVStorageTypeFile || (type == ZQKVStorageTypeMixed && size > 20480); }

void setLabel(benchmark::State& state, std::size_t size, int type) {
  static const char* names[] = {"File", "SQLite", "Mixed"};
  state.SetLabel(std::string(names[type]) + (inFile(size, type) ? " file" : " inline"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_StorageSave(benchmark::State& state) {
  std::size_t size = static_cast<std::size_t>(state.range(0));
  int type = static_cast<int>(state.range(1));
  std::string dir = scratch();
  auto storage = ZQKVStorage::initWithPath(dir, static_cast<ZQKVStorageType>(type));
  auto keys = makeKeys();
  ns::Bytes value = makeValue(size);
  int i = 0;
  for (auto _ : state) {
    int k = i++ % kKeys;
    bool ok = storage->saveItemWithKey(keys[k], value, inFile(size, type) ? fileNameFor(k) : std::string(), std::nullopt);
    benchmark::DoNotOptimize(ok);
  }
  setLabel(state, size, type);
  storage.reset();
  std::filesystem::remove_all(dir);
}

void BM_StorageRead(benchmark::State& state) {
  std::size_t size = static_cast<std::size_t>(state.range(0));
  int type = static_cast<int>(state.range(1));
  std::string dir = scratch();
  auto storage = ZQKVStorage::initWithPath(dir, static_cast<ZQKVStorageType>(type));
  auto keys = makeKeys();
  ns::Bytes value = makeValue(size);
  for (int k = 0; k < kKeys; ++k)
    storage->saveItemWithKey(keys[k], value, inFile(size, type) ? fileNameFor(k) : std::string(), std::nullopt);
  int i = 0;
  for (auto _ : state) {
    auto item = storage->getItemForKey(keys[i++ % kKeys]);
    if (!item || !item->value || item->value->size() != size) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(item);
  }
  setLabel(state, size, type);
  storage.reset();
  std::filesystem::remove_all(dir);
}

// Raw SQLite on the same schema and pragmas. File values are written with a plain write.
class RawStore {
 public:
  explicit RawStore(bool keepPrepared) : dir_(scratch()), keepPrepared_(keepPrepared) {
    std::filesystem::create_directories(dir_ + "/data");
    sqlite3_open_v2((dir_ + "/manifest.sqlite").c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
    if (keepPrepared_) {
      sqlite3_prepare_v2(db_, kInsert, -1, &insert_, nullptr);
      sqlite3_prepare_v2(db_, kSelect, -1, &select_, nullptr);
      sqlite3_prepare_v2(db_, kTouch, -1, &touch_, nullptr);
    }
  }
  ~RawStore() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    sqlite3_finalize(touch_);
    sqlite3_close(db_);
    std::filesystem::remove_all(dir_);
  }

  bool save(const std::string& key, const ns::Bytes& value, const std::string& filename) {
    if (!filename.empty()) {
      int fd = ::open((dir_ + "/data/" + filename).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, value.data(), value.size()) != static_cast<ssize_t>(value.size())) return false;
      ::close(fd);
    }
    sqlite3_stmt* stmt = statement(insert_, kInsert);
    int now = static_cast<int>(::time(nullptr));
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (filename.empty()) {
      sqlite3_bind_null(stmt, 2);
      sqlite3_bind_blob(stmt, 4, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    } else {
      sqlite3_bind_text(stmt, 2, filename.data(), static_cast<int>(filename.size()), SQLITE_STATIC);
      sqlite3_bind_null(stmt, 4);
    }
    sqlite3_bind_int64(stmt, 3, static_cast<sqlite3_int64>(value.size()));
    sqlite3_bind_int(stmt, 5, now);
    sqlite3_bind_int(stmt, 6, now);
    sqlite3_bind_null(stmt, 7);
    bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    done(stmt);
    return ok;
  }

  // The value is handed to the caller, as the storage hands its item over.
  ns::Bytes read(const std::string& key) {
    sqlite3_stmt* stmt = statement(select_, kSelect);
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    ns::Bytes value;
    std::string filename;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      if (auto name = sqlite3_column_text(stmt, 1)) filename = reinterpret_cast<const char*>(name);
      auto blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 3));
      value.assign(blob, blob + sqlite3_column_bytes(stmt, 3));
    }
    done(stmt);
    sqlite3_stmt* touch = statement(touch_, kTouch);
    sqlite3_bind_int(touch, 1, static_cast<int>(::time(nullptr)));
    sqlite3_bind_text(touch, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_step(touch);
    done(touch);
    if (!filename.empty()) {
      int fd = ::open((dir_ + "/data/" + filename).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        value.resize(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
        if (::pread(fd, value.data(), value.size(), 0) != static_cast<ssize_t>(value.size())) value.clear();
        ::close(fd);
      }
    }
    return value;
  }

 private:
  sqlite3_stmt* statement(sqlite3_stmt* kept, const char* sql) {
    if (keepPrepared_) return kept;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
    return stmt;
  }
  void done(sqlite3_stmt* stmt) {
    if (keepPrepared_) {
      sqlite3_reset(stmt);
    } else {
      sqlite3_finalize(stmt);
    }
  }

  std::string dir_;
  bool keepPrepared_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* touch_ = nullptr;
};

void rawSave(benchmark::State& state, bool keepPrepared) {
  std::size_t size = static_cast<std::size_t>(state.range(0));
  int type = static_cast<int>(state.range(1));
  RawStore store(keepPrepared);
  auto keys = makeKeys();
  ns::Bytes value = makeValue(size);
  int i = 0;
  for (auto _ : state) {
    int k = i++ % kKeys;
    benchmark::DoNotOptimize(store.save(keys[k], value, inFile(size, type) ? fileNameFor(k) : std::string()));
  }
  setLabel(state, size, type);
}

void rawRead(benchmark::State& state, bool keepPrepared) {
  std::size_t size = static_cast<std::size_t>(state.range(0));
  int type = static_cast<int>(state.range(1));
  RawStore store(keepPrepared);
  auto keys = makeKeys();
  ns::Bytes value = makeValue(size);
  for (int k = 0; k < kKeys; ++k) store.save(keys[k], value, inFile(size, type) ? fileNameFor(k) : std::string());
  int i = 0;
  for (auto _ : state) {
    ns::Bytes value = store.read(keys[i++ % kKeys]);
    if (value.size() != size) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(value);
  }
  setLabel(state, size, type);
}

void BM_RawSQLiteSavePreparePerCall(benchmark::State& state) { rawSave(state, false); }
void BM_RawSQLiteSavePrepared(benchmark::State& state) { rawSave(state, true); }
void BM_RawSQLiteReadPreparePerCall(benchmark::State& state) { rawRead(state, false); }
void BM_RawSQLiteReadPrepared(benchmark::State& state) { rawRead(state, true); }

// Inline sizes in SQLite and Mixed storages; file sizes in File storages, Mixed storages (named
// files) and SQLite storages (which keep even large values in the row).
void sizesAndTypes(benchmark::internal::Benchmark* b) {
  for (int size : {100, 4096, 20480}) {
    b->Args({size, ZQKVStorageTypeSQLite});
    b->Args({size, ZQKVStorageTypeMixed});
  }
  for (int size : {65536, 1048576}) {
    b->Args({size, ZQKVStorageTypeFile});
    b->Args({size, ZQKVStorageTypeMixed});
    b->Args({size, ZQKVStorageTypeSQLite});
  }
}

BENCHMARK(BM_StorageSave)->Apply(sizesAndTypes);
BENCHMARK(BM_RawSQLiteSavePreparePerCall)->Apply(sizesAndTypes);
BENCHMARK(BM_RawSQLiteSavePrepared)->Apply(sizesAndTypes);
BENCHMARK(BM_StorageRead)->Apply(sizesAndTypes);
BENCHMARK(BM_RawSQLiteReadPreparePerCall)->Apply(sizesAndTypes);
BENCHMARK(BM_RawSQLiteReadPrepared)->Apply(sizesAndTypes);

}  // namespace
