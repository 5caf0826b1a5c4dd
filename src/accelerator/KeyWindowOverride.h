// Replaces the application's key-window lookup for the whole process: the topmost visible
// full-screen window that is not a keyboard or text-effects window, else the platform's own
// answer. So the accelerator's small floating window laid over the game is never the key window.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/ui/Application.h"

namespace accelerator {

// The class whose lookup was replaced, recorded once.
struct HookedClassInfo {
  objc::ClassRef cls;
  objc::ClassRef metaCls;
  objc::ClassRef superCls;
};

void captureClassInfo(HookedClassInfo& info, const objc::ClassRef& cls);

// The platform's own lookup, kept when the override is installed (empty until then).
ui::Application::KeyWindowLookup::Function& originalKeyWindowImp();
const HookedClassInfo& hookedClassInfo();

// Installs the replacement (once; later calls change nothing). Runs before main as the load hook
// of order objc::LoadOrderKeyWindow.
void installKeyWindowOverride();

// The replacement lookup: the shared application's windows are walked whatever the receiver;
// the receiver only matters for the fallback.
ui::WindowRef topmostFullScreenKeyWindow(ui::Application& receiver);

}  // namespace accelerator
