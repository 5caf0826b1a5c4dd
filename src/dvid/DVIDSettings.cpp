/*
 * Reads the library's settings from the main bundle's Info.plist dictionary and falls back to the
 * built-in key texts. The aid server address is accepted only when it starts with https and is
 * then given a trailing slash.
 */
#include "dvid/DVIDSettings.h"

#include "platform/foundation/Bundle.h"

namespace dvid {

namespace {

std::optional<std::string> setting(const char* key) {
  auto bundle = ns::Bundle::mainBundle();
  if (!bundle) return std::nullopt;
  ns::Value settings = bundle->objectForInfoDictionaryKey(DVIDSettings::kInfoDictionaryKey);
  ns::Value value = settings[key];
  const std::string* text = value.string();
  // A missing bundle, a non-text value and an empty text all count as unset.
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

}  // namespace

const char* DVIDSettings::builtInHMACKey() { return "5b1i4n3h8v76y42y5u0d1m7p4p9l4k5a5s0y3a8l2q2c"; }

const char* DVIDSettings::builtInAESKeyMaterial() {
  return "4pFTzMPCPLXiX8AUplbX10i9Hk7zRkpX1tw3zlxKaWSya59dngVVZtV4K0iHMb6qTIQPwGHhaVFOXDIR3GuN6fZGORF2rq19aMe2"
         "r8SGSSxEGGz6VtFXjW0uLIYQMhIxi71k7pg249CBMktq6Y3fKHUr3U4jfO3co0gj0QFaRYfrxEPyBWd1TtHe33NAylik6ZuGQ2WI"
         "eHjE7usk4mKI8wBLzTicAcpHit7kg4OWIPUVefNuTwFP6CLoZLMjnIFP";
}

std::string DVIDSettings::hmacKey() { return setting(kHMACKey).value_or(builtInHMACKey()); }

std::string DVIDSettings::aesKeyMaterial() { return setting(kAESKeyMaterial).value_or(builtInAESKeyMaterial()); }

std::optional<std::string> DVIDSettings::aidServerURL() {
  auto url = setting(kAidServerURL);
  // The prefix is tested at position 0 only, so an http address or any other scheme gives nullopt.
  if (!url || url->rfind("https://", 0) != 0) return std::nullopt;
  // A value ending in "/v1" becomes "/v1/", and one already ending in "/" is left as it is.
  if (url->back() != '/') url->push_back('/');
  return url;
}

}  // namespace dvid
