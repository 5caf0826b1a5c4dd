/*
 * Sends the cashier's business, terminal-id, configuration and log requests to the gateway and
 * turns replies into dictionaries for the callbacks. Each request gets a fresh request key; its
 * JSON parameters are gzipped when possible and sealed with that key, then posted with headers
 * naming the zip type. Replies are opened off the arrival queue: an unzipped reply is plain JSON,
 * a zipped one is a length-prefixed head followed by a length-prefixed sealed body opened with the
 * same key. A reply carrying a new public key from the configured https address is saved and the
 * request sent again once; other replies go to the callback, with any tid and client key kept on
 * the device.
 */
#include "payclient/gateway/APayProcessor.h"

#include "dvid/DVDevice.h"
#include "payclient/APayGatewaySettings.h"
#include "payclient/transport/APayGzip.h"
#include "payclient/transport/APayNetwork.h"
#include "payclient/NSStringAPEX.h"
#include "payclient/device/UIDeviceAPEX.h"
#include "payclient/gateway/APayCommandParser.h"
#include "payclient/order/APayAuthInfo.h"
#include "payclient/order/BizContext.h"
#include "payclient/track/MQPTrackManager.h"
#include "payclient/views/APayLoadView.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/TextValues.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/AnswerDecoding.h"

OBJC_REGISTER(APayProcessor, NSObject) {}

namespace {

// A gateway that keeps sending new keys gets one re-send per request, then the request fails.
constexpr int kMaxResends = 1;

// "info" gives sdkConfig/obtain, "tid" gives cashier/gentid, any other kind cashier/main.
ns::Dictionary actionFor(const std::string& reqType) {
  const char* type = reqType == "info" ? "sdkConfig" : "cashier";
  const char* method = reqType == "tid" ? "gentid" : reqType == "info" ? "obtain" : "main";
  return ns::Dictionary{{"action", ns::Dictionary{{"type", type}, {"method", method}}}};
}

// Only "info" requests announce api version 5.0.0; all others 4.9.0.
ns::Dictionary headFor(const std::string& reqType) {
  return ns::Dictionary{{"data", ns::Dictionary{{"namespace", "com.apay.mobilecashier"},
                                                {"api_name", "com.apay.mcpay"},
                                                {"api_version", reqType == "info" ? "5.0.0" : "4.9.0"}}}};
}

// Compresses and seals the parameters; nullopt (zip type none) without parameters.
std::optional<ns::Bytes> seal(const ns::Bytes& parameters, APayZipType& zipType, APayRequestKey key) {
  zipType = APayZipTypeNone;
  if (parameters.empty()) return std::nullopt;
  auto zipped = gzipCompressWithData(parameters);
  const bool gzipped = zipped && !zipped->empty();
  // A failed or empty gzip result falls back to sealing the raw parameters, marked plain instead
  // of gzip.
  auto sealed = APaySecurity::sharedSecurity()->encryptData(gzipped ? *zipped : parameters, key);
  // The zip type names the body that is sent: none when nothing could be sealed.
  if (sealed) zipType = gzipped ? APayZipTypeGzip : APayZipTypePlain;
  return sealed;
}

std::optional<std::size_t> lengthField(const ns::Bytes& bytes, std::size_t at) {
  // Five ASCII digits from at; "00012" gives 12. Too few bytes or any non-digit gives nullopt, so
  // lengths stay within 0 to 99999.
  if (bytes.size() < at + 5) return std::nullopt;
  std::size_t value = 0;
  for (std::size_t i = at; i < at + 5; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return std::nullopt;
    value = value * 10 + (bytes[i] - '0');
  }
  return value;
}

ns::Value publicKeyOf(const ns::Value& json) {
  ns::Value key = json["data"]["params"]["public_key"];
  return key.isNil() ? ns::Value() : ns::Value(ns::Dictionary{{"public_key", key}});
}

// The gateway's JSON, through the one decoding step (within its caps and the value budget of a
// reply); nil when unreadable.
ns::Value gatewayJSON(const ns::Bytes& bytes) {
  ns::AnswerForm form;
  form.options = ns::NSJSONReadingMutableContainers;
  return ns::decodeAnswerBody(bytes, form).json;
}

ns::Value parseResponseDict(const ns::Value& json) {
  if (auto dict = json.dictionary()) {
    const auto tid = NSStringAPEX::textOf((*dict)["tid"]);
    const auto clientKey = NSStringAPEX::textOf((*dict)["client_key"]);
    // Saved only when both are non-empty text; the json is returned unchanged either way.
    if (tid && clientKey && !tid->empty() && !clientKey->empty()) UIDeviceAPEX::saveTid(*tid, *clientKey);
  }
  return json;
}

// The sealed part opened with the request key and inflated when marked so; the step that failed
// (tracked by the caller) when it cannot be.
ns::Value decrypt(const ns::Bytes& cipher, APayZipType zipType, APayRequestKey key, const char** failure) {
  auto plain = APaySecurity::sharedSecurity()->decryptData(cipher, key);
  // An empty result counts as failure too; the failure text is a static string the caller tracks.
  if (!plain || plain->empty()) {
    *failure = "deCryptGzip(decrypt err)";
    return ns::Value();
  }
  if (zipType == APayZipTypeGzip) {
    plain = gzipDecompressWithData(*plain);
    if (!plain || plain->empty()) {
      *failure = "deCryptGzip(unzip err)";
      return ns::Value();
    }
  }
  return gatewayJSON(*plain);
}

std::string infoText(const char* key) {
  const std::string* text = ns::Bundle::mainBundle()->objectForInfoDictionaryKey(key).string();
  return text ? *text : std::string();
}

void trackNetError(const ns::ErrorRef& error) {
  // The name carries the error code when there is an error; URL errors add the failing address as
  // "(description|url)".
  std::string name = error ? ns::format("net(http err(%ld))", error->code()) : std::string("net(http err)");
  std::string detail;
  if (error) {
    detail = error->localizedDescription();
    if (error->domain() == ns::NSURLErrorDomain)
      detail = ns::format("(%@|%@)", detail, error->userInfo()[ns::NSURLErrorFailingURLStringErrorKey]);
  }
  MQPTrackManager::shared()->onTrackNetError(name, detail);
}

}  // namespace

ns::ErrorRef APayProcessor::unusableAnswerError() { return ns::Error::make(kBusyDomain, 1000); }

ns::Value APayProcessor::errorValue(const ns::ErrorRef& error) {
  // No error gives an empty string, so the "error" entry is still present.
  if (!error) return ns::Value("");
  return ns::Value(std::const_pointer_cast<ns::Error>(error));
}

std::string APayProcessor::dvid() {
  auto defaults = ns::UserDefaults::standardUserDefaults();
  // Computed once and cached under "mpdvid"; an empty cached value is computed again.
  if (auto cached = defaults->stringForKey("mpdvid"); cached && !cached->empty()) return *cached;
  std::string fresh = dvid::DVDevice::dvid();
  defaults->setObject(fresh, "mpdvid");
  return fresh;
}

ns::Dictionary APayProcessor::setDeviceInfo(const ns::Dictionary& params) {
  ns::Dictionary info = params.mutableCopy();
  info.setObject(UIDeviceAPEX::userAgent(), "user_agent");
  // The tid goes in only while one is stored; a new random client key is offered on every request.
  if (auto tid = UIDeviceAPEX::tid()) info.setObject(*tid, "tid");
  info.setObject(BizContext::kAppKey, "app_key");
  info.setObject(NSStringAPEX::randomNumWithCount(10), "new_client_key");
  info.setObject(dvid(), "dvid");
  info.setObject(ns::format("(%@;%@)", infoText("CFBundleIdentifier"), infoText("CFBundleVersion")), "pa");
  return info;
}

APayZipType APayProcessor::getZipTypeFromHeader(const ns::Dictionary& headers) {
  // Matched case-insensitively; the first "msp-gzip" header decides: nil gives none, a true string
  // or number gzip, anything else plain.
  for (const auto& [name, value] : headers.entries()) {
    if (!name.isString() || NSStringAPEX::lowercase(name.str()) != "msp-gzip") continue;
    if (value.isNil()) return APayZipTypeNone;
    bool on = false;
    if (const std::string* text = value.string()) on = ns::boolValue(*text);
    if (const ns::Number* number = value.number()) on = number->boolValue();
    return on ? APayZipTypeGzip : APayZipTypePlain;
  }
  return APayZipTypeNone;
}

APayProcessor::OpenedAnswer APayProcessor::openRepData(const ns::Value& data, APayZipType zipType, APayRequestKey key) {
  OpenedAnswer opened;
  const ns::Bytes* bytes = data.bytes();
  if (!bytes || bytes->empty()) return opened;
  if (zipType == APayZipTypeNone) {
    // An unzipped reply is whole JSON; a public key in it wins, otherwise data.params is the
    // answer.
    ns::Value json = gatewayJSON(*bytes);
    if (ns::Value publicKey = publicKeyOf(json); !publicKey.isNil()) {
      opened.value = publicKey;
      return opened;
    }
    opened.value = json["data"]["params"];
    opened.fromGateway = true;
    return opened;
  }
  // Layout: five digits of head length, the JSON head, five digits of body length, the sealed
  // body; "00002{}00016" then 16 sealed bytes gives head "{}" and body start 12.
  auto headLength = lengthField(*bytes, 0);
  if (!headLength || *headLength < 1 || bytes->size() < *headLength + 5) return opened;
  ns::Bytes headBytes(bytes->begin() + 5, bytes->begin() + 5 + static_cast<long>(*headLength));
  ns::Value head = gatewayJSON(headBytes);
  if (ns::Value publicKey = publicKeyOf(head); !publicKey.isNil()) {
    opened.value = publicKey;
    return opened;
  }
  std::size_t cipherAt = 5 + *headLength;
  auto cipherLength = lengthField(*bytes, cipherAt);
  // Without a readable body length and a complete body, the head itself is the answer, not marked
  // as from the gateway, so no tid is saved from it.
  if (cipherLength && *cipherLength >= 1 && bytes->size() >= cipherAt + 5 + *cipherLength) {
    ns::Bytes cipher(bytes->begin() + static_cast<long>(cipherAt + 5),
                     bytes->begin() + static_cast<long>(cipherAt + 5 + *cipherLength));
    opened.value = decrypt(cipher, zipType, key, &opened.failure);
    opened.fromGateway = true;
    return opened;
  }
  opened.value = head;
  return opened;
}

ns::Value APayProcessor::keepRepData(const OpenedAnswer& opened, bool isLogReq) {
  // Log requests leave open failures untracked.
  if (opened.failure && !isLogReq) MQPTrackManager::shared()->onTrackBizError(opened.failure, "");
  return opened.fromGateway ? parseResponseDict(opened.value) : opened.value;
}

ns::Value APayProcessor::processRepData(const ns::Value& data, APayZipType zipType, APayRequestKey key, bool isLogReq) {
  return keepRepData(openRepData(data, zipType, key), isLogReq);
}

void APayProcessor::openOffMain(const ns::Value& data, const ns::Dictionary& fields, APayRequestKey key, bool isLogReq,
                                std::function<void(const ns::Value& answer)> then) {
  // Opened on the decoding queue; what the answer hands the device is kept, and the request goes
  // on, on the queue the answer arrived on.
  APayZipType zipType = getZipTypeFromHeader(fields);
  // The queue the reply arrived on; without one the continuation runs on the main queue.
  dispatch::QueueRef asked = dispatch::currentQueue();
  ns::decodeAnswer([data, zipType, key] { return openRepData(data, zipType, key); },
                   [isLogReq, then](const OpenedAnswer& opened) { then(keepRepData(opened, isLogReq)); },
                   asked ? asked : dispatch::main());
}

ns::Value APayProcessor::processDataWithJson(const ns::Dictionary& json) {
  // A non-empty end code is stored under "ap_endcode" before the onload command is read.
  if (const auto endCode = NSStringAPEX::textOf(json["end_code"]); endCode && !endCode->empty())
    ns::UserDefaults::standardUserDefaults()->setObjectIfStorable(*endCode, "ap_endcode");
  const auto command = NSStringAPEX::textOf(json["form"]["onload"]["name"]);
  if (!command) return ns::Value();
  return APayCommandParser::analyseJSCommand(*command);
}

bool APayProcessor::mayTakePublicKeyFrom(const std::string& address) {
  // A new public key is accepted only from the configured gateway or log address, and only over
  // https.
  bool configured = address == APayGatewaySettings::gatewayURL() || address == APayGatewaySettings::logURL();
  bool verified = NSStringAPEX::hasPrefix(address, "https://");
  if (configured && verified) {
    ns::Log("APayProcessor: the gateway at %s hands out a new public key", address.c_str());
    return true;
  }
  ns::Log("APayProcessor: a public key from %s is ignored", address.c_str());
  return false;
}

void APayProcessor::processOrder(const std::string& order, RouteBlock callback) {
  // Pay and auth share routeBlock_, while tid and info requests keep their own.
  routeBlock_ = callback;
  procBizReqInfo(order, "pay", std::move(callback), 0);
}

void APayProcessor::processAuthInfo(const APayAuthInfo& info, RouteBlock callback) {
  routeBlock_ = callback;
  procBizReqInfo(ns::format("%@&%@", info.wapDescription(), "view=wap&scope=kuaijie&login_goal=auth&prod_code=WAP_FAST_LOGIN"),
                 "auth", std::move(callback), 0);
}

void APayProcessor::processGenTid(RouteBlock callback) {
  tidrouteBlock_ = callback;
  procBizReqInfo("", "tid", std::move(callback), 0);
}

void APayProcessor::processGetConfigInfo(RouteBlock callback) {
  inforouteBlock_ = callback;
  procBizReqInfo("", "info", std::move(callback), 0);
}

void APayProcessor::processLog(const ns::Dictionary& logInfo, LogCallback callback) {
  procLogReqInfo(logInfo, std::move(callback), 0);
}

void APayProcessor::procBizReqInfo(const std::string& business, const std::string& reqType, RouteBlock callback,
                                   int resends) {
  bool showLoading = reqType != "tid" && reqType != "info";
  APayRequestKey key;
  ap_random_request_key(&key);
  ns::Dictionary params = actionFor(reqType).mutableCopy();
  params.setObject(business, "external_info");
  params = setDeviceInfo(params);
  // The head goes unsealed; only the parameters body is compressed and sealed with this request's
  // key.
  ns::Bytes head = ns::JSONSerialization::dataWithJSONObject(headFor(reqType));
  ns::Bytes body = ns::JSONSerialization::dataWithJSONObject(params);
  APayZipType zipType = APayZipTypeNone;
  auto sealed = seal(body, zipType, key);
  auto request = ap_request_body(head, sealed);
  ns::Dictionary headers = APaySecurity::requestHeaders(zipType);
  std::string address = APayGatewaySettings::gatewayURL();

  if (showLoading) APayLoadView::showLoading();
  auto self = sharedFromThis<APayProcessor>();
  // A missing or non-dictionary payload becomes {"error": unusable-answer error}; the loading view
  // is hidden after the callback.
  auto deliver = [callback, showLoading](const ns::Value& payload) {
    ns::Dictionary result = payload.dictionary().value_or(
        ns::Dictionary{{"error", errorValue(unusableAnswerError())}});
    if (callback) callback(result);
    if (showLoading) APayLoadView::dismissLoading();
  };
  APayNetwork::defaultClient()->postWithUrl(
      address, headers, request,
      [self, key, business, reqType, callback, resends, address, deliver, showLoading](const ns::Value& data,
                                                                                       const ns::Dictionary& fields) {
        openOffMain(data, fields, key, false, [=](const ns::Value& answer) {
          // With a public key the key is saved and the request rebuilt with a new request key, at
          // most kMaxResends times; otherwise the request ends as unusable.
          if (const auto publicKey = NSStringAPEX::textOf(answer["public_key"])) {
            if (resends < kMaxResends && mayTakePublicKeyFrom(address) &&
                APaySecurity::sharedSecurity()->savePublicKey(*publicKey)) {
              // Hidden first because the re-sent request shows it again.
              if (showLoading) APayLoadView::dismissLoading();
              self->procBizReqInfo(business, reqType, callback, resends + 1);
              return;
            }
            deliver(ns::Value());
            return;
          }
          if (!answer.isDictionary()) return deliver(ns::Value());
          // Config requests return only st_sdk_config; the others go through the onload command
          // parser.
          if (reqType == "info") return deliver(answer["st_sdk_config"]);
          deliver(processDataWithJson(*answer.dictionary()));
        });
      },
      [callback, showLoading](const ns::ErrorRef& error) {
        // Network failures are tracked and passed on as the error itself.
        trackNetError(error);
        if (callback) callback(ns::Dictionary{{"error", errorValue(error)}});
        if (showLoading) APayLoadView::dismissLoading();
      });
}

void APayProcessor::procLogReqInfo(const ns::Dictionary& logInfo, LogCallback callback, int resends) {
  const ns::Bytes* proto = logInfo["proto_data"].bytes();
  const ns::Bytes* param = logInfo["param_data"].bytes();
  APayRequestKey key;
  ap_random_request_key(&key);
  APayZipType zipType = APayZipTypeNone;
  // Without param data nothing is sealed and the zip type stays none.
  auto sealed = param ? seal(*param, zipType, key) : std::nullopt;
  auto request = ap_request_body(proto ? *proto : ns::Bytes(), sealed);
  std::string address = APayGatewaySettings::logURL();
  auto self = sharedFromThis<APayProcessor>();
  APayNetwork::defaultClient()->postWithUrl(
      address, APaySecurity::logRequestHeaders(zipType), request,
      [self, key, logInfo, callback, resends, address](const ns::Value& data, const ns::Dictionary& fields) {
        openOffMain(data, fields, key, true, [=](const ns::Value& answer) {
          // The same single re-send as business requests; other answers reach the callback as they
          // are, dictionary or not.
          if (const auto publicKey = NSStringAPEX::textOf(answer["public_key"])) {
            if (resends < kMaxResends && mayTakePublicKeyFrom(address) &&
                APaySecurity::sharedSecurity()->savePublicKey(*publicKey)) {
              self->procLogReqInfo(logInfo, callback, resends + 1);
              return;
            }
            if (callback) callback(ns::Dictionary{{"error", errorValue(unusableAnswerError())}});
            return;
          }
          if (callback) callback(answer);
        });
      },
      [callback](const ns::ErrorRef& error) {
        if (callback) callback(ns::Dictionary{{"error", errorValue(error)}});
      });
}
