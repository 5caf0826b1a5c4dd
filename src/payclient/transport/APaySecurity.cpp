/*
 * Seals and opens gateway envelopes through the ap_envelope functions, each used in two calls: one
 * with no buffer to learn the size, then one that fills a buffer of that size. Sealing uses the
 * keychain's public key, or the configured one when none is stored. A key the gateway sends is
 * stored only when it parses to the expected block length. Header dictionaries are built afresh on
 * each call, with the app id taken from the bundle identifier.
 */
#include "payclient/transport/APaySecurity.h"

#include <algorithm>
#include <cctype>

#include "payclient/keychain/APKKeychainBindings.h"
#include "payclient/APayGatewaySettings.h"
#include "platform/foundation/Bundle.h"

OBJC_REGISTER(APaySecurity, NSObject) {}

namespace {

constexpr const char* kPublicKeyItem = "public_key";

// Plain maps to "false" and gzip to "true"; callers leave the header out for none.
const char* zipHeaderValue(APayZipType zipType) {
  return zipType == APayZipTypeGzip ? "true" : "false";
}

bool isUsableKey(const std::string& text) {
  ap_public_key key;
  ap_public_key_init(&key);
  // The parsed key is freed whatever the verdict, since only the verdict leaves this function.
  bool usable = ap_parse_public_key(&key, text.data(), text.size()) == 0 && key.len == kAPKeyBlockLength;
  ap_public_key_free(&key);
  return usable;
}

}  // namespace

std::shared_ptr<APaySecurity> APaySecurity::sharedSecurity() {
  // The pointer lives on the heap and is never destroyed, so calls made while statics are torn
  // down at exit still find the instance.
  static auto* shared = new std::shared_ptr<APaySecurity>(std::make_shared<APaySecurity>());
  return *shared;
}

std::optional<ns::Bytes> APaySecurity::encryptData(const ns::Bytes& parameters, APayRequestKey key) const {
  if (parameters.empty() || parameters.size() > kAPMaxFieldLength) return std::nullopt;
  std::string keyText = publicKey();
  int length = static_cast<int>(parameters.size());
  std::size_t capacity = 0;
  // The size query must answer kAPSizeQuery; any other result gives nullopt before any memory is
  // set aside.
  if (ap_envelope_seal(nullptr, &capacity, parameters.data(), length, key, keyText) != kAPSizeQuery) return std::nullopt;
  ns::Bytes sealed(capacity, 0);
  int written = ap_envelope_seal(sealed.data(), &capacity, parameters.data(), length, key, keyText);
  if (written <= 0) return std::nullopt;
  // The buffer is cut to the count actually written, which can be below the queried capacity.
  sealed.resize(static_cast<std::size_t>(written));
  return sealed;
}

std::optional<ns::Bytes> APaySecurity::decryptData(const ns::Bytes& cipher, APayRequestKey key) const {
  // The cap keeps the length representable as an int for the C call.
  if (cipher.empty() || cipher.size() > static_cast<std::size_t>(INT32_MAX - 8)) return std::nullopt;
  int length = static_cast<int>(cipher.size());
  std::size_t size = 0;
  if (ap_envelope_open(nullptr, &size, cipher.data(), length, key) != kAPSizeQuery) return std::nullopt;
  ns::Bytes plain(size, 0);
  int produced = ap_envelope_open(plain.data(), &size, cipher.data(), length, key);
  // Zero produced bytes is kept as an empty answer; only a negative result fails.
  if (produced < 0) return std::nullopt;
  plain.resize(static_cast<std::size_t>(produced));
  return plain;
}

std::string APaySecurity::publicKey() const {
  auto stored = APKKeychainBindings::sharedKeychainBindings()->objectForKey(kPublicKeyItem);
  if (stored && !stored->empty()) return *stored;
  return APayGatewaySettings::defaultPublicKey();
}

bool APaySecurity::savePublicKey(const std::optional<std::string>& key) {
  if (!key || !isUsableKey(*key)) return false;
  APKKeychainBindings::sharedKeychainBindings()->setObject(*key, kPublicKeyItem);
  return true;
}

std::string APaySecurity::appId() {
  std::string identifier = ns::Bundle::mainBundle()->bundleIdentifier();
  std::size_t dot = identifier.rfind('.');
  std::string last = dot == std::string::npos ? identifier : identifier.substr(dot + 1);
  // An empty identifier, or one ending in a dot, gives "APAYSDK"; "com.example.shop" gives "SHOP".
  if (last.empty()) return "APAYSDK";
  std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return std::toupper(c); });
  return last;
}

ns::Dictionary APaySecurity::requestHeaders(APayZipType zipType) {
  ns::Dictionary headers;
  headers.setObject("", "Msp-Param");
  headers.setObject("apay.msp.cashier.dispatch.bytes", "Operation-Type");
  if (zipType != APayZipTypeNone) headers.setObject(zipHeaderValue(zipType), "Msp-Gzip");
  headers.setObject(appId(), "AppId");
  headers.setObject("2.0", "Version");
  return headers;
}

ns::Dictionary APaySecurity::logRequestHeaders(APayZipType zipType) {
  ns::Dictionary headers;
  if (zipType != APayZipTypeNone) headers.setObject(zipHeaderValue(zipType), "Msp-Gzip");
  return headers;
}
