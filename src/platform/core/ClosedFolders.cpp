#include "platform/core/ClosedFolders.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

namespace core {

namespace {

struct ClosedFolders {
  std::shared_mutex mutex;  // shared while folders are made, exclusive while closing
  std::vector<std::string> roots;
};

ClosedFolders& closed() {
  static auto* state = new ClosedFolders;  // never destroyed: used from exit hooks
  return *state;
}

std::string normal(const std::string& path) {
  std::string p = std::filesystem::path(path).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool isWithin(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root == "/" || path[root.size()] == '/'));
}

}  // namespace

void closeFolders(const std::vector<std::string>& roots) {
  std::unique_lock lock(closed().mutex);
  for (const auto& root : roots)
    if (!root.empty()) closed().roots.push_back(normal(root));
}

void reopenFolders() {
  std::unique_lock lock(closed().mutex);
  closed().roots.clear();
}

bool makeFoldersUnlessClosed(const std::string& path, const std::function<bool()>& makeFolders) {
  std::shared_lock lock(closed().mutex);
  if (!closed().roots.empty()) {
    std::error_code ec;
    std::string absolute = normal(std::filesystem::absolute(path, ec).string());
    if (ec) absolute = normal(path);
    for (const auto& root : closed().roots) {
      if (isWithin(absolute, root)) {
        errno = EACCES;
        return false;
      }
    }
  }
  return makeFolders();
}

}  // namespace core
