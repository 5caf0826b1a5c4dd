// The file manager: the one place where the system's code creates, reads, lists, moves and removes
// files and directories. Failures come back as ns::Error values in the Cocoa domain with the
// platform's file error codes and the POSIX error underneath; nothing here throws.
// Also the path-string helpers that the platform's string class offers (appending components,
// extensions, tilde expansion).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace ns {

// Cocoa file error codes.
inline constexpr long NSFileNoSuchFileError = 4;
inline constexpr long NSFileLockingError = 255;
inline constexpr long NSFileReadUnknownError = 256;
inline constexpr long NSFileReadNoPermissionError = 257;
inline constexpr long NSFileReadInvalidFileNameError = 258;
inline constexpr long NSFileReadCorruptFileError = 259;
inline constexpr long NSFileReadNoSuchFileError = 260;
inline constexpr long NSFileReadTooLargeError = 263;
inline constexpr long NSFileWriteUnknownError = 512;
inline constexpr long NSFileWriteNoPermissionError = 513;
inline constexpr long NSFileWriteInvalidFileNameError = 514;
inline constexpr long NSFileWriteFileExistsError = 516;
inline constexpr long NSFileWriteOutOfSpaceError = 640;
inline constexpr long NSFileWriteVolumeReadOnlyError = 642;

// The most any whole-file read of the system (contentsAtPath, property-list files) takes.
inline constexpr std::size_t kMaximumFileReadLength = std::size_t{64} << 20;

// User-info key of file errors: the path concerned.
inline constexpr const char* NSFilePathErrorKey = "NSFilePath";

// Item attribute keys and values.
inline constexpr const char* NSFileType = "NSFileType";
inline constexpr const char* NSFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* NSFileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* NSFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* NSFileTypeSocket = "NSFileTypeSocket";
inline constexpr const char* NSFileTypeCharacterSpecial = "NSFileTypeCharacterSpecial";
inline constexpr const char* NSFileTypeBlockSpecial = "NSFileTypeBlockSpecial";
inline constexpr const char* NSFileTypeUnknown = "NSFileTypeUnknown";
inline constexpr const char* NSFileSize = "NSFileSize";
inline constexpr const char* NSFileModificationDate = "NSFileModificationDate";
inline constexpr const char* NSFileCreationDate = "NSFileCreationDate";
inline constexpr const char* NSFilePosixPermissions = "NSFilePosixPermissions";
inline constexpr const char* NSFileReferenceCount = "NSFileReferenceCount";
inline constexpr const char* NSFileSystemNumber = "NSFileSystemNumber";
inline constexpr const char* NSFileSystemFileNumber = "NSFileSystemFileNumber";
inline constexpr const char* NSFileOwnerAccountID = "NSFileOwnerAccountID";
inline constexpr const char* NSFileGroupOwnerAccountID = "NSFileGroupOwnerAccountID";
// File-system attribute keys.
inline constexpr const char* NSFileSystemSize = "NSFileSystemSize";
inline constexpr const char* NSFileSystemFreeSize = "NSFileSystemFreeSize";
inline constexpr const char* NSFileSystemNodes = "NSFileSystemNodes";
inline constexpr const char* NSFileSystemFreeNodes = "NSFileSystemFreeNodes";

// Walks a directory tree depth-first, giving paths relative to its root, in name order.
// Symbolic links are reported but never followed.
class DirectoryEnumerator : public objc::Object {
 public:
  explicit DirectoryEnumerator(std::string root);
  // The next relative path, or nullopt when the walk is over.
  std::optional<std::string> nextObject();
  // Don't descend into the directory nextObject() just returned.
  void skipDescendents();
  // Attributes of the item nextObject() just returned (empty before the first call).
  Dictionary fileAttributes() const;
  // Depth of the item just returned: 1 for a direct child of the root.
  std::size_t level() const;
  // Every remaining relative path.
  std::vector<std::string> allObjects();

  std::string className() const override { return "NSDirectoryEnumerator"; }

 private:
  struct Frame {
    std::string relative;  // of the directory, "" for the root
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  void push(const std::string& relative);
  std::string root_;
  std::vector<Frame> stack_;
  std::string current_;
  bool currentIsDirectory_ = false;
  bool skip_ = false;
  bool started_ = false;
};

class FileManager : public objc::Object {
 public:
  static std::shared_ptr<FileManager> defaultManager();

  // Follows symbolic links, as the platform does.
  bool fileExistsAtPath(const std::string& path) const;
  bool fileExistsAtPath(const std::string& path, bool* isDirectory) const;
  bool isReadableFileAtPath(const std::string& path) const;
  bool isWritableFileAtPath(const std::string& path) const;

  // Creating a directory that already exists succeeds with intermediates and fails with
  // NSFileWriteFileExistsError without. Supported attributes: NSFilePosixPermissions,
  // NSFileModificationDate.
  bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                             const Dictionary& attributes = Dictionary(), ErrorRef* error = nullptr);
  // Writes contents (nullopt: an empty file) atomically, replacing any file there.
  bool createFileAtPath(const std::string& path, const std::optional<Bytes>& contents,
                        const Dictionary& attributes = Dictionary());
  // A regular file's bytes, up to kMaximumFileReadLength; nullopt for anything else (a pipe or a
  // device would block or never end; a sparse or longer file would take the memory).
  std::optional<Bytes> contentsAtPath(const std::string& path) const;
  // The same rule with its own limit; on failure *error (when given) is the POSIX error: EINVAL for
  // a file that is not regular, EFBIG for one longer than limit.
  static std::optional<Bytes> readRegularFile(const std::string& path, std::size_t limit, int* error = nullptr);

  // Removes a file, a link (not its target) or a whole directory tree.
  bool removeItemAtPath(const std::string& path, ErrorRef* error = nullptr);
  // Fails with NSFileWriteFileExistsError when something is already at the destination.
  bool moveItemAtPath(const std::string& source, const std::string& destination, ErrorRef* error = nullptr);
  bool copyItemAtPath(const std::string& source, const std::string& destination, ErrorRef* error = nullptr);

  // Names in the directory (no "." or ".."), in name order; nullopt with an error otherwise.
  std::optional<Array> contentsOfDirectoryAtPath(const std::string& path, ErrorRef* error = nullptr) const;
  std::shared_ptr<DirectoryEnumerator> enumeratorAtPath(const std::string& path) const;
  // Every path under the directory, relative to it, depth-first in name order.
  std::optional<Array> subpathsOfDirectoryAtPath(const std::string& path, ErrorRef* error = nullptr) const;

  // The item's own attributes (a symbolic link is described, not its target).
  std::optional<Dictionary> attributesOfItemAtPath(const std::string& path, ErrorRef* error = nullptr) const;
  std::optional<Dictionary> attributesOfFileSystemForPath(const std::string& path, ErrorRef* error = nullptr) const;
  // Supported: NSFilePosixPermissions, NSFileModificationDate.
  bool setAttributes(const Dictionary& attributes, const std::string& path, ErrorRef* error = nullptr);

  // Writes bytes to a temporary file in the destination's directory, flushes it to disk and
  // renames it over the destination, so readers see either the old or the new contents.
  // The new file gets `mode` (the umask does not apply).
  static bool writeAtomically(const std::string& path, const Bytes& bytes, ErrorRef* error = nullptr,
                              unsigned mode = 0644);

  std::string className() const override { return "NSFileManager"; }
};

// The error a failed POSIX call on `path` becomes: Cocoa domain, the platform's code for a read
// or a write, the path, and the POSIX error underneath.
ErrorRef fileError(int posixErrno, const std::string& path, bool writing);

// Path-string helpers of the platform's string class.
std::string stringByAppendingPathComponent(const std::string& path, const std::string& component);
std::string lastPathComponent(const std::string& path);
std::string stringByDeletingLastPathComponent(const std::string& path);
std::string pathExtension(const std::string& path);
std::string stringByDeletingPathExtension(const std::string& path);
// Empty when the extension cannot be appended (an empty path or one ending in "/" after trimming).
std::string stringByAppendingPathExtension(const std::string& path, const std::string& extension);
// "~" and "~/..." become the application's home directory (NSHomeDirectory()).
std::string stringByExpandingTildeInPath(const std::string& path);
std::vector<std::string> pathComponents(const std::string& path);

}  // namespace ns
