/*
 * Resolves the payment client's hosts and gateway public key from the main bundle's Info
 * dictionary, each with a built-in fallback, and builds the fixed URLs from them. The gateway and
 * log hosts go through one process-wide override guarded by a mutex. Every other setting reads the
 * bundle on each call, so nothing is cached.
 */
#include "payclient/APayGatewaySettings.h"

#include <mutex>

#include "platform/foundation/Bundle.h"

const char* const APayGatewaySettings::kDefaultGatewayHost = "mgw.apay.invalid";
const char* const APayGatewaySettings::kDefaultLogHost = "mlog.apay.invalid";
const char* const APayGatewaySettings::kBuiltInPublicKey =
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQCqeZ/IVTS3aWgIg5hWNGrE9LqC1w4h7n4RrXBU4CYWjLfrUO6NUBxQs3XGOZVcnIYgQeTn"
    "idJY1PrX2G/+A5jPi3yiocw90TKtunoVlkAVTowc3p8Vs8nAdVXTMVT2bvqdKMSYgqSsXhmoJvGcU9zD3v9u3R06YNqQin0Mj3CnJwIDAQAB";

namespace {

// A missing entry, an entry that is not a string, or an empty string all give the fallback.
std::string setting(const char* key, const char* fallback) {
  ns::Value value = ns::Bundle::mainBundle()->objectForInfoDictionaryKey(key);
  const std::string* text = value.string();
  return text && !text->empty() ? *text : std::string(fallback);
}

std::mutex& overrideMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::string>& gatewayHostOverride() {
  static auto& host = *new std::optional<std::string>;  // read by any thread: never destroyed
  return host;
}

// The override replaces both the gateway and the log host. It is copied under the lock, and the
// bundle is read only after the lock is released.
std::string gatewayHost(const char* key, const char* fallback) {
  {
    std::lock_guard<std::mutex> lock(overrideMutex());
    if (gatewayHostOverride()) return *gatewayHostOverride();
  }
  return setting(key, fallback);
}

}  // namespace

void APayGatewaySettings::setGatewayHostOverride(std::optional<std::string> host) {
  std::lock_guard<std::mutex> lock(overrideMutex());
  gatewayHostOverride() = std::move(host);
}

std::string APayGatewaySettings::gatewayURL() { return "https://" + gatewayHost(kGatewayHostKey, kDefaultGatewayHost) + "/mgw.htm"; }

std::string APayGatewaySettings::logURL() { return "https://" + gatewayHost(kLogHostKey, kDefaultLogHost) + "/sdklog.do"; }

// The gateway host override does not change the key.
std::string APayGatewaySettings::defaultPublicKey() { return setting(kPublicKeyKey, kBuiltInPublicKey); }

std::string APayGatewaySettings::appStoreHost() { return setting("APayAppStoreHost", "itunes.apple.invalid"); }

std::string APayGatewaySettings::cashierHost() { return setting("APayCashierHost", "mclient.apay.invalid"); }

std::string APayGatewaySettings::wapPayGatewayHost() { return setting("APayWapGatewayHost", "wappaygw.apay.invalid"); }

// The configured text is split on commas and empty pieces are dropped: "a,,b," gives the cashier
// host, then "a" and "b". Looping while start <= size still reads the empty piece after a final
// comma before the npos break. A repeat of the cashier host is kept.
std::vector<std::string> APayGatewaySettings::tradePayHosts() {
  std::vector<std::string> hosts{cashierHost()};
  std::string others = setting("APayTradePayHosts", "mcashier.apay.invalid,maliprod.apay.invalid");
  std::size_t start = 0;
  while (start <= others.size()) {
    std::size_t comma = others.find(',', start);
    std::string host = others.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!host.empty()) hosts.push_back(host);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return hosts;
}

std::string APayGatewaySettings::defaultPaySuccessPage() {
  return "https://" + setting("APayShopHost", "shop.apay.invalid") + "/trade/paySuccess.html?bizOrderId=$OrderId$&";
}

std::string APayGatewaySettings::quitAddress() {
  return "http://" + setting("APayMobileSiteHost", "m.apay.invalid") + "/?action=h5quit";
}
