/*
 * Keeps one platform module per process, made lazily and registered with SModuleManager by the
 * call that made it. Each game-facing call fetches plugin 0 from SPluginManager, casts it to
 * SPluginPlatform and forwards to it, so every call raises when no such plugin is present.
 * isLogined and hasPlatformUserEnter are built on other calls rather than asking the plugin
 * directly.
 */
#include "sdk/QNSDKPlatform.h"

#include <mutex>

#include "platform/core/Exception.h"
#include "sdk/SModuleManager.h"
#include "sdk/SPluginManager.h"

OBJC_REGISTER(QNSDKPlatform, SModule) {}

namespace {
std::mutex gPlatformInstanceMutex;
QNSDKPlatformRef& gPlatformInstance = *new QNSDKPlatformRef();
}  // namespace

QNSDKPlatformRef QNSDKPlatform::getInstance() {
  QNSDKPlatformRef made;
  {
    std::lock_guard lock(gPlatformInstanceMutex);
    // Once the module exists, later callers return here and never register it again.
    if (gPlatformInstance) return gPlatformInstance;
    gPlatformInstance = made = std::make_shared<QNSDKPlatform>();
  }
  // addModule runs after the lock is released, so SModuleManager is never called while
  // gPlatformInstanceMutex is held. It runs once for each module made, including again after a
  // reset.
  SModuleManager::getInstance()->addModule(made);
  return made;
}

void QNSDKPlatform::resetForTesting() {
  std::lock_guard lock(gPlatformInstanceMutex);
  // Clears only this pointer; the next getInstance makes and registers a new module.
  gPlatformInstance.reset();
}

SPluginPlatformRef QNSDKPlatform::getPlugin() {
  // The cast yields null both when there is no plugin 0 and when that plugin is not an
  // SPluginPlatform; either case raises.
  auto plugin = std::dynamic_pointer_cast<SPluginPlatform>(SPluginManager::getInstance()->getPlugin(0));
  if (!plugin)
    objc::Exception::raise("getPlugin",
                           "未找到平台插件(SPlatformWrapper)：请将平台插件库添加到工程中，"
                           "并设置链接选项以加载所链接库中的全部类和类别");
  return plugin;
}

void QNSDKPlatform::doLogin() { getPlugin()->doLogin(); }
void QNSDKPlatform::doAccountSwitch() { getPlugin()->doAccountSwitch(); }
void QNSDKPlatform::doPay(const std::optional<ns::Dictionary>& params) { getPlugin()->doPay(params); }
void QNSDKPlatform::doAntiAddictionQuery() { getPlugin()->doAntiAddictionQuery(); }
void QNSDKPlatform::doEnterPlatform() { getPlugin()->doEnterPlatform(); }
void QNSDKPlatform::onRoleLevelUpgrade(std::uint64_t newRoleLevel) { getPlugin()->onRoleLevelUpgrade(newRoleLevel); }
void QNSDKPlatform::onRoleNameUpdate(const std::optional<std::string>& newRoleName) {
  getPlugin()->onRoleNameUpdate(newRoleName);
}
void QNSDKPlatform::setRoleInfo(const std::optional<ns::Dictionary>& params) { getPlugin()->setRoleInfo(params); }
void QNSDKPlatform::setHoverButtonLocation(std::uint64_t location) { getPlugin()->setHoverButtonLocation(location); }
void QNSDKPlatform::setHoverButtonHidden(bool isHidden) { getPlugin()->setHoverButtonHidden(isHidden); }
std::optional<ns::Dictionary> QNSDKPlatform::getUser() { return getPlugin()->getUser(); }
// True whenever the plugin returns a user dictionary at all, so an empty dictionary still counts
// as logged in.
bool QNSDKPlatform::isLogined() { return getUser().has_value(); }
bool QNSDKPlatform::isPaying() { return getPlugin()->isPaying(); }
bool QNSDKPlatform::hasPlatformUserCenter() { return getPlugin()->hasPlatformUserCenter(); }
bool QNSDKPlatform::hasPlatformUserEnter() { return hasPlatformUserCenter(); }
