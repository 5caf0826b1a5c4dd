// Finds the game-service SDK's modules by tag (0 platform, 1 share), which is how plugins report
// results without knowing the module objects.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/SModule.h"

class SModuleManager;
using SModuleManagerRef = std::shared_ptr<SModuleManager>;

class SModuleManager {
 public:
  static SModuleManagerRef getInstance();

  // Ignored when a module with the same tag is registered.
  void addModule(const SModuleRef& module);
  // The first module with the tag, or null.
  SModuleRef getModule(std::int64_t tag) const;
  const std::vector<SModuleRef>& modules() const { return modules_; }
  void setModules(std::vector<SModuleRef> modules) { modules_ = std::move(modules); }

  static void resetForTesting();

 private:
  std::vector<SModuleRef> modules_;
};
