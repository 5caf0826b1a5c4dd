/*
 * Keeps one share module per process, made lazily and registered with SModuleManager by the call
 * that made it. Each share call fetches plugin 1 from SPluginManager, casts it to SPluginShare and
 * forwards the contents unchanged, so every call raises when that plugin is missing.
 */
#include "sdk/QNSDKShare.h"

#include <mutex>

#include "platform/core/Exception.h"
#include "sdk/SModuleManager.h"
#include "sdk/SPluginManager.h"

OBJC_REGISTER(QNSDKShare, SModule) {}

namespace {
std::mutex gShareInstanceMutex;
QNSDKShareRef& gShareInstance = *new QNSDKShareRef();
}  // namespace

QNSDKShareRef QNSDKShare::getInstance() {
  QNSDKShareRef made;
  {
    std::lock_guard lock(gShareInstanceMutex);
    if (gShareInstance) return gShareInstance;
    gShareInstance = made = std::make_shared<QNSDKShare>();
  }
  // Registration happens outside the lock and only in the call that made the module.
  SModuleManager::getInstance()->addModule(made);
  return made;
}

void QNSDKShare::resetForTesting() {
  std::lock_guard lock(gShareInstanceMutex);
  gShareInstance.reset();
}

SPluginShareRef QNSDKShare::getPlugin() {
  // Null when there is no plugin 1 or when that plugin is not an SPluginShare; either case raises.
  auto plugin = std::dynamic_pointer_cast<SPluginShare>(SPluginManager::getInstance()->getPlugin(1));
  if (!plugin)
    objc::Exception::raise("getPlugin",
                           "未找到分享插件(SShareWrapper)：请将分享插件库添加到工程中，"
                           "并设置链接选项以加载所链接库中的全部类和类别");
  return plugin;
}

void QNSDKShare::doShareWithContents(const std::optional<ns::Dictionary>& contents) {
  getPlugin()->doShareWithContents(contents);
}

void QNSDKShare::doShareWithContentsToSocial(const std::optional<ns::Dictionary>& contents, std::uint64_t toSocial) {
  getPlugin()->doShareWithContentsToSocial(contents, toSocial);
}

void QNSDKShare::doShareWithContentsToSocials(const std::optional<ns::Dictionary>& contents,
                                              const ns::Array& toSocials) {
  getPlugin()->doShareWithContentsToSocials(contents, toSocials);
}
