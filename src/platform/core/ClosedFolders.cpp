#include "platform/core/ClosedFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace core {

namespace {

struct ClosedFolders {
  std::shared_mutex mutex;  // shared while folders are made, exclusive while closing
  std::vector<std::string> roots;  // canonical
};

ClosedFolders& state() {
  static auto* state = new ClosedFolders;  // never destroyed: used from exit hooks
  return *state;
}

std::string normal(const fs::path& path) {
  std::string p = path.lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool isWithin(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root == "/" || path[root.size()] == '/'));
}

}  // namespace

FolderResult FolderResult::closed() { return FolderResult(Kind::Closed, EACCES); }

std::string FolderResult::reason() const {
  switch (kind_) {
    case Kind::Made: return "made";
    case Kind::Closed: return "inside a folder the process is removing";
    case Kind::Failed: break;
  }
  return std::strerror(error_);
}

std::string canonicalPath(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  // Walk up to the longest prefix the system can resolve; what lies below it does not exist
  // (yet), so no link can stand in it.
  fs::path prefix = absolute;
  std::vector<fs::path> rest;
  for (;;) {
    if (char* real = ::realpath(prefix.c_str(), nullptr)) {
      fs::path resolved(real);
      std::free(real);
      bool climbs = false;
      for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
        resolved /= *it;
        climbs = climbs || *it == "..";
      }
      // Once the missing folders are made, a ".." below them climbs back into what exists, where
      // a link may stand: that part is resolved again (the normal form has no ".." left).
      return climbs ? canonicalPath(normal(resolved)) : normal(resolved);
    }
    if (!prefix.has_relative_path()) break;
    rest.push_back(prefix.filename());
    prefix = prefix.parent_path();
  }
  return normal(absolute);
}

void closeFolders(const std::vector<std::string>& roots) {
  std::vector<std::string> canonical;
  for (const auto& root : roots)
    if (!root.empty()) canonical.push_back(canonicalPath(root));
  std::unique_lock lock(state().mutex);
  state().roots.insert(state().roots.end(), canonical.begin(), canonical.end());
}

void reopenFolders() {
  std::unique_lock lock(state().mutex);
  state().roots.clear();
}

FolderResult makeFoldersUnlessClosed(const std::string& path, const FolderMaker& makeFolders) {
  std::shared_lock lock(state().mutex);
  if (!state().roots.empty()) {
    std::string canonical = canonicalPath(path);
    for (const auto& root : state().roots)
      if (isWithin(canonical, root)) return FolderResult::closed();
  }
  return FolderResult::fromError(makeFolders());
}

FolderResult makeFolderUnlessClosed(const std::string& path, unsigned mode) {
  return makeFoldersUnlessClosed(path, [&] {
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST ? 0 : errno;
  });
}

}  // namespace core
