/*
 * Gives an object a key text: the uppercase hex MD5 of its description. It is worked out once and
 * stored as an associated value, so later calls return the same key.
 */
#include "usercenter/account/ui/NSObjectCXRWindow.h"

#include "platform/core/Format.h"
#include "platform/runtime/AssociatedObjects.h"
#include "platform/security/Digest.h"

namespace {
// The association key "md5KeyChar": its address is the key.
const char md5KeyChar = 0;
}  // namespace

std::string NSObjectCXRWindow::md5Key(const objc::Object& object) {
  ns::Value cached = objc::getAssociatedObject(object, &md5KeyChar);
  // An empty cached text counts as none and is worked out again.
  if (auto text = cached.string(); text && !text->empty()) return std::string(*text);
  std::string key = getCurrentMd5Key(object);
  objc::setAssociatedObject(object, &md5KeyChar, ns::Value(key), objc::AssociationPolicy::RetainNonatomic);
  return key;
}

std::string NSObjectCXRWindow::getCurrentMd5Key(const objc::Object& object) {
  ns::Bytes digest = cc::md5(object.description());
  std::string hex;
  hex.reserve(digest.size() * 2);
  // Each byte becomes two hex digits, so a 16-byte digest gives 32 characters.
  for (uint8_t byte : digest) hex += ns::format("%02X", static_cast<unsigned>(byte));
  return hex;
}
