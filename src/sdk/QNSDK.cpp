/*
 * Keeps the SDK facade as one lazily made process-wide object. Making it brings up the platform
 * and share modules, loads the plugins and sets the HUD defaults. initWithParams must then run on
 * the main thread: it sets up the request cache, stores the game parameters as app info and
 * initialises the plugins. resetForTesting drops the facade first and then resets each of the
 * other shared objects.
 */
#include "sdk/QNSDK.h"

#include <mutex>

#include "platform/core/Exception.h"
#include "sdk/QNSDKPlatform.h"
#include "sdk/QNSDKShare.h"
#include "sdk/SDKLineBudget.h"
#include "sdk/SDataCenter.h"
#include "sdk/SHUD.h"
#include "sdk/SHttpUtils.h"
#include "sdk/SModuleManager.h"
#include "sdk/SPluginManager.h"
#include "sdk/SRequestCacheManager.h"
#include "sdk/SDKMainThread.h"

namespace {
// Recursive: a plugin created during init may ask for the facade.
std::recursive_mutex gInstanceMutex;
// The pointer is allocated with new and never deleted, so it is not destroyed at exit, and a call
// made during static teardown still finds a live object.
QNSDKRef& gInstance = *new QNSDKRef();
}  // namespace

QNSDKRef QNSDK::getInstance() {
  std::lock_guard lock(gInstanceMutex);
  // The facade is made and its constructor runs while the lock is held, so concurrent first calls
  // all get the same instance.
  if (!gInstance) gInstance = std::make_shared<QNSDK>();
  return gInstance;
}

void QNSDK::resetForTesting() {
  {
    std::lock_guard lock(gInstanceMutex);
    // Only the facade pointer is cleared under the lock. The other resets run after the lock is
    // released, and any caller still holding the old reference keeps that object alive.
    gInstance.reset();
  }
  QNSDKPlatform::resetForTesting();
  QNSDKShare::resetForTesting();
  SModuleManager::resetForTesting();
  SPluginManager::resetForTesting();
  SRequestCacheManager::resetForTesting();
  SDataCenter::resetForTesting();
  SDKLineBudget::shared().resetForTesting();
}

QNSDK::QNSDK() {
  // Each module's getInstance registers it with SModuleManager. Both modules therefore exist
  // before the plugins are loaded.
  QNSDKPlatform::getInstance();
  QNSDKShare::getInstance();
  SPluginManager::getInstance()->loadAllPlugins();
  SHUD::defaultSettings();
}

void QNSDK::initWithParams(const std::optional<ns::Dictionary>& params) {
  SDK_ASSERT_MAIN();
  // Absent or empty parameters raise before anything is set up, so no cache or app info is left
  // half-made.
  if (!params || params->empty()) objc::Exception::raise("init", "初始化参数为空");
  SRequestCacheManager::getInstance()->setup();
  // The app info is stored before the plugins are initialised.
  SDataCenter::getInstance()->setAppInfo(std::make_shared<SAppInfo>(params->copy()));
  SPluginManager::getInstance()->initialize();
}

void QNSDK::setDebug(bool debug) { SDataCenter::getInstance()->setDebugEnabled(debug); }

void QNSDK::setAppRootViewController(std::shared_ptr<ui::ViewController> controller) {
  SDataCenter::getInstance()->setAppRootViewController(std::move(controller));
}

std::string QNSDK::getSDKVersion() const { return kQNSDKVersion; }
