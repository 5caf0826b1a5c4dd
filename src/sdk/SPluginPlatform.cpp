/*
 * Gives the platform plugin tag 0 and maps each selector the host may call by name onto a virtual
 * method. The one argument and the result are converted between ns::Value and typed values. The
 * base methods only write debug logs. Each exported lambda calls through this, so a subclass's
 * override is what a name reaches.
 */
#include "sdk/SPluginPlatform.h"

#include "platform/core/Format.h"
#include "sdk/SDKLog.h"
#include "sdk/SValueReaders.h"

OBJC_REGISTER(SPluginPlatform, SPlugin) {}

namespace {

// An absent optional becomes nil rather than an empty string or dictionary, so the caller can tell
// "none" from empty.
ns::Value optionalText(const std::optional<std::string>& s) { return s ? ns::Value(*s) : ns::Value(); }
ns::Value optionalDictionary(const std::optional<ns::Dictionary>& d) { return d ? ns::Value(*d) : ns::Value(); }
std::optional<std::string> textArgument(const ns::Value& v) { return STextValue(v); }

}  // namespace

SPluginPlatform::SPluginPlatform() : SPlugin(0) {
  // Each lambda captures this. The table is a member of this plugin, so an operation is only
  // reached through a plugin that exists.
  exportOperation("getPlatformKey", [this](const ns::Value&) { return optionalText(getPlatformKey()); });
  exportOperation("getPlatformSDKVersion", [this](const ns::Value&) { return optionalText(getPlatformSDKVersion()); });
  exportOperation("getPlatformSDKParams", [this](const ns::Value&) { return optionalDictionary(getPlatformSDKParams()); });
  exportOperation("getUser", [this](const ns::Value&) { return optionalDictionary(getUser()); });
  exportOperation("hasPlatformUserCenter", [this](const ns::Value&) { return ns::Value(hasPlatformUserCenter()); });
  exportOperation("getCustomRequestParams",
                  [this](const ns::Value&) { return optionalDictionary(getCustomRequestParams()); });
  // shouldAutorotate may give no answer; that case reaches the caller as nil, not false.
  exportOperation("shouldAutorotate", [this](const ns::Value&) {
    auto answer = shouldAutorotate();
    return answer ? ns::Value(*answer) : ns::Value();
  });
  exportOperation("doLogin", [this](const ns::Value&) {
    doLogin();
    return ns::Value();
  });
  exportOperation("doAccountSwitch", [this](const ns::Value&) {
    doAccountSwitch();
    return ns::Value();
  });
  // Selectors ending in a colon take the one argument; an argument that is not a dictionary
  // reaches doPay as no dictionary.
  exportOperation("doPay:", [this](const ns::Value& v) {
    doPay(v.dictionary());
    return ns::Value();
  });
  exportOperation("doAntiAddictionQuery", [this](const ns::Value&) {
    doAntiAddictionQuery();
    return ns::Value();
  });
  exportOperation("doEnterPlatform", [this](const ns::Value&) {
    doEnterPlatform();
    return ns::Value();
  });
  exportOperation("onRoleLevelUpgrade:", [this](const ns::Value& v) {
    onRoleLevelUpgrade(static_cast<std::uint64_t>(SIntegerValue(v)));
    return ns::Value();
  });
  exportOperation("onRoleNameUpdate:", [this](const ns::Value& v) {
    onRoleNameUpdate(textArgument(v));
    return ns::Value();
  });
  exportOperation("setRoleInfo:", [this](const ns::Value& v) {
    setRoleInfo(v.dictionary());
    return ns::Value();
  });
  exportOperation("setHoverButtonLocation:", [this](const ns::Value& v) {
    setHoverButtonLocation(static_cast<std::uint64_t>(SIntegerValue(v)));
    return ns::Value();
  });
  exportOperation("setHoverButtonHidden:", [this](const ns::Value& v) {
    // Any nonzero integer hides the button: 2 counts as hidden, 0 as shown.
    setHoverButtonHidden(SIntegerValue(v) != 0);
    return ns::Value();
  });
}

// Base behaviour for the account calls: log the method name and do nothing else.
void SPluginPlatform::doLogin() { SDKDebugLog(ns::format("%s", "-[SPluginPlatform doLogin]")); }

void SPluginPlatform::doAccountSwitch() { SDKDebugLog(ns::format("%s", "-[SPluginPlatform doAccountSwitch]")); }

void SPluginPlatform::doPay(const std::optional<ns::Dictionary>& params) {
  // Returns before formatting, so the dictionary is turned into text only when debug output is on.
  if (!SDKDebugEnabled()) return;
  SDKLog(ns::format("%s params=%@", "-[SPluginPlatform doPay:]", params ? ns::Value(*params) : ns::Value()));
}

void SPluginPlatform::doAntiAddictionQuery() {
  SDKDebugLog(ns::format("%s", "-[SPluginPlatform doAntiAddictionQuery]"));
}

void SPluginPlatform::doEnterPlatform() { SDKDebugLog(ns::format("%s", "-[SPluginPlatform doEnterPlatform]")); }

void SPluginPlatform::onRoleLevelUpgrade(std::uint64_t newRoleLevel) {
  SDKDebugLog(ns::format("%s newRoleLevel=%lu", "-[SPluginPlatform onRoleLevelUpgrade:]", newRoleLevel));
}

void SPluginPlatform::onRoleNameUpdate(const std::optional<std::string>& newRoleName) {
  SDKDebugLog(ns::format("%s newRoleName=%@", "-[SPluginPlatform onRoleNameUpdate:]",
                         newRoleName ? ns::Value(*newRoleName) : ns::Value()));
}

void SPluginPlatform::setRoleInfo(const std::optional<ns::Dictionary>& params) {
  // Same early return as doPay: the role dictionary is formatted only when debug output is on.
  if (!SDKDebugEnabled()) return;
  SDKLog(ns::format("%s params=%@", "-[SPluginPlatform setRoleInfo:]", params ? ns::Value(*params) : ns::Value()));
}

void SPluginPlatform::setHoverButtonLocation(std::uint64_t location) {
  SDKDebugLog(ns::format("%s location=%lu", "-[SPluginPlatform setHoverButtonLocation:]", location));
}

void SPluginPlatform::setHoverButtonHidden(bool isHidden) {
  SDKDebugLog(ns::format("%s isHidden=%d", "-[SPluginPlatform setHoverButtonHidden:]", isHidden ? 1 : 0));
}
