#include "platform/system/Exit.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/ExitProducers.h"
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

ExitState& state() {
  static auto* s = new ExitState;  // used while the process ends
  return *s;
}

}  // namespace

int addExitHook(ExitHook hook) {
  std::lock_guard lock(state().mutex);
  int token = state().nextToken++;
  state().hooks.emplace(token, std::move(hook));
  return token;
}

void removeExitHook(int token) {
  std::lock_guard lock(state().mutex);
  state().hooks.erase(token);
}

void setExitHandler(std::function<void(int status)> handler) {
  std::lock_guard lock(state().mutex);
  state().handler = std::move(handler);
}

void exit(int status) {
  std::vector<ExitHook> hooks;
  std::function<void(int)> handler;
  {
    std::lock_guard lock(state().mutex);
    for (auto it = state().hooks.rbegin(); it != state().hooks.rend(); ++it) hooks.push_back(it->second);
    handler = state().handler;
  }
  // When the process really ends, the threads that work on their own end first: the hooks and
  // the static destructors after them free what those threads use. (An installed handler takes
  // the exit instead, and the process goes on with its pages.)
  if (!handler) core::endExitProducers(kProducersWaitSeconds);
  for (auto& h : hooks) h(status);
  ns::UserDefaults::flushStandardUserDefaults();
  if (handler) {
    handler(status);
    return;
  }
  std::exit(status);
}

}  // namespace sys
