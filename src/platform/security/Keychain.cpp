// The device keychain behind the SecItem calls.
//
// Storage: one SQLite table in <device directory>/keychain.db. Per item, only what partitions and
// orders items is kept in clear (class, access group, accessibility, synchronizable flag, dates);
// every attribute record and the secret are sealed with AES-256-GCM under a key derived from the
// device key file, bound to the item's random id and the column. Uniqueness (group, service,
// account, synchronizable) is enforced by SQLite on a keyed hash of those values, so it holds
// across processes without service or account names in clear.
#include "platform/security/Keychain.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <utility>

#include "platform/core/ClosedFolders.h"
#include "platform/core/Clock.h"
#include "platform/core/Uuid.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/security/Hmac.h"
#include "platform/security/OpenSSLSupport.h"
#include "platform/security/SecItem.h"

namespace sec {

namespace {

// 32 bytes: the length the device key file must have, and the HMAC key from which both working
// keys are derived.
constexpr std::size_t kDeviceKeyLength = 32;
constexpr std::size_t kNonceLength = 12;
constexpr std::size_t kTagLength = 16;
// First byte of every sealed blob; unseal refuses a blob that starts with any other value.
constexpr std::uint8_t kSealVersion = 1;
// Leads the additional data of every seal, followed by a zero byte, the item uid and the column
// name.
constexpr std::string_view kSealContext = "gamehost.keychain.v1";

using Record = std::vector<std::pair<std::string, ns::Value>>;

// ---------------------------------------------------------------------------------------------
// Process-wide state, guarded by one mutex: every SecItem call runs under it.

// How long a call waits for the database when another process (a second app, a helper) holds
// it. The main thread draws the screen and runs the login, so there a call waits only a moment
// and answers errSecNotAvailable; elsewhere it waits as long as a writer could sensibly take.
constexpr int kMainThreadBusyLimitMs = 150;
constexpr int kBusyLimitMs = 5000;

// Chosen per call because the same connection serves the main thread and workers; ensureOpen
// reapplies it on every item call.
int busyLimitMs() { return ns::RunLoop::isMainThread() ? kMainThreadBusyLimitMs : kBusyLimitMs; }

// An unset directory means defaultDirectory(). groups lists the access groups this process may
// use, and the first one is the default for new items. db, openDirectory and the two derived keys
// are set together by ensureOpen and cleared together by closeDatabase.
struct KeychainState {
  std::timed_mutex mutex;
  std::optional<std::string> directory;
  std::vector<std::string> groups{"gamehost.default"};
  bool locked = false;
  sqlite3* db = nullptr;
  std::string openDirectory;
  ns::Bytes sealKey;
  ns::Bytes indexKey;
};

KeychainState& state() {
  static auto* s = new KeychainState();  // kept for the life of the process
  return *s;
}

// Falls back from HOME to the password entry of the real user, then to /tmp; for example HOME=/h
// gives /h/.local/share/gamehost/device.
std::string defaultDirectory() {
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty()) {
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  if (h.empty()) h = "/tmp";
  return h + "/.local/share/gamehost/device";
}

// The derived keys are wiped before being dropped; with db null, the next item call reopens
// everything through ensureOpen.
void closeDatabase(KeychainState& s) {
  if (s.db) sqlite3_close_v2(s.db);
  s.db = nullptr;
  s.openDirectory.clear();
  OPENSSL_cleanse(s.sealKey.data(), s.sealKey.size());
  OPENSSL_cleanse(s.indexKey.data(), s.indexKey.size());
  s.sealKey.clear();
  s.indexKey.clear();
}

// 0 when `path` is a folder afterwards, else an errno value.
int makeEachLevel(const std::string& path) {
  // Creates each prefix that ends before a slash and then the full path, with mode 0700,
  // tolerating existing ones: "/a/b" makes "/a" then "/a/b". The search starts one past pos, so a
  // leading slash never yields an empty prefix. Because EEXIST is also returned for a plain file,
  // the final stat confirms a folder.
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// No keychain folder is made inside one the process is removing (core/ClosedFolders.h).
core::FolderResult makeDirectories(const std::string& path) {
  return core::makeFoldersUnlessClosed(path, [&] { return makeEachLevel(path); });
}

// Reads until end of file, or stops once more than limit bytes are held. A 40-byte key file
// returns all 40 bytes after one read, and the caller then rejects it by size; at most limit plus
// 128 bytes are ever read.
bool readAll(int fd, ns::Bytes* out, std::size_t limit) {
  out->clear();
  unsigned char buf[128];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->insert(out->end(), buf, buf + n);
    if (out->size() > limit) return true;
  }
}

// Retries on EINTR and continues after short writes; a zero-byte write counts as failure so the
// loop cannot spin.
bool writeAll(int fd, const unsigned char* p, std::size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Reads the device key, creating it (0600) on first use. Creation goes through a temporary file
// and link(), so two processes starting together agree on one key.
OSStatus loadDeviceKey(const std::string& directory, ns::Bytes* key) {
  const std::string path = directory + "/keychain.key";
  // O_NOFOLLOW refuses a symbolic link at the key path, and O_NONBLOCK keeps the open from waiting
  // on a FIFO until the regular-file check below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) {
    std::string temp = directory + "/.keychain.key.XXXXXX";
    // The temporary file sits in the same folder so link() can give it the final name.
    int tfd = ::mkstemp(temp.data());
    if (tfd < 0) return errSecNotAvailable;
    ns::Bytes fresh = ns::secureRandomBytes(kDeviceKeyLength);
    bool ok = ::fchmod(tfd, 0600) == 0 && writeAll(tfd, fresh.data(), fresh.size()) && ::fsync(tfd) == 0;
    OPENSSL_cleanse(fresh.data(), fresh.size());
    ::close(tfd);
    // EEXIST means another process linked its key first; that is not a failure, and the open below
    // reads the key that process wrote.
    if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    ::unlink(temp.c_str());
    if (!ok) return errSecNotAvailable;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  }
  if (fd < 0) return errSecNotAvailable;
  // Only a regular file is a key: a pipe put in its place would hand the keychain whatever key
  // its writer chooses (or hold every SecItem call until one comes).
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return errSecNotAvailable;
  }
  // Clears any group or other permission bits on an existing key file.
  if (st.st_mode & 077) ::fchmod(fd, 0600);
  bool ok = readAll(fd, key, kDeviceKeyLength);
  ::close(fd);
  if (!ok) return errSecNotAvailable;
  // Any length other than 32 bytes, shorter or longer, is errSecDecode, and the partial buffer is
  // wiped.
  if (key->size() != kDeviceKeyLength) {
    OPENSSL_cleanse(key->data(), key->size());
    key->clear();
    return errSecDecode;
  }
  return errSecSuccess;
}

// HMAC-SHA256 keyed with the device key over the label followed by byte 1, the shape of the first
// HKDF-Expand block. The result is 32 bytes, the AES-256 key length, and distinct labels give
// independent sealing and index keys.
ns::Bytes deriveKey(const ns::Bytes& master, std::string_view label) {
  ns::Bytes info(label.begin(), label.end());
  info.push_back(1);
  return cc::hmac(cc::kCCHmacAlgSHA256, master, info);
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The connection is reused only when it is open on the current directory. Otherwise, for example
// after setDirectory, it is closed and the whole open is repeated: folders, device key, file,
// schema and derived keys.
OSStatus ensureOpen(KeychainState& s) {
  std::string directory = s.directory ? *s.directory : defaultDirectory();
  if (s.db && s.openDirectory == directory) {
    sqlite3_busy_timeout(s.db, busyLimitMs());
    return errSecSuccess;
  }
  closeDatabase(s);
  if (!makeDirectories(directory).ok()) return errSecNotAvailable;

  ns::Bytes master;
  if (OSStatus st = loadDeviceKey(directory, &master); st != errSecSuccess) return st;

  // Create the file ourselves so it is 0600 from the start (SQLite gives its journal the same mode).
  const std::string path = directory + "/keychain.db";
  // O_NOFOLLOW refuses a symbolic link at the database path; fchmod also narrows a file that
  // already existed with wider bits.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errSecNotAvailable;
  ::fchmod(fd, 0600);
  ::close(fd);

  sqlite3* db = nullptr;
  // FULLMUTEX has SQLite serialise use of this connection; without SQLITE_OPEN_CREATE the open
  // needs the file made just above.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    if (db) sqlite3_close_v2(db);
    return errSecNotAvailable;
  }
  sqlite3_busy_timeout(db, busyLimitMs());
  // secure_delete makes SQLite overwrite deleted content. The UNIQUE pkey column is what turns a
  // second item with the same group, service, account and sync flag into errSecDuplicateItem,
  // across processes.
  bool ok = exec(db, "PRAGMA secure_delete = ON") &&
            exec(db,
                 "CREATE TABLE IF NOT EXISTS items ("
                 " id INTEGER PRIMARY KEY,"
                 " uid BLOB NOT NULL,"
                 " class TEXT NOT NULL,"
                 " agrp TEXT NOT NULL,"
                 " pdmn TEXT NOT NULL,"
                 " sync INTEGER NOT NULL,"
                 " pkey BLOB NOT NULL UNIQUE,"
                 " attrs BLOB NOT NULL,"
                 " data BLOB,"
                 " cdat REAL NOT NULL,"
                 " mdat REAL NOT NULL)") &&
            exec(db, "CREATE INDEX IF NOT EXISTS items_by_group ON items (class, agrp)");
  if (!ok) {
    sqlite3_close_v2(db);
    OPENSSL_cleanse(master.data(), master.size());
    return errSecNotAvailable;
  }
  // State is set only after every step succeeded, so a failure leaves the keychain closed and the
  // next call tries again from the start.
  s.db = db;
  s.openDirectory = directory;
  s.sealKey = deriveKey(master, "gamehost keychain: item encryption");
  s.indexKey = deriveKey(master, "gamehost keychain: item index");
  OPENSSL_cleanse(master.data(), master.size());
  return errSecSuccess;
}

// ---------------------------------------------------------------------------------------------
// Sealing: version | nonce | ciphertext | tag, AES-256-GCM, bound to the item id and column.

ns::Bytes additionalData(const ns::Bytes& uid, std::string_view column) {
  // With a 16-byte uid and the column "attrs" this is the 20-byte context, a zero byte, 16 uid
  // bytes and 5 column bytes: 42 bytes. A blob copied to another item, or from one column to the
  // other, fails its tag check.
  ns::Bytes aad(kSealContext.begin(), kSealContext.end());
  aad.push_back(0);
  aad.insert(aad.end(), uid.begin(), uid.end());
  aad.insert(aad.end(), column.begin(), column.end());
  return aad;
}

// The output is 1 + 12 + plaintext + 16 bytes, for example 34 bytes for a 5-byte secret. GCM emits
// as many bytes as it takes in, so the ciphertext goes straight into the space after the nonce and
// Final adds none. A fresh random nonce per call makes two seals of the same text differ.
std::optional<ns::Bytes> seal(const ns::Bytes& key, const ns::Bytes& plain, const ns::Bytes& uid, std::string_view column) {
  detail::Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  ns::Bytes nonce = ns::secureRandomBytes(kNonceLength);
  ns::Bytes aad = additionalData(uid, column);
  ns::Bytes out;
  out.reserve(1 + kNonceLength + plain.size() + kTagLength);
  out.push_back(kSealVersion);
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.resize(1 + kNonceLength + plain.size());
  int n = 0;
  if (EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr) != 1) return std::nullopt;
  // The additional data goes in with a null output buffer, so it is authenticated but not
  // encrypted.
  if (EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size())) != 1) return std::nullopt;
  // An empty plaintext skips the update; the tag still covers the additional data.
  if (!plain.empty() && EVP_EncryptUpdate(ctx.get(), out.data() + 1 + kNonceLength, &n, plain.data(),
                                          static_cast<int>(plain.size())) != 1)
    return std::nullopt;
  unsigned char tail[16];
  if (EVP_EncryptFinal_ex(ctx.get(), tail, &n) != 1) return std::nullopt;
  unsigned char tag[kTagLength];
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, tag) != 1) return std::nullopt;
  out.insert(out.end(), tag, tag + kTagLength);
  return out;
}

std::optional<ns::Bytes> unseal(const ns::Bytes& key, const ns::Bytes& sealed, const ns::Bytes& uid,
                                std::string_view column) {
  // Anything shorter than version, nonce and tag (29 bytes), or carrying another version byte, is
  // refused before the cipher is set up.
  if (sealed.size() < 1 + kNonceLength + kTagLength || sealed[0] != kSealVersion) return std::nullopt;
  detail::Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  const unsigned char* nonce = sealed.data() + 1;
  const unsigned char* body = nonce + kNonceLength;
  const std::size_t bodyLength = sealed.size() - 1 - kNonceLength - kTagLength;
  ns::Bytes tag(body + bodyLength, body + bodyLength + kTagLength);
  ns::Bytes aad = additionalData(uid, column);
  ns::Bytes plain(bodyLength);
  int n = 0;
  if (EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nonce, nullptr) != 1) return std::nullopt;
  if (EVP_DecryptUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size())) != 1) return std::nullopt;
  if (bodyLength && EVP_DecryptUpdate(ctx.get(), plain.data(), &n, body, static_cast<int>(bodyLength)) != 1)
    return std::nullopt;
  // The expected tag must be set before Final, which checks it. On a mismatch the decrypted bytes
  // are wiped and nullopt is returned, so no unauthenticated plaintext leaves.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) != 1) return std::nullopt;
  unsigned char tail[16];
  if (EVP_DecryptFinal_ex(ctx.get(), tail, &n) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

// ---------------------------------------------------------------------------------------------
// Attribute records: a small binary form of (key, value) pairs keeping each value's kind.

enum : std::uint8_t { kKindString = 1, kKindData = 2, kKindNumber = 3 };

// Big-endian, most significant byte first: 5 becomes 00 00 00 05.
void putU32(ns::Bytes& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (i * 8)));
}

void putU64(ns::Bytes& out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (i * 8)));
}

// Layout: the pair count, then for each pair the key length and key bytes, a kind byte and the
// value. Strings and data are a length and their bytes; numbers are a number-kind byte and 8 value
// bytes. parse lets only strings, data and numbers into a record.
ns::Bytes encodeRecord(const Record& record) {
  ns::Bytes out;
  putU32(out, static_cast<std::uint32_t>(record.size()));
  for (const auto& [key, value] : record) {
    putU32(out, static_cast<std::uint32_t>(key.size()));
    out.insert(out.end(), key.begin(), key.end());
    if (const std::string* s = value.string()) {
      out.push_back(kKindString);
      putU32(out, static_cast<std::uint32_t>(s->size()));
      out.insert(out.end(), s->begin(), s->end());
    } else if (const ns::Bytes* b = value.bytes()) {
      out.push_back(kKindData);
      putU32(out, static_cast<std::uint32_t>(b->size()));
      out.insert(out.end(), b->begin(), b->end());
    } else if (const ns::Number* n = value.number()) {
      out.push_back(kKindNumber);
      out.push_back(static_cast<std::uint8_t>(n->kind()));
      // Floating-point numbers store the bit pattern of their double, and integers their 64-bit
      // value; the number-kind byte tells decoding which.
      std::uint64_t bits = 0;
      if (n->isFloatingPoint()) {
        double d = n->doubleValue();
        std::memcpy(&bits, &d, sizeof bits);
      } else if (n->kind() == ns::Number::Kind::UInt) {
        bits = n->unsignedLongLongValue();
      } else {
        bits = static_cast<std::uint64_t>(n->longLongValue());
      }
      putU64(out, bits);
    }
  }
  return out;
}

// Reads big-endian fields from in. A read past the end sets ok to false and returns zero or empty,
// so callers check ok after a group of reads rather than after each one.
struct Reader {
  const ns::Bytes& in;
  std::size_t pos = 0;
  bool ok = true;
  std::uint64_t get(int bytes) {
    if (pos + static_cast<std::size_t>(bytes) > in.size()) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | in[pos++];
    return v;
  }
  std::string text(std::size_t n) {
    if (pos + n > in.size()) {
      ok = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(in.data() + pos), n);
    pos += n;
    return s;
  }
};

// Accepts only a buffer consumed exactly: an unknown kind byte, a short field or trailing bytes
// all give nullopt. Numbers are rebuilt by their stored kind. Float is narrowed back from the
// stored double, and any kind not listed comes back as a signed integer.
std::optional<Record> decodeRecord(const ns::Bytes& in) {
  Reader r{in};
  Record record;
  std::uint64_t count = r.get(4);
  // The count comes from the data, but a failed read clears r.ok and ends the loop, so a huge
  // count on a short buffer stops at once.
  for (std::uint64_t i = 0; r.ok && i < count; ++i) {
    std::string key = r.text(static_cast<std::size_t>(r.get(4)));
    auto kind = static_cast<std::uint8_t>(r.get(1));
    ns::Value value;
    if (kind == kKindString) {
      value = ns::Value(r.text(static_cast<std::size_t>(r.get(4))));
    } else if (kind == kKindData) {
      std::string raw = r.text(static_cast<std::size_t>(r.get(4)));
      value = ns::Value::data(raw.data(), raw.size());
    } else if (kind == kKindNumber) {
      auto numberKind = static_cast<ns::Number::Kind>(r.get(1));
      std::uint64_t bits = r.get(8);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      switch (numberKind) {
        case ns::Number::Kind::Bool: value = ns::Value(bits != 0); break;
        case ns::Number::Kind::UInt: value = ns::Value(ns::Number::fromUInt(bits)); break;
        case ns::Number::Kind::Float: value = ns::Value(ns::Number::fromFloat(static_cast<float>(d))); break;
        case ns::Number::Kind::Double: value = ns::Value(ns::Number::fromDouble(d)); break;
        default: value = ns::Value(ns::Number::fromInt(static_cast<std::int64_t>(bits))); break;
      }
    } else {
      return std::nullopt;
    }
    if (!r.ok) return std::nullopt;
    record.emplace_back(std::move(key), std::move(value));
  }
  if (!r.ok || r.pos != in.size()) return std::nullopt;
  return record;
}

// ---------------------------------------------------------------------------------------------
// Dictionaries in, checked.

enum class AttrKind { Text, Number };

// The attributes a caller may set and match: text ones accept strings or data, number ones only
// numbers.
std::optional<AttrKind> itemAttributeKind(std::string_view key) {
  static const std::string_view text[] = {kSecAttrService, kSecAttrAccount, kSecAttrGeneric, kSecAttrLabel,
                                          kSecAttrDescription, kSecAttrComment};
  static const std::string_view number[] = {kSecAttrCreator, kSecAttrType, kSecAttrIsInvisible, kSecAttrIsNegative};
  for (auto k : text)
    if (key == k) return AttrKind::Text;
  for (auto k : number)
    if (key == k) return AttrKind::Number;
  return std::nullopt;
}

bool isAccessibility(std::string_view v) {
  static const std::string_view all[] = {kSecAttrAccessibleWhenUnlocked, kSecAttrAccessibleAfterFirstUnlock,
                                         kSecAttrAccessibleAlways, kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly,
                                         kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
                                         kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly,
                                         kSecAttrAccessibleAlwaysThisDeviceOnly};
  return std::find(std::begin(all), std::end(all), v) != std::end(all);
}

// Items with these values are refused with errSecInteractionNotAllowed while the keychain is
// marked locked.
bool needsUnlock(std::string_view accessible) {
  return accessible == kSecAttrAccessibleWhenUnlocked || accessible == kSecAttrAccessibleWhenUnlockedThisDeviceOnly ||
         accessible == kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly;
}

// Add and Query require kSecClass. Changes, the update dictionary, may not contain it, nor any
// return or match-limit key.
enum class Use { Add, Query, Changes };

// Optional fields are the ones the dictionary named. An unset sync counts as false both when
// adding and when matching. syncAny comes only from a query's kSecAttrSynchronizableAny, and limit
// defaults to one match.
struct Parsed {
  Record attributes;
  std::optional<std::string> group;
  std::optional<std::string> accessible;
  std::optional<bool> sync;
  bool syncAny = false;
  std::optional<double> created, modified;
  std::optional<ns::Bytes> data;
  bool returnData = false;
  bool returnAttributes = false;
  std::size_t limit = 1;
};

// Any number counts, booleans included; strings do not.
std::optional<bool> boolOf(const ns::Value& v) {
  if (const ns::Number* n = v.number()) return n->boolValue();
  return std::nullopt;
}

// Checks each key against what the use allows and fills out; the first unknown key or wrongly
// typed value ends with errSecParam. The other known item classes give errSecUnimplemented, since
// only generic passwords are stored.
OSStatus parse(const ns::Dictionary& dict, Use use, Parsed* out) {
  bool sawClass = false;
  for (const auto& [keyValue, value] : dict) {
    const std::string* keyText = keyValue.string();
    if (!keyText) return errSecParam;
    const std::string& key = *keyText;
    if (key == kSecClass) {
      if (use == Use::Changes) return errSecParam;
      const std::string* c = value.string();
      if (!c) return errSecParam;
      if (*c != kSecClassGenericPassword) {
        if (*c == kSecClassInternetPassword || *c == kSecClassCertificate || *c == kSecClassKey ||
            *c == kSecClassIdentity)
          return errSecUnimplemented;
        return errSecParam;
      }
      sawClass = true;
    } else if (auto kind = itemAttributeKind(key)) {
      bool ok = *kind == AttrKind::Text ? (value.isString() || value.isData()) : value.isNumber();
      if (!ok) return errSecParam;
      out->attributes.emplace_back(key, value);
    } else if (key == kSecAttrAccessGroup) {
      if (!value.isString()) return errSecParam;
      out->group = *value.string();
    } else if (key == kSecAttrAccessible) {
      if (!value.isString() || !isAccessibility(*value.string())) return errSecParam;
      out->accessible = *value.string();
    } else if (key == kSecAttrSynchronizable) {
      if (use == Use::Query && value.isString() && *value.string() == kSecAttrSynchronizableAny) {
        out->syncAny = true;
      } else if (auto b = boolOf(value)) {
        out->sync = *b;
      } else {
        return errSecParam;
      }
    } else if (key == kSecAttrCreationDate || key == kSecAttrModificationDate) {
      // Kept by the keychain itself: matched in searches, ignored when given to add or update.
      auto d = value.dateValue();
      if (!d) return errSecParam;
      if (use == Use::Query) (key == kSecAttrCreationDate ? out->created : out->modified) = *d;
    } else if (key == kSecValueData) {
      // A query may carry the secret, but it is skipped and never compared.
      if (use == Use::Query) continue;
      const ns::Bytes* b = value.bytes();
      if (!b) return errSecParam;
      out->data = *b;
    } else if (key == kSecReturnData || key == kSecReturnAttributes) {
      if (use == Use::Changes) return errSecParam;
      auto b = boolOf(value);
      if (!b) return errSecParam;
      (key == kSecReturnData ? out->returnData : out->returnAttributes) = *b;
    } else if (key == kSecMatchLimit) {
      if (use == Use::Changes) return errSecParam;
      if (value.isString() && *value.string() == kSecMatchLimitOne) {
        out->limit = 1;
      } else if (value.isString() && *value.string() == kSecMatchLimitAll) {
        // All becomes SIZE_MAX, so the later truncation never cuts anything. A numeric limit must
        // be a positive integer: 3 keeps the first three matches, while 0 or 2.5 is errSecParam.
        out->limit = static_cast<std::size_t>(-1);
      } else if (const ns::Number* n = value.number(); n && !n->isFloatingPoint() && n->longLongValue() > 0) {
        out->limit = static_cast<std::size_t>(n->longLongValue());
      } else {
        return errSecParam;
      }
    } else {
      return errSecParam;
    }
  }
  if (use != Use::Changes && !sawClass) return errSecParam;
  return errSecSuccess;
}

// ---------------------------------------------------------------------------------------------
// Rows.

struct Row {
  // One decoded table row; uid binds both sealed columns to this row.
  std::int64_t id = 0;
  ns::Bytes uid;
  std::string group;
  std::string accessible;
  bool sync = false;
  Record attributes;
  // Stays sealed until describe() needs it; absent when the data column is NULL, which is the case
  // for an item added without kSecValueData.
  std::optional<ns::Bytes> sealedData;
  // Wall-clock seconds, compared exactly when a query names a date.
  double created = 0;
  double modified = 0;
};

class Statement {
 public:
  // Owns one prepared statement and finalizes it when destroyed; ok() is false when preparation
  // failed.
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return ok_; }
  sqlite3_stmt* get() const { return stmt_; }
  void bind(int i, const std::string& text) { sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT); }
  void bind(int i, const ns::Bytes& blob) {
    // An empty blob is bound with a non-null pointer because SQLite binds NULL for a null pointer,
    // which the NOT NULL blob columns would refuse.
    sqlite3_bind_blob(stmt_, i, blob.empty() ? "" : static_cast<const void*>(blob.data()), static_cast<int>(blob.size()),
                      SQLITE_TRANSIENT);
  }
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  void bindNull(int i) { sqlite3_bind_null(stmt_, i); }
  int step() { return sqlite3_step(stmt_); }
  ns::Bytes blob(int col) const {
    auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, col));
    return p ? ns::Bytes(p, p + sqlite3_column_bytes(stmt_, col)) : ns::Bytes();
  }
  std::string text(int col) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

// The rows of the given groups whose attribute record opens, in insertion order. Rows that no
// longer open (another device key, damage) cannot be matched and are passed over.
OSStatus loadRows(KeychainState& s, const std::vector<std::string>& groups, std::vector<Row>* rows) {
  Statement st(s.db,
               "SELECT id, uid, agrp, pdmn, sync, attrs, data, cdat, mdat FROM items"
               " WHERE class = ?1 AND agrp = ?2 ORDER BY id");
  if (!st.ok()) return errSecNotAvailable;
  for (const auto& group : groups) {
    // One statement serves every group: resetting lets it run again, and the new bindings replace
    // the old ones.
    sqlite3_reset(st.get());
    st.bind(1, std::string(kSecClassGenericPassword));
    st.bind(2, group);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
      Row row;
      row.id = sqlite3_column_int64(st.get(), 0);
      row.uid = st.blob(1);
      row.group = st.text(2);
      row.accessible = st.text(3);
      row.sync = sqlite3_column_int64(st.get(), 4) != 0;
      auto plain = unseal(s.sealKey, st.blob(5), row.uid, "attrs");
      if (!plain) continue;
      auto record = decodeRecord(*plain);
      OPENSSL_cleanse(plain->data(), plain->size());
      if (!record) continue;
      row.attributes = std::move(*record);
      if (sqlite3_column_type(st.get(), 6) != SQLITE_NULL) row.sealedData = st.blob(6);
      row.created = sqlite3_column_double(st.get(), 7);
      row.modified = sqlite3_column_double(st.get(), 8);
      rows->push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return errSecNotAvailable;
  }
  // Each group's rows arrive in id order, but groups follow one another, so the merged list is
  // sorted by id to restore insertion order across groups.
  std::sort(rows->begin(), rows->end(), [](const Row& a, const Row& b) { return a.id < b.id; });
  return errSecSuccess;
}

// Values that are neither text nor data give an empty view.
std::string_view rawBytes(const ns::Value& v) {
  if (const std::string* s = v.string()) return *s;
  if (const ns::Bytes* b = v.bytes()) return std::string_view(reinterpret_cast<const char*>(b->data()), b->size());
  return {};
}

// Strings and data compare by their bytes, so a query for account "bob" given as data matches an
// item stored with the string "bob"; numbers use the value's own equality.
bool sameAttribute(const ns::Value& a, const ns::Value& b) {
  if ((a.isString() || a.isData()) && (b.isString() || b.isData())) return rawBytes(a) == rawBytes(b);
  return a.isEqual(b);
}

// Returns the first entry with that key; records hold each key once, since they come from
// dictionaries and updates replace entries in place.
const ns::Value* findAttribute(const Record& record, std::string_view key) {
  for (const auto& [k, v] : record)
    if (k == key) return &v;
  return nullptr;
}

// A field the query leaves out matches anything, except the sync flag: without a value it matches
// only non-synchronized items unless syncAny is set. A missing service or account on the item
// compares as empty, as in primaryKey, so a query for account "" finds items added without one.
bool matches(const Parsed& q, const Row& row) {
  if (q.accessible && *q.accessible != row.accessible) return false;
  if (!q.syncAny && row.sync != q.sync.value_or(false)) return false;
  if (q.created && *q.created != row.created) return false;
  if (q.modified && *q.modified != row.modified) return false;
  static const ns::Value& empty = *new ns::Value(std::string());  // any thread, never destroyed
  for (const auto& [key, wanted] : q.attributes) {
    const ns::Value* have = findAttribute(row.attributes, key);
    if (!have && (key == kSecAttrService || key == kSecAttrAccount)) have = &empty;
    if (!have || !sameAttribute(*have, wanted)) return false;
  }
  return true;
}

// A keyed hash of what makes an item unique, so SQLite can refuse duplicates without the
// service and account in clear.
ns::Bytes primaryKey(const KeychainState& s, const std::string& group, bool sync, const Record& record) {
  // Each part is length-prefixed, so service "ab" with account "c" hashes differently from "a"
  // with "bc". A missing service or account hashes as empty, so an item without an account
  // collides with one whose account is ""; other attributes play no part.
  ns::Bytes material;
  auto append = [&](std::string_view part) {
    putU32(material, static_cast<std::uint32_t>(part.size()));
    material.insert(material.end(), part.begin(), part.end());
  };
  append(kSecClassGenericPassword);
  append(group);
  append(sync ? "1" : "0");
  const ns::Value* service = findAttribute(record, kSecAttrService);
  const ns::Value* account = findAttribute(record, kSecAttrAccount);
  append(service ? rawBytes(*service) : std::string_view());
  append(account ? rawBytes(*account) : std::string_view());
  return cc::hmac(cc::kCCHmacAlgSHA256, s.indexKey, material);
}

bool isUniqueViolation(sqlite3* db) {
  return sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_UNIQUE;
}

// What a search hands back for one row.
OSStatus describe(const KeychainState& s, const Row& row, const Parsed& q, ns::Value* out) {
  // With only returnData the result is the bare secret, empty when none was stored. With
  // returnAttributes it is a frozen dictionary of the item's attributes, its group, accessibility,
  // sync flag as 0 or 1 and both dates, plus the data when asked. Both callers call it only when a
  // return flag is set, so data is filled whenever attributes are not wanted.
  std::optional<ns::Bytes> data;
  if (q.returnData) {
    if (row.sealedData) {
      data = unseal(s.sealKey, *row.sealedData, row.uid, "data");
      // A data blob that no longer opens makes the whole call errSecDecode.
      if (!data) return errSecDecode;
    } else {
      data = ns::Bytes();
    }
  }
  if (!q.returnAttributes) {
    *out = ns::Value::data(std::move(*data));
    return errSecSuccess;
  }
  Record fields = row.attributes;
  if (!findAttribute(fields, kSecAttrService)) fields.emplace_back(kSecAttrService, ns::Value(std::string()));
  if (!findAttribute(fields, kSecAttrAccount)) fields.emplace_back(kSecAttrAccount, ns::Value(std::string()));
  fields.emplace_back(kSecAttrAccessGroup, ns::Value(row.group));
  fields.emplace_back(kSecAttrAccessible, ns::Value(row.accessible));
  fields.emplace_back(kSecAttrSynchronizable, ns::Value(ns::Number::fromInt(row.sync ? 1 : 0)));
  fields.emplace_back(kSecAttrCreationDate, ns::Value::date(row.created));
  fields.emplace_back(kSecAttrModificationDate, ns::Value::date(row.modified));
  if (data) fields.emplace_back(kSecValueData, ns::Value::data(std::move(*data)));
  // Sorted by key, so the dictionary is always built in the same order.
  std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ns::Dictionary dict;
  for (auto& [k, v] : fields) dict.setObject(v, ns::Value(k));
  ns::freeze(dict);
  *out = ns::Value(dict);
  return errSecSuccess;
}

// A named group must be one of the process's groups; without one, every allowed group is searched.
OSStatus searchGroups(const KeychainState& s, const Parsed& q, std::vector<std::string>* groups) {
  if (q.group) {
    if (std::find(s.groups.begin(), s.groups.end(), *q.group) == s.groups.end()) return errSecMissingEntitlement;
    *groups = {*q.group};
  } else {
    if (s.groups.empty()) return errSecMissingEntitlement;
    *groups = s.groups;
  }
  return errSecSuccess;
}

// Not finding comes first: with no match the answer is errSecItemNotFound even while locked.
// Otherwise, while locked, a single matched item that needs unlocking fails the whole call before
// anything is read out or changed.
OSStatus findMatches(KeychainState& s, const Parsed& q, std::vector<Row>* matched) {
  std::vector<std::string> groups;
  if (OSStatus st = searchGroups(s, q, &groups); st != errSecSuccess) return st;
  std::vector<Row> rows;
  if (OSStatus st = loadRows(s, groups, &rows); st != errSecSuccess) return st;
  for (auto& row : rows)
    if (matches(q, row)) matched->push_back(std::move(row));
  if (matched->empty()) return errSecItemNotFound;
  if (s.locked)
    for (const auto& row : *matched)
      if (needsUnlock(row.accessible)) return errSecInteractionNotAllowed;
  return errSecSuccess;
}

// A write transaction that rolls back unless committed.
class Transaction {
 public:
  // BEGIN IMMEDIATE takes SQLite's write lock at the start, waiting up to the busy timeout, so no
  // other connection can write between the search and the changes. Any return before commit()
  // rolls back in the destructor.
  explicit Transaction(sqlite3* db) : db_(db) { began_ = exec(db_, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (began_ && !done_) exec(db_, "ROLLBACK");
  }
  bool began() const { return began_; }
  // A failed COMMIT leaves done_ false, so the destructor still issues ROLLBACK.
  bool commit() {
    done_ = exec(db_, "COMMIT");
    return done_;
  }

 private:
  sqlite3* db_;
  bool began_ = false;
  bool done_ = false;
};

}  // namespace

// -------------------------------------------------------------------------------------------------
// Configuration.

void Keychain::setDirectory(const std::string& path) {
  KeychainState& s = state();
  std::lock_guard lock(s.mutex);
  // The same path keeps the open connection. Any other path closes it, and the next item call
  // reopens under the new folder.
  if (s.directory && *s.directory == path) return;
  closeDatabase(s);
  s.directory = path;
}

std::string Keychain::directory() {
  KeychainState& s = state();
  std::lock_guard lock(s.mutex);
  return s.directory ? *s.directory : defaultDirectory();
}

// An empty list makes every item call that needs a group answer errSecMissingEntitlement. Stored
// items are not moved: the groups only decide which rows calls see and where new items go.
void Keychain::setAccessGroups(std::vector<std::string> groups) {
  KeychainState& s = state();
  std::lock_guard lock(s.mutex);
  s.groups = std::move(groups);
}

std::vector<std::string> Keychain::accessGroups() {
  KeychainState& s = state();
  std::lock_guard lock(s.mutex);
  return s.groups;
}

// Only a flag that item calls check against each item's accessibility; nothing is closed or wiped.
void Keychain::setLocked(bool locked) {
  KeychainState& s = state();
  std::lock_guard lock(s.mutex);
  s.locked = locked;
}

bool Keychain::isLocked() {
  KeychainState& s = state();
  std::lock_guard lock(s.mutex);
  return s.locked;
}

// Wipes the derived keys and closes the connection; the next item call reopens both.
void Keychain::close() {
  KeychainState& s = state();
  std::lock_guard lock(s.mutex);
  closeDatabase(s);
}

// -------------------------------------------------------------------------------------------------
// The item calls.

namespace {

// The state lock for an item call: on the main thread it waits no longer than the database
// would, since a worker holding it may itself be waiting out another process's lock.
class ItemCallLock {
 public:
  explicit ItemCallLock(KeychainState& s) : lock_(s.mutex, std::defer_lock) {
    // Off the main thread the call blocks until the lock is free; on the main thread, failing to
    // get it within the limit makes the call return errSecNotAvailable.
    if (ns::RunLoop::isMainThread())
      lock_.try_lock_for(std::chrono::milliseconds(kMainThreadBusyLimitMs));
    else
      lock_.lock();
  }
  bool held() const { return lock_.owns_lock(); }

 private:
  std::unique_lock<std::timed_mutex> lock_;
};

}  // namespace

// Order: parse, take the lock, pick the group (the named one or the first allowed), default the
// accessibility to WhenUnlocked, refuse while locked, then open. A new item gets a random 16-byte
// uid to which both sealed columns are bound, and equal creation and modification times.
OSStatus SecItemAdd(const ns::Dictionary& attributes, ns::Value* result) {
  if (result) *result = ns::Value();
  Parsed q;
  if (OSStatus st = parse(attributes, Use::Add, &q); st != errSecSuccess) return st;
  // Any is only a search value; a stored item is either synchronized or not.
  if (q.syncAny) return errSecParam;

  KeychainState& s = state();
  ItemCallLock lock(s);
  if (!lock.held()) return errSecNotAvailable;
  if (s.groups.empty()) return errSecMissingEntitlement;
  const std::string group = q.group ? *q.group : s.groups.front();
  if (std::find(s.groups.begin(), s.groups.end(), group) == s.groups.end()) return errSecMissingEntitlement;
  const std::string accessible = q.accessible ? *q.accessible : std::string(kSecAttrAccessibleWhenUnlocked);
  if (s.locked && needsUnlock(accessible)) return errSecInteractionNotAllowed;
  if (OSStatus st = ensureOpen(s); st != errSecSuccess) return st;

  Row row;
  row.uid = ns::secureRandomBytes(16);
  row.group = group;
  row.accessible = accessible;
  row.sync = q.sync.value_or(false);
  row.attributes = q.attributes;
  row.created = row.modified = core::Clock::current().wallTime();
  auto sealedAttributes = seal(s.sealKey, encodeRecord(row.attributes), row.uid, "attrs");
  // Seal failures are reported as errSecAllocate, and nothing has been written yet.
  if (!sealedAttributes) return errSecAllocate;
  if (q.data) {
    row.sealedData = seal(s.sealKey, *q.data, row.uid, "data");
    if (!row.sealedData) return errSecAllocate;
  }

  Statement st(s.db,
               "INSERT INTO items (uid, class, agrp, pdmn, sync, pkey, attrs, data, cdat, mdat)"
               " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  if (!st.ok()) return errSecNotAvailable;
  st.bind(1, row.uid);
  st.bind(2, std::string(kSecClassGenericPassword));
  st.bind(3, row.group);
  st.bind(4, row.accessible);
  st.bind(5, static_cast<std::int64_t>(row.sync));
  st.bind(6, primaryKey(s, row.group, row.sync, row.attributes));
  st.bind(7, *sealedAttributes);
  if (row.sealedData) st.bind(8, *row.sealedData); else st.bindNull(8);
  st.bind(9, row.created);
  st.bind(10, row.modified);
  // The UNIQUE pkey rejects a second item with the same group, sync flag, service and account as
  // errSecDuplicateItem, and nothing is stored.
  if (st.step() != SQLITE_DONE) return isUniqueViolation(s.db) ? errSecDuplicateItem : errSecNotAvailable;
  row.id = sqlite3_last_insert_rowid(s.db);

  // The new row is described like a search result; its data is unsealed again from the blob just
  // made.
  if (result && (q.returnData || q.returnAttributes)) {
    ns::Value one;
    if (OSStatus st2 = describe(s, row, q, &one); st2 != errSecSuccess) return st2;
    *result = one;
  }
  return errSecSuccess;
}

OSStatus SecItemCopyMatching(const ns::Dictionary& query, ns::Value* result) {
  if (result) *result = ns::Value();
  Parsed q;
  if (OSStatus st = parse(query, Use::Query, &q); st != errSecSuccess) return st;

  KeychainState& s = state();
  ItemCallLock lock(s);
  if (!lock.held()) return errSecNotAvailable;
  if (OSStatus st = ensureOpen(s); st != errSecSuccess) return st;
  std::vector<Row> matched;
  if (OSStatus st = findMatches(s, q, &matched); st != errSecSuccess) return st;
  // Matches are in id order, so a limit keeps the oldest items: three matches under the default
  // limit of one return the first one added.
  if (matched.size() > q.limit) matched.resize(q.limit);
  // Without a result pointer or a return flag, the call only reports whether anything matches.
  if (!result || (!q.returnData && !q.returnAttributes)) return errSecSuccess;

  // A limit of one gives a single value; any other limit gives an array, even when only one item
  // matched.
  if (q.limit == 1) return describe(s, matched.front(), q, result);
  ns::Array all;
  for (const auto& row : matched) {
    ns::Value one;
    if (OSStatus st = describe(s, row, q, &one); st != errSecSuccess) return st;
    all.addObject(one);
  }
  ns::freeze(all);
  *result = ns::Value(all);
  return errSecSuccess;
}

// Both dictionaries are parsed first, the changes without class, return or limit keys. The
// entitlement for a target group and the lock state for a new accessibility are checked before the
// database is opened.
OSStatus SecItemUpdate(const ns::Dictionary& query, const ns::Dictionary& attributesToUpdate) {
  Parsed q, changes;
  if (OSStatus st = parse(query, Use::Query, &q); st != errSecSuccess) return st;
  if (OSStatus st = parse(attributesToUpdate, Use::Changes, &changes); st != errSecSuccess) return st;

  KeychainState& s = state();
  ItemCallLock lock(s);
  if (!lock.held()) return errSecNotAvailable;
  if (changes.group && std::find(s.groups.begin(), s.groups.end(), *changes.group) == s.groups.end())
    return errSecMissingEntitlement;
  if (s.locked && changes.accessible && needsUnlock(*changes.accessible)) return errSecInteractionNotAllowed;
  if (OSStatus st = ensureOpen(s); st != errSecSuccess) return st;

  // The search runs inside the write transaction, so the rows changed are exactly the rows found.
  // An error on any row returns early, and the destructor rolls back every row already written.
  Transaction tx(s.db);
  if (!tx.began()) return errSecNotAvailable;
  std::vector<Row> matched;
  if (OSStatus st = findMatches(s, q, &matched); st != errSecSuccess) return st;

  const double now = core::Clock::current().wallTime();
  Statement st(s.db,
               "UPDATE items SET agrp = ?1, pdmn = ?2, sync = ?3, pkey = ?4, attrs = ?5, data = ?6, mdat = ?7"
               " WHERE id = ?8");
  if (!st.ok()) return errSecNotAvailable;
  for (Row& row : matched) {
    // Named attributes are replaced or appended; none are removed, and attributes the changes
    // leave out keep their values.
    for (const auto& change : changes.attributes) {
      const auto& [key, value] = change;
      auto it = std::find_if(row.attributes.begin(), row.attributes.end(), [&](const auto& e) { return e.first == change.first; });
      if (it != row.attributes.end()) it->second = value; else row.attributes.emplace_back(key, value);
    }
    if (changes.group) row.group = *changes.group;
    if (changes.accessible) row.accessible = *changes.accessible;
    if (changes.sync) row.sync = *changes.sync;
    // The attribute record is resealed every time. The data blob is resealed only when new data is
    // given; otherwise the old blob is written back unchanged.
    auto sealedAttributes = seal(s.sealKey, encodeRecord(row.attributes), row.uid, "attrs");
    if (!sealedAttributes) return errSecAllocate;
    if (changes.data) {
      row.sealedData = seal(s.sealKey, *changes.data, row.uid, "data");
      if (!row.sealedData) return errSecAllocate;
    }
    sqlite3_reset(st.get());
    st.bind(1, row.group);
    st.bind(2, row.accessible);
    st.bind(3, static_cast<std::int64_t>(row.sync));
    // The unique key is recomputed, so moving service, account, group or sync onto another item's
    // values is errSecDuplicateItem and the transaction rolls back. The creation time stays, and
    // every updated row gets the same modification time.
    st.bind(4, primaryKey(s, row.group, row.sync, row.attributes));
    st.bind(5, *sealedAttributes);
    if (row.sealedData) st.bind(6, *row.sealedData); else st.bindNull(6);
    st.bind(7, now);
    st.bind(8, row.id);
    if (st.step() != SQLITE_DONE) return isUniqueViolation(s.db) ? errSecDuplicateItem : errSecNotAvailable;
  }
  return tx.commit() ? errSecSuccess : errSecNotAvailable;
}

OSStatus SecItemDelete(const ns::Dictionary& query) {
  Parsed q;
  if (OSStatus st = parse(query, Use::Query, &q); st != errSecSuccess) return st;

  KeychainState& s = state();
  ItemCallLock lock(s);
  if (!lock.held()) return errSecNotAvailable;
  if (OSStatus st = ensureOpen(s); st != errSecSuccess) return st;
  Transaction tx(s.db);
  if (!tx.began()) return errSecNotAvailable;
  std::vector<Row> matched;
  // All matches are deleted in one transaction; a failing step rolls back, and every item stays.
  if (OSStatus st = findMatches(s, q, &matched); st != errSecSuccess) return st;
  Statement st(s.db, "DELETE FROM items WHERE id = ?1");
  if (!st.ok()) return errSecNotAvailable;
  for (const Row& row : matched) {
    sqlite3_reset(st.get());
    st.bind(1, row.id);
    if (st.step() != SQLITE_DONE) return errSecNotAvailable;
  }
  return tx.commit() ? errSecSuccess : errSecNotAvailable;
}

}  // namespace sec
