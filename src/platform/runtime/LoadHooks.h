// Load hooks: work the system does "when a class is loaded", before the application's main
// code runs (rebinding clock functions, swapping platform methods, building caches). Hooks
// register at static-init time from any file; they run once, in a fixed order that never
// depends on the order files were initialised in, when main (or the test harness) calls
// runLoadHooks().
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace objc {

// The system's hooks, in the order they run.
inline constexpr int LoadOrderAcceleratorClock = 100;     // the speed accelerator rebinds the clock functions
inline constexpr int LoadOrderTaskNotifications = 200;    // the HTTP client swaps task resume/suspend
inline constexpr int LoadOrderModelMapping = 300;         // model-mapping caches (the refresh categories among them)
inline constexpr int LoadOrderKeyWindow = 400;            // the key-window lookup override

// Hooks run in ascending order, equal orders in registration order. A hook registered once the
// hooks have run (a library loaded later) runs at once. A hook that throws is logged and the
// others still run.
void registerLoadHook(int order, std::string name, std::function<void()> hook);
// Runs the registered hooks; every later call does nothing.
void runLoadHooks();
// The names of the hooks that have run, in the order they ran.
std::vector<std::string> ranLoadHooks();

}  // namespace objc

#define OBJC_LOAD_HOOK_CONCAT_INNER(a, b) a##b
#define OBJC_LOAD_HOOK_CONCAT(a, b) OBJC_LOAD_HOOK_CONCAT_INNER(a, b)
// At namespace scope, followed by the hook's body:
//   OBJC_LOAD_HOOK(objc::LoadOrderKeyWindow, "key window override") { ... }
#define OBJC_LOAD_HOOK(order, name) OBJC_LOAD_HOOK_IMPL(order, name, __COUNTER__)
#define OBJC_LOAD_HOOK_IMPL(order, name, id)                                                          \
  static void OBJC_LOAD_HOOK_CONCAT(objcLoadHook_, id)();                                             \
  [[maybe_unused]] static const bool OBJC_LOAD_HOOK_CONCAT(objcLoadHookRegistered_, id) =             \
      (::objc::registerLoadHook(order, name, &OBJC_LOAD_HOOK_CONCAT(objcLoadHook_, id)), true); \
  static void OBJC_LOAD_HOOK_CONCAT(objcLoadHook_, id)()
