#include "platform/web/LocalFiles.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Bundle.h"

namespace web {

namespace {
// The path with every link followed, or "" when it does not resolve.
std::string realPath(const std::string& path) {
  if (path.empty()) return "";
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return "";
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool within(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  if (path == folder) return true;
  std::string prefix = folder.back() == '/' ? folder : folder + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

// Why the path (as written, and resolved) is no file a page may be or read, or "".
std::string kindRefusal(const std::string& path, const std::string& resolved, bool folder) {
  // As written too: "/proc/self/fd/N" resolves to whatever the descriptor holds.
  std::string written = std::filesystem::path(path).lexically_normal().string();
  for (const char* kernel : {"/proc", "/sys", "/dev"})
    if (within(written, kernel) || within(resolved, kernel)) return "a file of the system";
  if (resolved.empty()) return "no such file";
  struct stat st;
  if (::stat(resolved.c_str(), &st) != 0) return "no such file";
  if (S_ISREG(st.st_mode) || (folder && S_ISDIR(st.st_mode))) return "";
  return S_ISDIR(st.st_mode) ? "a folder" : "not a regular file";
}
}  // namespace

std::string bundlePageRefusal(const ns::URL& url, bool folder) {
  if (!url.isFileURL()) return "not a local address";
  std::string path = url.path();
  std::string resolved = realPath(path);
  if (std::string why = kindRefusal(path, resolved, folder); !why.empty()) return why;
  auto bundle = ns::Bundle::mainBundle();
  if (!bundle || !within(resolved, realPath(bundle->bundlePath()))) return "outside the app's bundle";
  return "";
}

std::string localFileRefusal(const ns::URL& url) {
  if (!url.isFileURL()) return "not a local address";
  std::string path = url.path();
  return kindRefusal(path, realPath(path), false);
}

}  // namespace web
