// A folder of string-keyed byte values: a SQLite manifest ("manifest.sqlite", write-ahead log)
// holds one row per entry, and each value lives either inside its row or in a file of its own
// under "data". It is the lowest layer of the disk cache, which serialises every call to it:
// the storage itself takes no lock and must be used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/cache/ZQKVStorageItem.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/dispatch/Queue.h"

struct sqlite3;
struct sqlite3_stmt;

// Where values go.
enum ZQKVStorageType : unsigned long {
  ZQKVStorageTypeFile = 0,    // files only; every save needs a file name
  ZQKVStorageTypeSQLite = 1,  // inside the row only
  ZQKVStorageTypeMixed = 2,   // a file when the caller names one, else the row
};

class ZQKVStorage : public objc::Object {
 public:
  using ItemList = std::vector<ZQKVStorageItemRef>;
  using ProgressBlock = std::function<void(int removedCount, int totalCount)>;
  using EndBlock = std::function<void(bool error)>;

  // Storages are made only with a path and a type: this raises "ZQKVStorage init error".
  [[noreturn]] static std::shared_ptr<ZQKVStorage> init();
  // Opens (creating when needed) the storage in `path`; nullptr when the path or type is invalid
  // (a path longer than maxPathBytes() is) or the database cannot be opened even after one reset.
  static std::shared_ptr<ZQKVStorage> initWithPath(const std::string& path, ZQKVStorageType type);
  ~ZQKVStorage() override;

  const std::string& path() const { return _path; }
  ZQKVStorageType type() const { return _type; }
  bool errorLogsEnabled() const { return _errorLogsEnabled; }
  void setErrorLogsEnabled(bool enabled) { _errorLogsEnabled = enabled; }

  // The most a value or its extended data may hold, in a row or a file: what a file value is read
  // within. Longer ones are not saved; a row found holding more is dropped, with its file, by
  // whichever read meets it, and never built.
  static constexpr std::size_t kValueMaxBytes = std::size_t{64} << 20;
  // A storage that holds only small values may keep a lower bound (never a higher one).
  std::size_t valueMaxBytes() const { return _valueMaxBytes; }
  void setValueMaxBytes(std::size_t bytes) { _valueMaxBytes = bytes < kValueMaxBytes ? bytes : kValueMaxBytes; }

  // Saving. A key or value that is empty is refused, as is a missing file name in a File storage,
  // a file name that could leave "data" ("/", NUL, "." or "..") and a value or extended data
  // longer than valueMaxBytes().
  bool saveItem(const ZQKVStorageItem& item);
  bool saveItemWithKey(const std::string& key, const ns::Bytes& value);
  bool saveItemWithKey(const std::string& key, const ns::Bytes& value, const std::string& filename,
                       const std::optional<ns::Bytes>& extendedData);

  bool removeItemForKey(const std::string& key);
  bool removeItemForKeys(const std::vector<std::string>& keys);

  // Eviction, least recently read first.
  bool removeItemsLargerThanSize(std::int64_t size);
  bool removeItemsEarlierThanTime(int time);
  bool removeItemsToFitSize(std::int64_t maxSize);
  bool removeItemsToFitCount(int maxCount);
  // Returns at once: the values move to the trash and are deleted in the background.
  bool removeAllItems();
  // Removes entry by entry, oldest first, reporting progress after every batch of 32; both
  // callbacks run on the caller's thread.
  void removeAllItemsWithProgressBlock(const ProgressBlock& progress, const EndBlock& end);

  // Reading. Reads with values mark the entries read; info reads do not.
  ZQKVStorageItemRef getItemForKey(const std::string& key);
  ZQKVStorageItemRef getItemInfoForKey(const std::string& key);
  std::optional<ns::Bytes> getItemValueForKey(const std::string& key);
  std::optional<ItemList> getItemForKeys(const std::vector<std::string>& keys);
  std::optional<ItemList> getItemInfoForKeys(const std::vector<std::string>& keys);
  std::optional<std::unordered_map<std::string, ns::Bytes>> getItemValueForKeys(const std::vector<std::string>& keys);

  bool itemExistsForKey(const std::string& key);
  // -1 on a database error.
  int getItemsCount();
  std::int64_t getItemsSize();

  std::string className() const override { return "ZQKVStorage"; }

  // The longest folder path in bytes: 960 characters, or less where the database layer cannot
  // address files that deep.
  static std::size_t maxPathBytes();

  // Whether `name` may be joined to the data folder: no "/" or NUL, not "." or "..", and not a
  // name the storage keeps for its own temporary files.
  static bool isValidFileName(const std::string& name);

  struct Passkey {
    explicit Passkey() = default;
  };
  ZQKVStorage(Passkey, const std::string& path, ZQKVStorageType type);

 private:
  // Database.
  bool _dbOpen();
  bool _dbClose();
  bool _dbCheck();
  bool _dbInitialize();
  void _dbCheckpoint();
  bool _dbExecute(const std::string& sql);
  sqlite3_stmt* _dbPrepareStmt(const std::string& sql);
  std::string _dbJoinedKeys(std::size_t count) const;
  bool _dbBindJoinedKeys(const std::vector<std::string>& keys, std::size_t begin, std::size_t end, sqlite3_stmt* stmt,
                         int fromIndex);
  // Multi-key statements are cut into pieces that stay within SQLite's parameter limit.
  std::size_t _dbMaxKeysPerStatement(int reservedParameters);

  bool _dbSaveWithKey(const std::string& key, const ns::Bytes& value, const std::string& fileName,
                      const std::optional<ns::Bytes>& extendedData);
  bool _dbUpdateAccessTimeWithKey(const std::string& key);
  bool _dbUpdateAccessTimeWithKeys(const std::vector<std::string>& keys);
  bool _dbDeleteItemWithKey(const std::string& key);
  bool _dbDeleteItemWithKeys(const std::vector<std::string>& keys);
  bool _dbDeleteItemsWithSizeLargerThan(std::int64_t size);
  bool _dbDeleteItemsWithTimeEarlierThan(int time);
  // The row's item, or nullptr when its value or extended data is longer than valueMaxBytes()
  // (the statement selects them through _dbBoundedColumns()).
  ZQKVStorageItemRef _dbGetItemFromStmt(sqlite3_stmt* stmt, bool excludeInlineData);
  std::string _dbBoundedColumns(bool excludeInlineData) const;
  // Removes a row that holds more than a read may build, with its file.
  void _dropOversizedItem(const std::string& key);
  ZQKVStorageItemRef _dbGetItemWithKey(const std::string& key, bool excludeInlineData);
  std::optional<ItemList> _dbGetItemWithKeys(const std::vector<std::string>& keys, bool excludeInlineData);
  std::optional<ns::Bytes> _dbGetValueWithKey(const std::string& key);
  // The key's file name; empty when it has none. `failed` tells a query error from "none".
  std::string _dbGetFilenameWithKey(const std::string& key, bool* failed = nullptr);
  std::optional<std::vector<std::string>> _dbGetFilenameWithKeys(const std::vector<std::string>& keys);
  std::optional<std::vector<std::string>> _dbGetFilenamesWithSizeLargerThan(std::int64_t size);
  std::optional<std::vector<std::string>> _dbGetFilenamesWithTimeEarlierThan(int time);
  std::optional<ItemList> _dbGetItemSizeInfoOrderByTimeAscWithLimit(int count);
  int _dbGetItemCountWithKey(const std::string& key);
  std::int64_t _dbGetTotalItemSize();
  int _dbGetTotalItemCount();

  // Files under "data".
  bool _fileWriteWithName(const std::string& filename, const ns::Bytes& data);
  std::optional<ns::Bytes> _fileReadWithName(const std::string& filename);
  bool _fileDeleteWithName(const std::string& filename);
  bool _fileMoveAllToTrash();
  void _fileEmptyTrashInBackground();
  void _reset();

  // The value of a row whose value lives in a file, or nullopt when the file is gone or does
  // not hold `expectedSize` bytes (a negative size skips that check).
  std::optional<ns::Bytes> _fileReadChecked(const std::string& filename, std::int64_t expectedSize);

  dispatch::QueueRef _trashQueue;
  std::string _path;
  std::string _dbPath;
  std::string _dataPath;
  std::string _trashPath;
  sqlite3* _db = nullptr;
  std::size_t _valueMaxBytes = kValueMaxBytes;
  std::optional<std::unordered_map<std::string, sqlite3_stmt*>> _dbStmtCache;
  double _dbLastOpenErrorTime = 0;
  std::uint64_t _dbOpenErrorCount = 0;
  bool _errorLogsEnabled = true;
  ZQKVStorageType _type;
  // Marks this instance's temporary files so a later instance can tell leftovers of a crash.
  std::string _tempToken;
  std::uint64_t _tempCounter = 0;
};
