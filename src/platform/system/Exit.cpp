#include "platform/system/Exit.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/foundation/UserDefaults.h"

namespace sys {

namespace {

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
  for (auto& h : hooks) h(status);
  ns::UserDefaults::flushStandardUserDefaults();
  if (handler) {
    handler(status);
    return;
  }
  std::exit(status);
}

}  // namespace sys
