/*
 * Installs, once and before main, a replacement for the application's key-window lookup, and keeps
 * the platform's own lookup as the fallback. installKeyWindowOverride records the application
 * class with its metaclass and superclass in gInfo, then swaps topmostFullScreenKeyWindow into the
 * lookup. The replacement gathers the shared application's windows, logs the list whenever it
 * differs from the last one seen, and hands a summary of each window to
 * topmostFullScreenKeyWindowIndex. When that rule picks none, the saved original answers, or null
 * if nothing was saved.
 */
#include "accelerator/KeyWindowOverride.h"

#include <mutex>
#include <vector>

#include "accelerator/KeyWindowRule.h"
#include "platform/core/Log.h"
#include "platform/runtime/LoadHooks.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/core/NoDestructor.h"

namespace accelerator {

namespace {
// Never destroyed, so a lookup made during process teardown still finds it.
core::NoDestructor<HookedClassInfo> gInfo;
std::once_flag gInstalled;
}  // namespace

void captureClassInfo(HookedClassInfo& info, const objc::ClassRef& cls) {
  info.cls = cls;
  info.metaCls = cls ? objc::classOf(*cls) : nullptr;
  info.superCls = cls ? cls->superclass() : nullptr;
}

ui::Application::KeyWindowLookup::Function& originalKeyWindowImp() {
  // Allocated and never freed, so it outlives static destruction too.
  static auto* original = new ui::Application::KeyWindowLookup::Function();
  return *original;
}

const HookedClassInfo& hookedClassInfo() { return *gInfo; }

ui::WindowRef topmostFullScreenKeyWindow(ui::Application& receiver) {
  auto app = ui::Application::sharedApplication();
  std::vector<ui::WindowRef> windows = app ? app->windows() : std::vector<ui::WindowRef>();
  // Written when the windows change, not at every lookup: the key window is looked up all the time.
  static std::mutex loggedMutex;
  static core::NoDestructor<std::vector<const void*>> logged;
  std::vector<const void*> now;
  for (auto& w : windows) now.push_back(w.get());
  bool changed;
  {
    std::lock_guard lock(loggedMutex);
    // Compared by window pointers in order, so the same windows in a new order count as a change
    // and are logged again.
    changed = now != *logged;
    if (changed) *logged = now;
  }
  if (changed) {
    ns::Array list;
    for (auto& w : windows) list.addObject(ns::Value(w));
    ns::Log("app.windows: %@", list);
  }
  std::vector<KeyWindowCandidate> candidates;
  candidates.reserve(windows.size());
  for (auto& w : windows) candidates.push_back({w->className(), w->isHidden(), w->windowLevel(), w->bounds()});
  // The index fits both vectors because the candidates were built from the windows in the same
  // order.
  if (auto index = topmostFullScreenKeyWindowIndex(candidates, ui::Screen::mainScreen()->bounds())) return windows[*index];
  auto& original = originalKeyWindowImp();
  return original ? original(receiver) : nullptr;
}

void installKeyWindowOverride() {
  std::call_once(gInstalled, [] {
    captureClassInfo(*gInfo, objc::getClass("UIApplication"));
    // Without the application class there is no lookup to replace.
    if (!gInfo->cls) return;
    // exchange hands back the lookup that was in place, which becomes the fallback.
    originalKeyWindowImp() = ui::Application::keyWindowLookup().exchange(&topmostFullScreenKeyWindow);
  });
}

OBJC_LOAD_HOOK(objc::LoadOrderKeyWindow, "accelerator key-window override") { installKeyWindowOverride(); }

}  // namespace accelerator
