#include "platform/system/Exit.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/ExitProducers.h"
#include "platform/core/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace sys {

namespace {

// How long the exit waits for the threads that work on their own (a script stuck in a call that
// waits for the exiting thread holds its thread until this passes).
constexpr double kProducersWaitSeconds = 3;

struct ExitState {
  std::mutex mutex;
  std::map<int, ExitHook> hooks;
  int nextToken = 1;
  std::function<void(int)> handler;
};

ExitState& exitState() {
  static auto* s = new ExitState;  // used while the process ends
  return *s;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

std::string threadName(const std::string& id) {
  std::string name;
  std::getline(std::ifstream("/proc/self/task/" + id + "/comm"), name);
  return name;
}

// The names of the process's threads other than the calling one (/proc/self/task). Under
// ThreadSanitizer the sanitizer's own background thread is not the process's: it keeps the
// process's name, which none of our threads does (each is named for what it serves).
std::vector<std::string> otherThreads() {
  std::vector<std::string> names;
  const long self = ::syscall(SYS_gettid);
  std::map<long, std::string> others;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return names;
  while (dirent* entry = ::readdir(tasks)) {
    const std::string id = entry->d_name;
    if (id == "." || id == "..") continue;
    const long tid = std::strtol(id.c_str(), nullptr, 10);
    if (tid <= 0 || tid == self) continue;
    const std::string name = threadName(id);
    others.emplace(tid, name.empty() ? id : name);
  }
  ::closedir(tasks);
  if (kThreadSanitizer) {
    const std::string processName = threadName(std::to_string(::getpid()));
    std::erase_if(others, [&](const auto& entry) { return entry.second == processName; });
  }
  for (auto& [tid, name] : others) names.push_back(std::move(name));
  return names;
}

}  // namespace

int addExitHook(ExitHook hook) {
  std::lock_guard lock(exitState().mutex);
  int token = exitState().nextToken++;
  exitState().hooks.emplace(token, std::move(hook));
  return token;
}

void removeExitHook(int token) {
  std::lock_guard lock(exitState().mutex);
  exitState().hooks.erase(token);
}

void setExitHandler(std::function<void(int status)> handler) {
  std::lock_guard lock(exitState().mutex);
  exitState().handler = std::move(handler);
}

void exit(int status) {
  std::vector<ExitHook> hooks;
  std::function<void(int)> handler;
  {
    std::lock_guard lock(exitState().mutex);
    for (auto it = exitState().hooks.rbegin(); it != exitState().hooks.rend(); ++it) hooks.push_back(it->second);
    handler = exitState().handler;
  }
  // When the process really ends, the threads that work on their own end first: the hooks and
  // the static destructors after them free what those threads use. (An installed handler takes
  // the exit instead, and the process goes on with its pages.)
  if (!handler) {
    core::endExitProducers(kProducersWaitSeconds);
    // Every thread should be gone by now; one that is not may read what the hooks free.
    auto others = otherThreads();
    if (!others.empty()) {
      std::string names;
      for (const auto& n : others) names += (names.empty() ? "" : ", ") + n;
      ns::log("exit: threads still running as the exit hooks start: " + names);
    }
  }
  for (auto& h : hooks) h(status);
  ns::UserDefaults::flushStandardUserDefaults();
  if (handler) {
    handler(status);
    return;
  }
  std::exit(status);
}

}  // namespace sys
