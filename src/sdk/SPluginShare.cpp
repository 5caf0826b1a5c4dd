/*
 * Default share plugin, registered under tag 1: the constructor exports one selector-style
 * operation that reaches the virtual single-argument share, and each share method writes a debug
 * line only while SDK debugging is on, printing absent contents as nil.
 */
#include "sdk/SPluginShare.h"

#include "platform/core/Format.h"
#include "sdk/SDKLog.h"

OBJC_REGISTER(SPluginShare, SPlugin) {}

namespace {
// Turns absent contents into an empty value, so the %@ in the debug lines prints nil and never
// reads an empty optional.
ns::Value orNil(const std::optional<ns::Dictionary>& d) { return d ? ns::Value(*d) : ns::Value(); }
}  // namespace

SPluginShare::SPluginShare() : SPlugin(1) {
  // The operation's argument is read as a dictionary and its result is always an empty value.
  exportOperation("doShareWithContents:", [this](const ns::Value& v) {
    doShareWithContents(v.dictionary());
    return ns::Value();
  });
}

void SPluginShare::doShareWithContents(const std::optional<ns::Dictionary>& contents) {
  if (!SDKDebugEnabled()) return;
  SDKLog(ns::format("%s contents=%@", "-[SPluginShare doShareWithContents:]", orNil(contents)));
}

void SPluginShare::doShareWithContentsToSocial(const std::optional<ns::Dictionary>& contents, std::uint64_t toSocial) {
  if (!SDKDebugEnabled()) return;
  SDKLog(ns::format("%s contents=%@  social=%lu", "-[SPluginShare doShareWithContents:toSocial:]", orNil(contents),
                    toSocial));
}

void SPluginShare::doShareWithContentsToSocials(const std::optional<ns::Dictionary>& contents,
                                                const ns::Array& toSocials) {
  if (!SDKDebugEnabled()) return;
  SDKLog(ns::format("%s contents=%@  socials=%@", "-[SPluginShare doShareWithContents:toSocials:]", orNil(contents),
                    toSocials));
}
