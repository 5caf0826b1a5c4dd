// Pasteboards as files of the device directory. Each file is a binary property list:
//   {"name", "persistent", "changeCount", "owner": {"pid", "started"}, "items": [{type: value}]}.
// Writers serialise on an advisory lock file in the same folder and replace the file atomically,
// so readers (which take no lock) always see a whole file and no change is lost between
// processes. The owner of a pasteboard that is not persistent is a process identified by its
// pid and start time; once that process is gone the pasteboard counts as absent.
#include "platform/pasteboard/Pasteboard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/core/ClosedFolders.h"
#include "platform/core/Format.h"
#include "platform/core/Utf16.h"
#include "platform/core/Uuid.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/security/Digest.h"
#include "platform/security/Hex.h"

namespace ui {

namespace {

constexpr const char* kFolder = "Pasteboards";
constexpr const char* kExtension = ".pasteboard";
// Escaped names longer than this are stored under a digest of the name (file names are limited).
constexpr std::size_t kMaxEscapedName = 160;
// A larger file is not read (it cannot be one that this code wrote for a sane pasteboard).
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;
constexpr ns::NSPropertyListFormat kFileFormat = ns::NSPropertyListBinaryFormat_v1_0;

// A file name for any pasteboard name: letters, digits, "-", "_" and "." stay (a leading "." is
// escaped, so there are no hidden names and no "." or ".."), every other byte becomes "%XX".
std::string fileNameFor(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                (c == '.' && i > 0);
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  // "#" never appears in an escaped name, so digest names cannot meet escaped ones.
  if (out.size() > kMaxEscapedName) out = "#" + cc::hexString(cc::sha256(name));
  return out + kExtension;
}

std::string folder() { return ns::Sandbox::deviceDirectory() + "/" + kFolder; }

bool ensureFolder() {
  std::string dir = folder();
  if (!core::makeFolderUnlessClosed(dir, 0700).ok()) return false;
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);
  return true;
}

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), or -1.
long long processStart(long long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return -1;
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // After the command come state (field 3) ... starttime (field 22): the 20th token.
  for (int i = 0; i < 20; ++i)
    if (!(fields >> field)) return -1;
  try {
    return std::stoll(field);
  } catch (...) {
    return -1;
  }
}

struct Owner {
  long long pid = 0;
  long long started = -1;
};

Owner currentProcess() {
  Owner o;
  o.pid = ::getpid();
  o.started = processStart(o.pid);
  return o;
}

bool isAlive(const Owner& owner) {
  if (owner.pid <= 0) return false;
  long long started = processStart(owner.pid);
  return started >= 0 && started == owner.started;
}

// Holds the folder's lock file exclusively for a scope.
class FolderLock {
 public:
  FolderLock() {
    if (!ensureFolder()) return;
    std::string path = folder() + "/.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::optional<ns::Bytes> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
    ::close(fd);
    return std::nullopt;
  }
  ns::Bytes out(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

// Items must be dictionaries of text keys to property-list values.
bool validItems(const ns::Array& items) {
  for (const auto& item : items.values()) {
    auto d = item.dictionary();
    if (!d) return false;
    for (const auto& [k, v] : d->entries())
      if (!k.isString()) return false;
  }
  // They sit in the file's dictionary.
  return ns::PropertyListSerialization::propertyListIsValidForFormat(items, kFileFormat, nullptr, 1);
}

bool isTextType(const std::string& type) {
  return type == kUTTypeUTF8PlainText || type == kUTTypePlainText || type == kUTTypeText;
}

std::optional<std::string> textOf(const ns::Value& v) {
  if (const std::string* s = v.string()) return *s;
  if (const ns::Bytes* b = v.bytes()) {
    std::string s(b->begin(), b->end());
    if (ns::isValidUTF8(s)) return s;
  }
  return std::nullopt;
}

std::optional<std::string> itemText(const ns::Value& item) {
  auto d = item.dictionary();
  if (!d) return std::nullopt;
  for (const auto& [k, v] : d->entries()) {
    if (k.isString() && isTextType(*k.string()))
      if (auto t = textOf(v)) return t;
  }
  return std::nullopt;
}

std::mutex& registryMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::map<std::string, std::weak_ptr<Pasteboard>>& registry() {
  static auto* r = new std::map<std::string, std::weak_ptr<Pasteboard>>();
  return *r;
}

std::shared_ptr<Pasteboard> objectFor(const std::string& name) {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto& slot = registry()[name];
  if (auto existing = slot.lock()) return existing;
  auto made = std::make_shared<Pasteboard>(name);
  slot = made;
  return made;
}

}  // namespace

struct Pasteboard::Snapshot {
  bool exists = false;
  bool persistent = false;
  long changeCount = 0;
  Owner owner;
  ns::Array items;
};

Pasteboard::Pasteboard(std::string name) : name_(std::move(name)), general_(name_ == UIPasteboardNameGeneral) {
  if (general_) persistent_ = true;
}

std::string Pasteboard::path() const { return folder() + "/" + fileNameFor(name_); }

Pasteboard::Snapshot Pasteboard::read() const {
  Snapshot snap;
  if (general_) {
    snap.exists = true;
    snap.persistent = true;
  }
  const Snapshot unreadable = snap;
  auto bytes = readFile(path());
  if (!bytes) return snap;
  ns::Value plist = ns::PropertyListSerialization::propertyListWithData(*bytes);
  auto d = plist.dictionary();
  // Another name under the same file (a digest collision) or a damaged file: not this pasteboard.
  if (!d || (*d)["name"].str() != name_) return snap;
  ns::Value persistent = (*d)["persistent"];
  snap.persistent = general_ || (persistent.number() && persistent.number()->boolValue());
  ns::Value owner = (*d)["owner"];
  if (owner["pid"].number()) snap.owner.pid = owner["pid"].number()->longLongValue();
  if (owner["started"].number()) snap.owner.started = owner["started"].number()->longLongValue();
  if (!snap.persistent && !isAlive(snap.owner)) return Snapshot();
  snap.exists = true;
  ns::Value count = (*d)["changeCount"];
  // A count no writer could have left (below zero, or one change short of overflowing) starts
  // again from zero, so the next change still goes up by one.
  if (count.number()) snap.changeCount = static_cast<long>(count.number()->longLongValue());
  if (snap.changeCount < 0 || snap.changeCount == std::numeric_limits<long>::max()) snap.changeCount = 0;
  if (auto items = (*d)["items"].array()) {
    // Only well-formed items are handed out.
    for (const auto& item : items->values())
      if (item.dictionary()) snap.items.addObject(item);
  }
  // What the next change could not write again (data the file shares, written out at each of its
  // places past the longest file) is no pasteboard: read, it would fail every later change but one
  // that replaces all the items.
  if (!ns::PropertyListSerialization::propertyListIsValidForFormat(fileFor(snap), kFileFormat)) return unreadable;
  persistent_ = snap.persistent;
  return snap;
}

ns::Value Pasteboard::fileFor(const Snapshot& snap) const {
  return ns::Value(ns::Dictionary{{"name", name_},
                                  {"persistent", snap.persistent},
                                  {"changeCount", ns::Value(ns::Number::fromInt(snap.changeCount))},
                                  {"owner", ns::Dictionary{{"pid", snap.owner.pid}, {"started", snap.owner.started}}},
                                  {"items", snap.items}});
}

bool Pasteboard::update(const std::function<bool(Snapshot&)>& change) {
  FolderLock lock;
  if (!lock.held()) return false;
  Snapshot snap = read();
  if (!snap.exists) {
    snap = Snapshot();
    snap.exists = true;
    snap.persistent = general_ || persistent_;
    snap.owner = currentProcess();
  }
  if (!change(snap)) return false;
  ns::Bytes data = ns::PropertyListSerialization::dataWithPropertyList(fileFor(snap), kFileFormat);
  if (data.empty()) return false;
  if (!ns::FileManager::writeAtomically(path(), data, nullptr, 0600)) return false;
  persistent_ = snap.persistent;
  return true;
}

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard() { return objectFor(UIPasteboardNameGeneral); }

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName(const std::string& name, bool create) {
  if (name.empty()) return nullptr;
  auto board = objectFor(name);
  if (board->general_ || board->read().exists) return board;
  if (!create) return nullptr;
  // Made under the lock: if another process made it meanwhile, its items stay.
  bool made = board->update([](Snapshot&) { return true; });
  return made ? board : nullptr;
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithUniqueName() {
  return pasteboardWithName(ns::makeUUIDString(), true);
}

void Pasteboard::removePasteboardWithName(const std::string& name) {
  if (name.empty()) return;
  auto board = objectFor(name);
  if (board->general_) {
    board->setItems(ns::Array());
    return;
  }
  FolderLock lock;
  if (!lock.held()) return;
  ::unlink(board->path().c_str());
}

bool Pasteboard::isPersistent() const { return general_ || read().persistent; }

void Pasteboard::setPersistent(bool persistent) {
  if (general_) return;
  update([persistent](Snapshot& snap) {
    snap.persistent = persistent;
    if (!persistent) snap.owner = currentProcess();
    return true;
  });
}

long Pasteboard::changeCount() const { return read().changeCount; }

ns::Array Pasteboard::items() const { return read().items.copy(); }

long Pasteboard::numberOfItems() const { return static_cast<long>(read().items.count()); }

bool Pasteboard::setItems(const ns::Array& items) {
  if (!validItems(items)) return false;
  ns::Array copy = items.mutableCopy();
  return update([&](Snapshot& snap) {
    snap.items = copy;
    ++snap.changeCount;
    return true;
  });
}

bool Pasteboard::addItems(const ns::Array& items) {
  if (!validItems(items)) return false;
  return update([&](Snapshot& snap) {
    snap.items.addObjectsFromArray(items);
    ++snap.changeCount;
    return true;
  });
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
  std::vector<std::string> types;
  ns::Array all = read().items;
  if (all.empty()) return types;
  ns::Value first = all.at(0);
  for (const auto& [k, v] : first.dictionary()->entries())
    if (k.isString()) types.push_back(*k.string());
  return types;
}

bool Pasteboard::containsPasteboardTypes(const std::vector<std::string>& types) const {
  ns::Array all = read().items;
  for (const auto& item : all.values()) {
    auto d = item.dictionary();
    for (const auto& t : types)
      if (d && d->contains(t)) return true;
  }
  return false;
}

ns::Value Pasteboard::valueForPasteboardType(const std::string& type) const {
  ns::Array all = read().items;
  for (const auto& item : all.values()) {
    ns::Value v = item[ns::Value(type)];
    if (!v.isNil()) return v;
  }
  return ns::Value();
}

std::optional<ns::Bytes> Pasteboard::dataForPasteboardType(const std::string& type) const {
  ns::Value v = valueForPasteboardType(type);
  if (const ns::Bytes* b = v.bytes()) return *b;
  if (const std::string* s = v.string()) return ns::Bytes(s->begin(), s->end());
  return std::nullopt;
}

bool Pasteboard::setValue(const ns::Value& value, const std::string& type) {
  if (value.isNil()) return false;
  ns::Dictionary item;
  item.setObject(value, type);
  return setItems(ns::Array{ns::Value(item)});
}

bool Pasteboard::setData(const ns::Bytes& data, const std::string& type) { return setValue(ns::Value::data(data), type); }

std::optional<std::string> Pasteboard::string() const {
  ns::Array all = read().items;
  if (all.empty()) return std::nullopt;
  return itemText(all.at(0));
}

bool Pasteboard::setString(const std::string& text) { return setValue(ns::Value(text), kUTTypeUTF8PlainText); }

std::vector<std::string> Pasteboard::strings() const {
  std::vector<std::string> out;
  ns::Array all = read().items;
  for (const auto& item : all.values())
    if (auto t = itemText(item)) out.push_back(*t);
  return out;
}

bool Pasteboard::setStrings(const std::vector<std::string>& texts) {
  ns::Array items;
  for (const auto& t : texts) items.addObject(ns::Dictionary{{kUTTypeUTF8PlainText, t}});
  return setItems(items);
}

std::string Pasteboard::description() const { return ns::format("<UIPasteboard: %s>", name_.c_str()); }

}  // namespace ui
