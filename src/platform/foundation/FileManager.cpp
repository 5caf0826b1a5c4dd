/*
 * Carries out file work with POSIX calls and std::filesystem, and turns each failing errno into a
 * Cocoa-domain error through fileError, which takes a read or write code from cocoaCode and a
 * message from describe. Most path helpers first pass their input through standardizeSlashes, so
 * repeated and trailing slashes never change a result. DirectoryEnumerator keeps a stack of
 * frames, each holding one directory's sorted names and a cursor. The directory it returned last
 * is entered only on the next call, so skipDescendents can take effect in between. Whole-file
 * writes go through writeAtomically: a temporary file, fsync, rename, then a directory fsync.
 */
#include "platform/foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/core/ClosedFolders.h"
#include "platform/core/Format.h"
#include "platform/core/Uuid.h"
#include "platform/foundation/Sandbox.h"

namespace ns {

namespace fs = std::filesystem;

namespace {

// Curly quotes as the platform's messages use them.
constexpr const char* kOpen = "\xE2\x80\x9C";
constexpr const char* kClose = "\xE2\x80\x9D";
constexpr const char* kApos = "\xE2\x80\x99";

// Picks the read family (256 and up) or the write family (512 and up) for each errno. Errnos that
// mean nothing to a read, such as EEXIST or ENOSPC, fall to the generic read code. Example: ENOENT
// gives 4 when writing and 260 when reading.
long cocoaCode(int e, bool writing) {
  switch (e) {
    case ENOENT:
      return writing ? NSFileNoSuchFileError : NSFileReadNoSuchFileError;
    case EACCES:
    case EPERM:
      return writing ? NSFileWriteNoPermissionError : NSFileReadNoPermissionError;
    case EEXIST:
    case ENOTEMPTY:
      return writing ? NSFileWriteFileExistsError : NSFileReadUnknownError;
    case ENOSPC:
    case EDQUOT:
      return writing ? NSFileWriteOutOfSpaceError : NSFileReadUnknownError;
    case EROFS:
      return writing ? NSFileWriteVolumeReadOnlyError : NSFileReadUnknownError;
    case ENAMETOOLONG:
      return writing ? NSFileWriteInvalidFileNameError : NSFileReadInvalidFileNameError;
    case EFBIG:
      return writing ? NSFileWriteUnknownError : NSFileReadTooLargeError;
    default:
      return writing ? NSFileWriteUnknownError : NSFileReadUnknownError;
  }
}

// The message names the path's last component and, for the write-permission and already-exists
// cases, the last component of its parent. Example: "/a/b/c.txt" gives the name "c.txt" and the
// folder "b".
std::string describe(long code, const std::string& path) {
  std::string name = lastPathComponent(path);
  std::string folder = lastPathComponent(stringByDeletingLastPathComponent(path));
  std::string quoted = std::string(kOpen) + name + kClose;
  std::string folderQuoted = std::string(kOpen) + folder + kClose;
  switch (code) {
    case NSFileNoSuchFileError:
    case NSFileReadNoSuchFileError:
      return "The file " + quoted + " couldn" + kApos + "t be opened because there is no such file.";
    case NSFileReadNoPermissionError:
      return "The file " + quoted + " couldn" + kApos + "t be opened because you don" + kApos +
             "t have permission to view it.";
    case NSFileWriteNoPermissionError:
      return "You don" + std::string(kApos) + "t have permission to save the file " + quoted + " in the folder " +
             folderQuoted + ".";
    case NSFileWriteFileExistsError:
      return quoted + " couldn" + kApos + "t be saved in the folder " + folderQuoted +
             " because a file with the same name already exists.";
    case NSFileWriteOutOfSpaceError:
      return "The file " + quoted + " couldn" + kApos + "t be saved because there isn" + kApos + "t enough space.";
    case NSFileWriteVolumeReadOnlyError:
      return "The file " + quoted + " couldn" + kApos + "t be saved because the volume is read only.";
    case NSFileReadInvalidFileNameError:
    case NSFileWriteInvalidFileNameError:
      return "The file name " + quoted + " is invalid.";
    default:
      // Unmatched codes are split by range: write codes start at 512, so they read "couldn't be
      // saved" and the rest read "couldn't be opened".
      if (code >= 512) return "The file " + quoted + " couldn" + kApos + "t be saved.";
      return "The file " + quoted + " couldn" + kApos + "t be opened.";
  }
}

// The error object is built only when the caller passed somewhere to put it.
void setError(ErrorRef* out, int e, const std::string& path, bool writing) {
  if (out) *out = fileError(e, path, writing);
}

// Collapses repeated slashes and drops a trailing slash (except for the root itself).
std::string standardizeSlashes(const std::string& path) {
  // Example: "//a///b/" becomes "/a/b". "//" keeps its first slash, does not pop it because the
  // size is 1, and gives "/". An empty string stays empty.
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// S_ISLNK can match only for a stat taken with lstat, because stat reports a link's target. FIFOs
// fall through to NSFileTypeUnknown.
std::string typeOf(mode_t mode) {
  if (S_ISDIR(mode)) return NSFileTypeDirectory;
  if (S_ISREG(mode)) return NSFileTypeRegular;
  if (S_ISLNK(mode)) return NSFileTypeSymbolicLink;
  if (S_ISSOCK(mode)) return NSFileTypeSocket;
  if (S_ISCHR(mode)) return NSFileTypeCharacterSpecial;
  if (S_ISBLK(mode)) return NSFileTypeBlockSpecial;
  return NSFileTypeUnknown;
}

// Example: tv_sec 10 and tv_nsec 500000000 give 10.5.
double toSeconds(const struct timespec& ts) { return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9; }

Dictionary attributesFromStat(const struct stat& st) {
  Dictionary d;
  d.setObject(Value(typeOf(st.st_mode)), Value(NSFileType));
  d.setObject(Value(static_cast<unsigned long long>(st.st_size)), Value(NSFileSize));
  d.setObject(Value::date(toSeconds(st.st_mtim)), Value(NSFileModificationDate));
  // Linux keeps no birth time in struct stat; the status-change time is the closest stand-in.
  d.setObject(Value::date(toSeconds(st.st_ctim)), Value(NSFileCreationDate));
  // The mask drops the file-type bits of st_mode, so a regular file's 0100644 is stored as 0644.
  d.setObject(Value(static_cast<unsigned long>(st.st_mode & 07777)), Value(NSFilePosixPermissions));
  d.setObject(Value(static_cast<unsigned long>(st.st_nlink)), Value(NSFileReferenceCount));
  d.setObject(Value(static_cast<unsigned long long>(st.st_dev)), Value(NSFileSystemNumber));
  d.setObject(Value(static_cast<unsigned long long>(st.st_ino)), Value(NSFileSystemFileNumber));
  d.setObject(Value(static_cast<unsigned long>(st.st_uid)), Value(NSFileOwnerAccountID));
  d.setObject(Value(static_cast<unsigned long>(st.st_gid)), Value(NSFileGroupOwnerAccountID));
  return d;
}

// Applies the supported attributes; returns 0 or an errno.
int applyAttributes(const std::string& path, const Dictionary& attributes) {
  // Only these two keys are read; any other key is ignored. A chmod failure returns before the
  // date is touched.
  Value permValue = attributes[NSFilePosixPermissions];
  if (const Number* perm = permValue.number()) {
    if (::chmod(path.c_str(), static_cast<mode_t>(perm->longLongValue() & 07777)) != 0) return errno;
  }
  if (auto date = attributes[NSFileModificationDate].dateValue()) {
    // UTIME_OMIT in the first slot leaves the access time as it is, so only the modification time
    // changes.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    double whole = 0;
    double frac = std::modf(*date, &whole);
    // modf gives both parts with the date's sign, but tv_nsec must lie from 0 to 999999999. A
    // pre-epoch date borrows a second: -1.25 splits into -1 and -0.25, which becomes -2 and 0.75.
    if (frac < 0) {
      frac += 1;
      whole -= 1;
    }
    times[1].tv_sec = static_cast<time_t>(whole);
    times[1].tv_nsec = static_cast<long>(frac * 1e9);
    // AT_SYMLINK_NOFOLLOW sets a symbolic link's own time rather than its target's.
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  }
  return 0;
}

// readdir returns names in no set order, so they are sorted by std::string's byte-wise order to
// make listings repeatable. err is set on both paths: errno with an empty list when the open
// fails, 0 on success. That lets a caller tell an empty directory from an unreadable one.
std::vector<std::string> sortedNames(const std::string& dir, int* err) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    if (err) *err = errno;
    return names;
  }
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  if (err) *err = 0;
  return names;
}

// write may take fewer bytes than it was given, so the loop advances by n until nothing is left.
// EINTR retries; any other failure returns false and leaves errno for the caller to read.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the folder `p` (and, with `intermediate`, each missing level above it). Returns 0 or the
// errno of the failure: an existing directory anywhere is fine, an existing file is not.
int makeFolders(const std::string& p, bool intermediate) {
  // Without intermediates this is mkdir's own errno, so an existing directory gives EEXIST;
  // cocoaCode turns that into NSFileWriteFileExistsError for a write.
  if (!intermediate) return ::mkdir(p.c_str(), 0777) != 0 ? errno : 0;
  // Walks upward from p until a level exists, recording each missing one, then creates them
  // top-down. Example: for "/a/b/c" with only "/a" present, it records "/a/b/c" and "/a/b", then
  // makes "/a/b" and then "/a/b/c".
  std::vector<std::string> levels;
  std::string cur = p;
  while (!cur.empty() && cur != "/") {
    struct stat st;
    if (::stat(cur.c_str(), &st) == 0) {
      // An existing non-directory at p itself is EEXIST; one higher up is ENOTDIR.
      if (!S_ISDIR(st.st_mode)) return cur == p ? EEXIST : ENOTDIR;
      break;
    }
    levels.push_back(cur);
    std::string parent = stringByDeletingLastPathComponent(cur);
    // Ends the walk when the parent does not change, so the loop cannot repeat forever.
    if (parent == cur) break;
    cur = parent;
  }
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    // EEXIST is ignored, so a level that appears between the stat and the mkdir counts as made.
    if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

}  // namespace

// The underlying POSIX error carries strerror's text. The outer error carries the platform-style
// message, the path and that underlying error.
ErrorRef fileError(int posixErrno, const std::string& path, bool writing) {
  long code = cocoaCode(posixErrno, writing);
  auto underlying = std::make_shared<Error>(NSPOSIXErrorDomain, posixErrno,
                                            Dictionary{{NSLocalizedDescriptionKey, std::string(std::strerror(posixErrno))}});
  Dictionary info;
  info.setObject(Value(describe(code, path)), Value(NSLocalizedDescriptionKey));
  info.setObject(Value(path), Value(NSFilePathErrorKey));
  info.setObject(Value(objc::ObjectRef(underlying)), Value(NSUnderlyingErrorKey));
  return Error::make(NSCocoaErrorDomain, code, info);
}

// ---- DirectoryEnumerator

DirectoryEnumerator::DirectoryEnumerator(std::string root) : root_(std::move(root)) {}

// A directory's names are read and sorted when it is entered, so later additions to it are not
// seen. An unreadable directory gives an empty frame; the nullptr drops its error and the walk
// simply moves past it.
void DirectoryEnumerator::push(const std::string& relative) {
  Frame f;
  f.relative = relative;
  f.names = sortedNames(relative.empty() ? root_ : root_ + "/" + relative, nullptr);
  stack_.push_back(std::move(f));
}

// The first call pushes the root. Later calls enter the previously returned directory unless skip_
// was set. Exhausted frames are popped until a name remains; when the stack empties, current_ is
// cleared, which makes fileAttributes empty and level 0.
std::optional<std::string> DirectoryEnumerator::nextObject() {
  if (!started_) {
    started_ = true;
    push("");
  } else if (currentIsDirectory_ && !skip_) {
    push(current_);
  }
  skip_ = false;
  currentIsDirectory_ = false;
  while (!stack_.empty()) {
    Frame& top = stack_.back();
    if (top.next >= top.names.size()) {
      stack_.pop_back();
      continue;
    }
    const std::string& name = top.names[top.next++];
    // Example: a frame with relative "a/b" and name "c" gives "a/b/c".
    current_ = top.relative.empty() ? name : top.relative + "/" + name;
    struct stat st;
    // lstat is used, so a symbolic link to a directory is not counted as a directory here and is
    // never entered.
    currentIsDirectory_ = ::lstat((root_ + "/" + current_).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return current_;
  }
  current_.clear();
  return std::nullopt;
}

// Applies only to the item returned last; the next nextObject call clears it.
void DirectoryEnumerator::skipDescendents() { skip_ = true; }

Dictionary DirectoryEnumerator::fileAttributes() const {
  if (current_.empty()) return Dictionary();
  struct stat st;
  if (::lstat((root_ + "/" + current_).c_str(), &st) != 0) return Dictionary();
  return attributesFromStat(st);
}

// One more than the number of slashes: "a" is level 1 and "a/b/c" is level 3.
std::size_t DirectoryEnumerator::level() const {
  if (current_.empty()) return 0;
  return static_cast<std::size_t>(std::count(current_.begin(), current_.end(), '/')) + 1;
}

// Starts from the current position and drains the enumerator, so a later nextObject returns
// nullopt.
std::vector<std::string> DirectoryEnumerator::allObjects() {
  std::vector<std::string> out;
  while (auto p = nextObject()) out.push_back(*p);
  return out;
}

// ---- FileManager

std::shared_ptr<FileManager> FileManager::defaultManager() {
  // Never destroyed: workers write files until the process's last moment.
  static const auto* manager = new std::shared_ptr<FileManager>(std::make_shared<FileManager>());
  return *manager;
}

bool FileManager::fileExistsAtPath(const std::string& path) const { return fileExistsAtPath(path, nullptr); }

// stat follows links, so a dangling link reports false. An empty path is rejected before any
// system call.
bool FileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    if (isDirectory) *isDirectory = false;
    return false;
  }
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

// access checks with the process's real user and group IDs.
bool FileManager::isReadableFileAtPath(const std::string& path) const {
  return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

bool FileManager::isWritableFileAtPath(const std::string& path) const {
  return !path.empty() && ::access(path.c_str(), W_OK) == 0;
}

bool FileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                        const Dictionary& attributes, ErrorRef* error) {
  if (path.empty()) {
    setError(error, ENOENT, path, true);
    return false;
  }
  // Standardising the slashes first makes "a//b/" walk the same levels as "a/b". Errors still
  // report the path as the caller gave it.
  std::string p = standardizeSlashes(path);
  // No folder is made inside one the process is removing (core/ClosedFolders.h).
  auto made = core::makeFoldersUnlessClosed(p, [&] { return makeFolders(p, withIntermediateDirectories); });
  if (!made.ok()) {
    setError(error, made.error(), path, true);
    return false;
  }
  // Attributes go only to the final level, not to the intermediate levels made on the way.
  if (int e = applyAttributes(p, attributes)) {
    setError(error, e, path, true);
    return false;
  }
  return true;
}

bool FileManager::createFileAtPath(const std::string& path, const std::optional<Bytes>& contents,
                                   const Dictionary& attributes) {
  // Permissions become the temporary file's mode, so the file never appears with another mode. A
  // non-number value keeps 0644.
  unsigned mode = 0644;
  Value permValue = attributes[NSFilePosixPermissions];
  if (const Number* perm = permValue.number()) {
    mode = static_cast<unsigned>(perm->longLongValue() & 07777);
  }
  static const Bytes& kEmpty = *new Bytes;  // never destroyed: any thread
  if (!writeAtomically(path, contents ? *contents : kEmpty, nullptr, mode)) return false;
  // The remaining keys, such as the date, are applied after the rename so that the write does not
  // overwrite them. Failures are reported only as false.
  Dictionary rest = attributes.mutableCopy();
  rest.removeObjectForKey(Value(NSFilePosixPermissions));
  return applyAttributes(path, rest) == 0;
}

std::optional<Bytes> FileManager::contentsAtPath(const std::string& path) const {
  return readRegularFile(path, kMaximumFileReadLength);
}

// The type is checked with fstat on the opened descriptor, so the check and the read concern the
// same file.
std::optional<Bytes> FileManager::readRegularFile(const std::string& path, std::size_t limit, int* error) {
  auto fail = [error](int e) -> std::optional<Bytes> {
    if (error) *error = e;
    return std::nullopt;
  };
  // Non-blocking, so that opening a pipe with no writer does not wait for one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  struct stat st {};
  // A directory gives EISDIR; any other file that is not regular gives EINVAL.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return fail(e);
  }
  // A size over the limit is rejected before anything is read. A size of 0, such as a file that
  // reports no size, skips this check and relies on the limit checked during reading.
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return fail(EFBIG);
  }
  Bytes out;
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(e);
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return fail(EFBIG);
    }
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

// The lstat checks the item itself, so a symbolic link counts even when its target is missing. It
// also makes a missing path fail, where remove_all would return 0 without an error.
bool FileManager::removeItemAtPath(const std::string& path, ErrorRef* error) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
    setError(error, path.empty() ? ENOENT : errno, path, true);
    return false;
  }
  std::error_code ec;
  fs::remove_all(fs::path(path), ec);
  if (ec) {
    setError(error, ec.value(), path, true);
    return false;
  }
  return true;
}

// The destination is checked with lstat, so even a dangling link there blocks the move with
// EEXIST.
bool FileManager::moveItemAtPath(const std::string& source, const std::string& destination, ErrorRef* error) {
  struct stat st;
  if (source.empty() || ::lstat(source.c_str(), &st) != 0) {
    setError(error, source.empty() ? ENOENT : errno, source, true);
    return false;
  }
  if (::lstat(destination.c_str(), &st) == 0) {
    setError(error, EEXIST, destination, true);
    return false;
  }
  if (::rename(source.c_str(), destination.c_str()) == 0) return true;
  // rename fails with EXDEV when source and destination are on different file systems; any other
  // failure is reported on the destination.
  if (errno != EXDEV) {
    setError(error, errno, destination, true);
    return false;
  }
  // Another file system: copy, then remove the original.
  if (!copyItemAtPath(source, destination, error)) return false;
  // If removing the source fails after the copy succeeded, the copy stays and the error concerns
  // the source.
  return removeItemAtPath(source, error);
}

// A missing source is reported as a read error and an occupied destination as a write error.
// copy_symlinks copies links as links, and recursive copies whole trees.
bool FileManager::copyItemAtPath(const std::string& source, const std::string& destination, ErrorRef* error) {
  struct stat st;
  if (source.empty() || ::lstat(source.c_str(), &st) != 0) {
    setError(error, source.empty() ? ENOENT : errno, source, false);
    return false;
  }
  struct stat dst;
  if (::lstat(destination.c_str(), &dst) == 0) {
    setError(error, EEXIST, destination, true);
    return false;
  }
  std::error_code ec;
  fs::copy(fs::path(source), fs::path(destination), fs::copy_options::recursive | fs::copy_options::copy_symlinks,
           ec);
  if (ec) {
    setError(error, ec.value(), destination, true);
    return false;
  }
  return true;
}

std::optional<Array> FileManager::contentsOfDirectoryAtPath(const std::string& path, ErrorRef* error) const {
  int err = 0;
  auto names = sortedNames(path, &err);
  if (err) {
    setError(error, err, path, false);
    return std::nullopt;
  }
  Array out;
  for (auto& n : names) out.addObject(Value(n));
  return out;
}

// Returns nullptr for a missing path or a non-directory. fileExistsAtPath follows links, so a link
// to a directory can serve as the root, while links inside the tree are not entered.
std::shared_ptr<DirectoryEnumerator> FileManager::enumeratorAtPath(const std::string& path) const {
  bool isDir = false;
  if (!fileExistsAtPath(path, &isDir) || !isDir) return nullptr;
  return std::make_shared<DirectoryEnumerator>(standardizeSlashes(path));
}

std::optional<Array> FileManager::subpathsOfDirectoryAtPath(const std::string& path, ErrorRef* error) const {
  bool isDir = false;
  if (!fileExistsAtPath(path, &isDir) || !isDir) {
    // Example: for an existing regular file, isDir is false and fileExistsAtPath is true, so the
    // error is ENOTDIR; for nothing at the path it is ENOENT.
    setError(error, isDir ? ENOENT : (fileExistsAtPath(path) ? ENOTDIR : ENOENT), path, false);
    return std::nullopt;
  }
  DirectoryEnumerator e(standardizeSlashes(path));
  Array out;
  while (auto p = e.nextObject()) out.addObject(Value(*p));
  return out;
}

std::optional<Dictionary> FileManager::attributesOfItemAtPath(const std::string& path, ErrorRef* error) const {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
    setError(error, path.empty() ? ENOENT : errno, path, false);
    return std::nullopt;
  }
  return attributesFromStat(st);
}

std::optional<Dictionary> FileManager::attributesOfFileSystemForPath(const std::string& path, ErrorRef* error) const {
  struct statvfs vfs;
  if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0) {
    setError(error, path.empty() ? ENOENT : errno, path, false);
    return std::nullopt;
  }
  // f_frsize is the unit of f_blocks; f_bsize is used when it is 0. Example: 1000 blocks of 4096
  // bytes give 4096000.
  unsigned long long frag = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  Dictionary d;
  d.setObject(Value(static_cast<unsigned long long>(vfs.f_blocks) * frag), Value(NSFileSystemSize));
  // Space an unprivileged app may use, as the platform reports it.
  d.setObject(Value(static_cast<unsigned long long>(vfs.f_bavail) * frag), Value(NSFileSystemFreeSize));
  d.setObject(Value(static_cast<unsigned long long>(vfs.f_files)), Value(NSFileSystemNodes));
  d.setObject(Value(static_cast<unsigned long long>(vfs.f_ffree)), Value(NSFileSystemFreeNodes));
  d.setObject(Value(static_cast<unsigned long long>(vfs.f_fsid)), Value(NSFileSystemNumber));
  return d;
}

bool FileManager::setAttributes(const Dictionary& attributes, const std::string& path, ErrorRef* error) {
  struct stat st;
  // lstat only checks that the item exists; applyAttributes then runs on the path.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
    setError(error, path.empty() ? ENOENT : errno, path, true);
    return false;
  }
  if (int e = applyAttributes(path, attributes)) {
    setError(error, e, path, true);
    return false;
  }
  return true;
}

bool FileManager::writeAtomically(const std::string& path, const Bytes& bytes, ErrorRef* error, unsigned mode) {
  if (path.empty()) {
    setError(error, ENOENT, path, true);
    return false;
  }
  // The temporary file sits in the destination's own directory, so the rename stays on one file
  // system. A bare name uses ".". Example: "docs/a.txt" gives the template "docs/.a.txt.XXXXXX";
  // mkostemp replaces the X's.
  std::string dir = stringByDeletingLastPathComponent(path);
  if (dir.empty()) dir = ".";
  std::string tmpl = stringByAppendingPathComponent(dir, "." + lastPathComponent(path) + ".XXXXXX");
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    setError(error, errno, path, true);
    return false;
  }
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(name.data());
    setError(error, e, path, true);
    return false;
  };
  // fchmod sets the final mode explicitly, and the umask does not apply to it.
  if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return fail(errno);
  if (!writeAll(fd, bytes.data(), bytes.size())) return fail(errno);
  // The data is flushed before the rename, so the destination name is swapped in only after the
  // new bytes were synced.
  if (::fsync(fd) != 0) return fail(errno);
  // After a failed close the descriptor is not closed again; only the temporary name is removed.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(name.data());
    setError(error, e, path, true);
    return false;
  }
  // rename replaces any file already at path in one step, so readers see the old contents or the
  // new.
  if (::rename(name.data(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(name.data());
    setError(error, e, path, true);
    return false;
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that cannot be opened or synced does not fail the write.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// ---- path strings

std::string stringByAppendingPathComponent(const std::string& path, const std::string& component) {
  // An empty side returns the other, standardised. Example: "a/" and "b" join as "a//b", which
  // becomes "a/b".
  if (path.empty()) return standardizeSlashes(component);
  if (component.empty()) return standardizeSlashes(path);
  return standardizeSlashes(path + "/" + component);
}

// Examples: "/a/b/" gives "b", "/" gives "/", "name" gives "name" and "" gives "".
std::string lastPathComponent(const std::string& path) {
  std::string p = standardizeSlashes(path);
  if (p == "/") return p;
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Examples: "/a" gives "/", "a" gives "" and "/a/b/" gives "/a".
std::string stringByDeletingLastPathComponent(const std::string& path) {
  std::string p = standardizeSlashes(path);
  if (p == "/") return p;
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string pathExtension(const std::string& path) {
  std::string last = lastPathComponent(path);
  auto dot = last.rfind('.');
  // A dot at position 0 marks a hidden name, so ".profile" has no extension. "a.tar.gz" gives
  // "gz", and "name." gives the empty text after its dot.
  if (dot == std::string::npos || dot == 0 || last == "/") return "";
  return last.substr(dot + 1);
}

// Examples: "/x/a.txt" gives "/x/a" and ".profile" is returned unchanged.
std::string stringByDeletingPathExtension(const std::string& path) {
  std::string p = standardizeSlashes(path);
  std::string ext = pathExtension(p);
  if (ext.empty()) {
    // "name." keeps its dot only when nothing follows it; pathExtension reported "".
    std::string last = lastPathComponent(p);
    // A lone "." or a name starting with a dot, such as "..", is kept whole.
    if (last.size() > 1 && last.back() == '.' && last.front() != '.') return p.substr(0, p.size() - 1);
    return p;
  }
  return p.substr(0, p.size() - ext.size() - 1);
}

// An extension containing "/" is refused. Example: "a/" and "txt" give "a.txt".
std::string stringByAppendingPathExtension(const std::string& path, const std::string& extension) {
  std::string p = standardizeSlashes(path);
  if (p.empty() || p == "/" || extension.find('/') != std::string::npos) return "";
  if (extension.empty()) return p;
  return p + "." + extension;
}

// Examples: "~" gives the home directory and "~/docs" gives the home directory followed by
// "/docs".
std::string stringByExpandingTildeInPath(const std::string& path) {
  if (path.empty() || path[0] != '~') return standardizeSlashes(path);
  if (path.size() == 1 || path[1] == '/') return standardizeSlashes(NSHomeDirectory() + path.substr(1));
  // "~user" names another user's home, which an app never has.
  return standardizeSlashes(path);
}

// Works on the raw path without standardising it, and marks a leading or trailing slash with "/".
// Example: "/a//b/" gives "/", "a", "b", "/"; "/" alone gives just "/".
std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  if (path[0] == '/') out.push_back("/");
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j;
  }
  if (path.size() > 1 && path.back() == '/') out.push_back("/");
  return out;
}

}  // namespace ns
