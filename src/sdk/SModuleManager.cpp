/*
 * Keeps one process-wide module manager, created on first use under a mutex. Its holder is
 * allocated with new and never freed, so it survives static destruction. resetForTesting swaps in
 * a fresh, empty manager.
 */
#include "sdk/SModuleManager.h"

#include <mutex>

namespace {
std::mutex gModuleManagerInstanceMutex;
SModuleManagerRef& gModuleManagerInstance = *new SModuleManagerRef();
}  // namespace

SModuleManagerRef SModuleManager::getInstance() {
  std::lock_guard lock(gModuleManagerInstanceMutex);
  if (!gModuleManagerInstance) gModuleManagerInstance = std::make_shared<SModuleManager>();
  return gModuleManagerInstance;
}

void SModuleManager::resetForTesting() {
  std::lock_guard lock(gModuleManagerInstanceMutex);
  gModuleManagerInstance = std::make_shared<SModuleManager>();
}

void SModuleManager::addModule(const SModuleRef& module) {
  if (!module) return;
  // The first module registered for a tag wins, and later ones are dropped.
  for (const auto& m : modules_)
    if (m->tag() == module->tag()) return;
  modules_.push_back(module);
}

SModuleRef SModuleManager::getModule(std::int64_t tag) const {
  for (const auto& m : modules_)
    if (m->tag() == tag) return m;
  return nullptr;
}
