// A real loopback peer for the payment client: an HTTPS server (test CA) that reads the
// gateway envelope the way the provider's gateway does, with an RSA private key made for the
// test, and answers enveloped or plain JSON as the test scripts. Everything it read is kept for
// the test to assert on.
//
// Request body: "%05d" head length, head, "00128", the RSA block of the 24-character request
// key, "%05d" cipher length, triple-DES-ECB (PKCS#7) of the parameters, gzip-compressed when
// "Msp-Gzip" is "true". Answer body: "%05d" head length, head, "%05d" cipher length, cipher of
// the answer JSON under the same key (gzip-compressed when the answer says "Msp-Gzip: true").
#pragma once

#include <openssl/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "support/platform/HangGuard.h"
#include "support/platform/LoopbackServer.h"

namespace paytest {

// An RSA key pair of the gateway: the private half stays in the peer; the public half is the
// base64 DER SubjectPublicKeyInfo the client is configured with.
struct GatewayKey {
  std::shared_ptr<EVP_PKEY> key;
  std::string publicKeyBase64;

  static GatewayKey generate(int bits = 1024);
};

// What the peer read from one request.
struct GatewayExchange {
  testing::LoopbackRequest request;
  bool opened = false;     // the envelope was read to its end (or there was only a head)
  std::string failure;     // why it was not
  std::string headLengthField;  // the five digits as sent
  ns::Bytes head;
  ns::Value headJSON;
  bool sealed = false;     // a key block and cipher followed the head
  std::string keyBlockLengthField;  // "00128"
  ns::Bytes keyBlock;
  std::string requestKey;  // the 24 characters the RSA block carried
  std::string cipherLengthField;
  ns::Bytes cipher;
  ns::Bytes parameters;    // decrypted (and inflated when "Msp-Gzip" said so)
  ns::Value parametersJSON;

  std::string header(const std::string& name) const { return request.header(name); }
  bool hasHeader(const std::string& name) const { return request.hasHeader(name); }
};

// How the peer answers one request.
struct GatewayAnswer {
  enum class Form { Enveloped, Plain, Raw };
  Form form = Form::Enveloped;
  int status = 200;
  std::string contentType = "application/octet-stream";
  ns::Value head;          // the head JSON (enveloped)
  ns::Value body;          // enveloped: the JSON sealed after the head (nil: head only); plain: the whole JSON
  bool gzip = true;        // compress the sealed JSON and say "Msp-Gzip: true" (false: "Msp-Gzip: false")
  ns::Bytes rawBody;       // Form::Raw: these bytes as they are
  testing::LoopbackFields headers;  // more answer headers

  static GatewayAnswer enveloped(ns::Value head, ns::Value body, bool gzip = true);
  static GatewayAnswer plain(ns::Value json);
  static GatewayAnswer raw(ns::Bytes bytes, int status = 200, std::string contentType = "application/octet-stream");
};

class PayGatewayPeer {
 public:
  using Script = std::function<GatewayAnswer(const GatewayExchange&)>;

  // Serves "/mgw.htm" and "/sdklog.do" over HTTPS with the test CA's localhost leaf.
  PayGatewayPeer();
  ~PayGatewayPeer();

  bool start();
  // "127.0.0.1:PORT": the gateway host setting that points the client here.
  std::string host() const;
  std::string url(const std::string& path = "/mgw.htm") const;
  testing::LoopbackServer& server() { return server_; }

  // The public key the client must seal with now.
  std::string publicKey() const;
  // Makes a new key pair the peer opens requests with from now on and returns its public
  // text, for an answer that hands the client a new key.
  std::string rotateKey();

  // Default script: an enveloped, gzip-compressed answer whose head is
  // {"data": {"params": {}}} and whose body echoes the parameters: {"echo": parameters}.
  void setScript(Script script);

  std::vector<GatewayExchange> exchanges() const;
  GatewayExchange lastExchange() const;
  bool waitForExchanges(std::size_t count, double realTimeout = testing::kHangGuard) const;

  // The envelope reader, usable on any bytes (with the peer's current key).
  GatewayExchange read(const testing::LoopbackRequest& request) const;
  // The answer body for a request key.
  static ns::Bytes answerBody(const GatewayAnswer& answer, const std::string& requestKey);

  static std::optional<ns::Bytes> tripleDES(const ns::Bytes& input, const std::string& key, bool encrypt);
  static ns::Bytes gzip(const ns::Bytes& input);
  static std::optional<ns::Bytes> gunzip(const ns::Bytes& input);

 private:
  void handle(const testing::LoopbackRequest& request, testing::LoopbackResponse& response);

  testing::LoopbackServer server_{testing::LoopbackServer::Scheme::HTTPS};
  mutable std::mutex mutex_;
  GatewayKey key_;
  Script script_;
  std::vector<GatewayExchange> exchanges_;
};

}  // namespace paytest
