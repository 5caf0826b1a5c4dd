/*
 * Keeps one process-wide record of the app's container and device directories, set either by
 * configure() or lazily on the first lookup, where ensureConfigured() falls back to
 * configureDefault() with the main bundle's identifier. configure() snapshots the registered
 * observers and runs their will-change halves only if a sandbox already existed. It then creates
 * the directories, swaps the paths in under the state lock, bumps the generation, and runs the
 * did-change halves. Observers live in their own map behind a second mutex, and the two locks are
 * never held together, so callbacks run with no sandbox lock held.
 */
#include "platform/foundation/Sandbox.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/ClosedFolders.h"
#include "platform/core/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"

namespace ns {

namespace {

// `mutex` guards configured, container, device and generation; `observersMutex` guards observers
// and nextToken. Each observer entry maps a token to a pair whose first member is the will-change
// callback and whose second is the did-change callback.
struct SandboxState {
  std::mutex mutex;
  bool configured = false;
  std::string container;
  std::string device;
  std::uint64_t generation = 0;
  std::mutex observersMutex;
  std::map<int, std::pair<Sandbox::Observer, Sandbox::Observer>> observers;
  int nextToken = 1;
};

SandboxState& state() {
  static auto* s = new SandboxState;  // never destroyed: used from exit hooks
  return *s;
}

// mkdir -p, then the mode for the last level.
void makeDirectory(const std::string& path, unsigned mode) {
  ErrorRef error;
  // On failure the path is only logged and the chmod is skipped; configure() still records the
  // path as the sandbox.
  if (!FileManager::defaultManager()->createDirectoryAtPath(path, true, Dictionary(), &error)) {
    ns::Log("Sandbox: cannot create %@: %@", path, error ? error->localizedDescription() : std::string());
    return;
  }
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

// A relative path is joined onto the current working directory, so `configure("box", ...)` run
// from /home/u resolves against /home/u. If getcwd fails, for example because the directory is
// longer than the 4096-byte buffer, the path comes back still relative.
std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return stringByAppendingPathComponent(path, "");
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) return stringByAppendingPathComponent(buf, path);
  return path;
}

// Order of lookup: an absolute $XDG_DATA_HOME is used as is; otherwise an absolute $HOME, then the
// passwd entry, then /tmp, each with /.local/share appended. A relative XDG_DATA_HOME or HOME is
// ignored, so HOME=/home/u gives /home/u/.local/share.
std::string dataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string h = home && home[0] == '/' ? home : "";
  if (h.empty()) {
    if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  if (h.empty()) h = "/tmp";
  return h + "/.local/share";
}

void ensureConfigured() {
  {
    // The lock is released before configuring, because configure() takes the same non-recursive
    // mutex and would deadlock if it were still held.
    std::lock_guard<std::mutex> lock(state().mutex);
    if (state().configured) return;
  }
  std::string id;
  if (auto main = Bundle::mainBundle()) id = main->bundleIdentifier();
  // With no main bundle or an empty identifier, the container is named "app".
  Sandbox::configureDefault(id.empty() ? "app" : id);
}

std::string containerPath(const char* sub) {
  ensureConfigured();
  std::lock_guard<std::mutex> lock(state().mutex);
  // An empty `sub` returns the container itself with no trailing slash; "tmp" gives
  // "<container>/tmp".
  return sub[0] ? state().container + "/" + sub : state().container;
}

// The observers as they are now, to run outside the lock.
std::vector<std::pair<Sandbox::Observer, Sandbox::Observer>> observersNow() {
  std::vector<std::pair<Sandbox::Observer, Sandbox::Observer>> observers;
  std::lock_guard<std::mutex> lock(state().observersMutex);
  // The pairs are copied, so a callback may add or remove observers without blocking on
  // observersMutex. Observers removed during a run still fire from this snapshot.
  for (auto& [token, pair] : state().observers) observers.push_back(pair);
  return observers;
}

}  // namespace

void Sandbox::configure(const std::string& containerDirectory, const std::string& deviceDirectory) {
  // The snapshot is taken first, so an observer added while configure() runs misses both halves of
  // this switch.
  auto observers = observersNow();
  bool wasConfigured;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    wasConfigured = state().configured;
  }
  // On the very first configure there is no old container, so only the did-change halves run.
  if (wasConfigured) {
    for (auto& o : observers)
      if (o.first) o.first();
  }
  std::string container = absolute(containerDirectory);
  std::string device = absolute(deviceDirectory);
  // A new sandbox: folders closed for the one before may be made again.
  core::reopenFolders();
  // Both roots get 0700 and the standard subfolders 0755; only the last path level receives the
  // mode.
  makeDirectory(container, 0700);
  makeDirectory(device, 0700);
  for (const char* sub : {"Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"}) {
    makeDirectory(container + "/" + sub, 0755);
  }
  {
    // The new paths become visible only after the folders are made. The generation rises on every
    // call, even when the paths are unchanged, so configuring the same paths twice leaves it at 2.
    std::lock_guard<std::mutex> lock(state().mutex);
    state().container = container;
    state().device = device;
    state().configured = true;
    ++state().generation;
  }
  for (auto& o : observers)
    if (o.second) o.second();
}

void Sandbox::resetForTesting() {
  // A no-op when nothing is configured, so the will-change observers never run for a sandbox that
  // does not exist. No did-change observer runs here; the next lookup configures the default,
  // which runs them.
  if (!isConfigured()) return;
  for (auto& o : observersNow())
    if (o.first) o.first();
  std::lock_guard<std::mutex> lock(state().mutex);
  state().container.clear();
  state().device.clear();
  state().configured = false;
  ++state().generation;
}

void Sandbox::configureDefault(const std::string& bundleIdentifier) {
  // With HOME=/home/u and identifier "com.x.y" this gives
  // /home/u/.local/share/gamehost/containers/com.x.y and /home/u/.local/share/gamehost/device.
  std::string root = dataHome() + "/gamehost";
  configure(root + "/containers/" + safeComponent(bundleIdentifier), root + "/device");
}

bool Sandbox::isConfigured() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().configured;
}

std::string Sandbox::containerDirectory() { return containerPath(""); }

std::string Sandbox::deviceDirectory() {
  ensureConfigured();
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().device;
}

std::string Sandbox::documentsDirectory() { return containerPath("Documents"); }
std::string Sandbox::libraryDirectory() { return containerPath("Library"); }
std::string Sandbox::cachesDirectory() { return containerPath("Library/Caches"); }
std::string Sandbox::preferencesDirectory() { return containerPath("Library/Preferences"); }
std::string Sandbox::temporaryDirectory() { return containerPath("tmp"); }

std::uint64_t Sandbox::generation() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().generation;
}

int Sandbox::addObserver(Observer willChange, Observer didChange) {
  std::lock_guard<std::mutex> lock(state().observersMutex);
  // Tokens start at 1 and only increase, so none is reused; removing an unknown token erases
  // nothing.
  int token = state().nextToken++;
  state().observers.emplace(token, std::make_pair(std::move(willChange), std::move(didChange)));
  return token;
}

void Sandbox::removeObserver(int token) {
  std::lock_guard<std::mutex> lock(state().observersMutex);
  state().observers.erase(token);
}

std::string Sandbox::safeComponent(const std::string& name) {
  std::string out;
  // Works on single bytes, so every byte of a multi-byte UTF-8 character becomes "_": "com.ex
  // ample/é" gives "com.ex_ample___". Only the exact strings "." and ".." are replaced, so "..."
  // is kept.
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_';
    out.push_back(ok ? c : '_');
  }
  if (out.empty() || out == "." || out == "..") out = "_";
  return out;
}

std::string NSHomeDirectory() { return Sandbox::containerDirectory(); }

std::string NSTemporaryDirectory() { return Sandbox::temporaryDirectory() + "/"; }

Array NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory, unsigned long domainMask,
                                          bool expandTilde) {
  Array out;
  // Only the user-domain bit matters; a mask of 0, or any mask without that bit, gives an empty
  // array.
  if (!(domainMask & NSUserDomainMask)) return out;
  std::vector<std::string> subs;
  switch (directory) {
    case NSApplicationDirectory:
    case NSAllApplicationsDirectory:
      subs = {"Applications"};
      break;
    case NSLibraryDirectory:
    case NSAllLibrariesDirectory:
      subs = {"Library"};
      break;
    case NSDocumentationDirectory:
      subs = {"Library/Documentation"};
      break;
    case NSDocumentDirectory:
      subs = {"Documents"};
      break;
    case NSAutosavedInformationDirectory:
      subs = {"Library/Autosave Information"};
      break;
    case NSDesktopDirectory:
      subs = {"Desktop"};
      break;
    case NSCachesDirectory:
      subs = {"Library/Caches"};
      break;
    case NSApplicationSupportDirectory:
      subs = {"Library/Application Support"};
      break;
    case NSDownloadsDirectory:
      subs = {"Downloads"};
      break;
    case NSMoviesDirectory:
      subs = {"Movies"};
      break;
    case NSMusicDirectory:
      subs = {"Music"};
      break;
    case NSPicturesDirectory:
      subs = {"Pictures"};
      break;
    // NSUserDirectory and any unlisted kind leave `subs` empty and yield an empty array.
    default:
      break;
  }
  // With expandTilde false, NSDocumentDirectory gives "~/Documents" and touches no sandbox state;
  // with true it gives "<container>/Documents" and may configure the default sandbox first.
  std::string home = expandTilde ? NSHomeDirectory() : std::string("~");
  for (auto& s : subs) out.addObject(Value(home + "/" + s));
  return out;
}

}  // namespace ns
