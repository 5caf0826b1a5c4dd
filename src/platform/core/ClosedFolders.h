// Folders the process is about to remove. Once a folder is closed nothing in the process makes a
// folder inside it again, so a writer still running while it goes finds its own folder gone and
// keeps nothing, instead of making the path again and leaving it behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace core {

// What became of making a folder: made (or there already), refused because it lies in a closed
// folder, or failed with the system's error number.
class [[nodiscard]] FolderResult {
 public:
  enum class Kind { Made, Closed, Failed };

  static FolderResult made() { return FolderResult(Kind::Made, 0); }
  static FolderResult closed();
  // From a maker's answer: 0 made, otherwise failed with that errno value.
  static FolderResult fromError(int error) { return error ? FolderResult(Kind::Failed, error) : made(); }

  bool ok() const { return kind_ == Kind::Made; }
  Kind kind() const { return kind_; }
  // 0 when made, EACCES when closed, otherwise the system's error number.
  int error() const { return error_; }
  // "made", "inside a folder the process is removing", or the system's text for the error.
  std::string reason() const;

 private:
  FolderResult(Kind kind, int error) : kind_(kind), error_(error) {}

  Kind kind_;
  int error_;
};

// Makes a folder and those above it; answers 0 when it is there, else an errno value.
using FolderMaker = std::function<int()>;

// Closes `roots`, after the folder making under way has finished. A root is kept as its
// canonical absolute path: a relative one is taken from the working folder, links are resolved.
void closeFolders(const std::vector<std::string>& roots);
// Opens every closed folder again.
void reopenFolders();

// Runs `makeFolders` (which makes the folder `path` and those above it) unless `path` is a closed
// folder or lies inside one, however it is reached (relative, through links, ".."); then nothing
// runs and the result is closed. Every place that makes folders goes through here.
FolderResult makeFoldersUnlessClosed(const std::string& path, const FolderMaker& makeFolders);
// The same for one folder whose parent is there: made with `mode`, or found there already.
FolderResult makeFolderUnlessClosed(const std::string& path, unsigned mode);

// `path` as an absolute path with every link resolved: the longest part of it that exists, as the
// system resolves it, and the rest lexically normalised.
std::string canonicalPath(const std::string& path);

}  // namespace core
