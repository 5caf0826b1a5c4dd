/*
 * Plays a payment gateway on loopback: POSTs to "/mgw.htm" and "/sdklog.do" are parsed by read
 * into a GatewayExchange and passed to a replaceable script. The script's GatewayAnswer is written
 * back as raw bytes, as plain JSON, or in the enveloped format. A request is a five-digit head
 * length and a JSON head. It may be followed by a five-digit length with an RSA-encrypted key
 * block, then a five-digit length with the triple-DES cipher of the parameters, gzip-compressed
 * first when "Msp-Gzip" is "true". An enveloped answer encrypts its body with the key recovered
 * from the request. The key pair, the script and the exchange list share mutex_.
 */
#include "support/paygateway/PayGatewayPeer.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>

#include "platform/foundation/JSONSerialization.h"

namespace paytest {

namespace {

std::condition_variable gExchangeArrived;

std::string base64(const ns::Bytes& bytes) {
  // EVP_EncodeBlock writes 4 characters per started group of 3 bytes plus a terminating NUL, hence
  // the +1; the count it returns excludes the NUL, so resize drops it. For example, 10 bytes give
  // 16 characters.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string field(std::size_t value) {
  char digits[16];
  // Zero-pads to five digits: 42 becomes "00042".
  std::snprintf(digits, sizeof digits, "%05zu", value);
  return digits;
}

// Reads a five-digit length field at `at`; nullopt when the bytes are missing or not digits.
std::optional<std::size_t> readField(const ns::Bytes& body, std::size_t at, std::string* text) {
  // Needs all five bytes from `at`. Any sign, space or other non-digit rejects the field, so stoul
  // never sees such text.
  if (body.size() < at + 5) return std::nullopt;
  std::string digits(body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + 5));
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // Keeps the digits exactly as sent, so tests can check the padding.
  if (text) *text = digits;
  return static_cast<std::size_t>(std::stoul(digits));
}

std::optional<std::string> rsaDecrypt(EVP_PKEY* key, const ns::Bytes& block) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
    return std::nullopt;
  std::size_t length = 0;
  // The first call, with a null output, reports the buffer size needed; the second decrypts and
  // sets length to the actual plaintext size, which is usually smaller.
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &length, block.data(), block.size()) <= 0) return std::nullopt;
  std::string out(length, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, block.data(), block.size()) <= 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

ns::Bytes jsonBytes(const ns::Value& value) { return ns::JSONSerialization::dataWithJSONObject(value); }

}  // namespace

GatewayKey GatewayKey::generate(int bits) {
  GatewayKey pair;
  // When generation fails, key stays null and publicKeyBase64 stays empty.
  pair.key.reset(EVP_RSA_gen(static_cast<unsigned>(bits)), EVP_PKEY_free);
  if (!pair.key) return pair;
  // With a null output, i2d_PUBKEY returns the DER length; the second call writes into der and
  // advances p.
  int length = i2d_PUBKEY(pair.key.get(), nullptr);
  ns::Bytes der(static_cast<std::size_t>(length));
  unsigned char* p = der.data();
  i2d_PUBKEY(pair.key.get(), &p);
  pair.publicKeyBase64 = base64(der);
  return pair;
}

GatewayAnswer GatewayAnswer::enveloped(ns::Value head, ns::Value body, bool gzip) {
  GatewayAnswer a;
  a.form = Form::Enveloped;
  a.head = std::move(head);
  a.body = std::move(body);
  a.gzip = gzip;
  return a;
}

GatewayAnswer GatewayAnswer::plain(ns::Value json) {
  GatewayAnswer a;
  a.form = Form::Plain;
  a.body = std::move(json);
  a.contentType = "application/json";
  return a;
}

GatewayAnswer GatewayAnswer::raw(ns::Bytes bytes, int status, std::string contentType) {
  GatewayAnswer a;
  a.form = Form::Raw;
  a.rawBody = std::move(bytes);
  a.status = status;
  a.contentType = std::move(contentType);
  return a;
}

PayGatewayPeer::PayGatewayPeer() : key_(GatewayKey::generate()) {
  // The default script answers with a head carrying empty params and a body that echoes the parsed
  // parameters, or null when they did not parse.
  script_ = [](const GatewayExchange& exchange) {
    return GatewayAnswer::enveloped(ns::Dictionary{{"data", ns::Dictionary{{"params", ns::Dictionary()}}}},
                                    ns::Dictionary{{"echo", exchange.parametersJSON.isNil() ? ns::Value::null()
                                                                                            : exchange.parametersJSON}});
  };
  auto handler = [this](const testing::LoopbackRequest& request, testing::LoopbackResponse& response) {
    handle(request, response);
  };
  // Both paths share one handler, one script and one exchange log.
  server_.on("POST", "/mgw.htm", handler);
  server_.on("POST", "/sdklog.do", handler);
}

PayGatewayPeer::~PayGatewayPeer() { server_.stop(); }

bool PayGatewayPeer::start() { return server_.start(); }

std::string PayGatewayPeer::host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

std::string PayGatewayPeer::url(const std::string& path) const { return server_.url(path); }

std::string PayGatewayPeer::publicKey() const {
  std::lock_guard lock(mutex_);
  return key_.publicKeyBase64;
}

// The new pair is generated outside the lock. A request whose read already copied the old key
// keeps using it.
std::string PayGatewayPeer::rotateKey() {
  GatewayKey fresh = GatewayKey::generate();
  std::lock_guard lock(mutex_);
  key_ = fresh;
  return key_.publicKeyBase64;
}

void PayGatewayPeer::setScript(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<GatewayExchange> PayGatewayPeer::exchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

GatewayExchange PayGatewayPeer::lastExchange() const {
  std::lock_guard lock(mutex_);
  return exchanges_.empty() ? GatewayExchange() : exchanges_.back();
}

bool PayGatewayPeer::waitForExchanges(std::size_t count, double realTimeout) const {
  // wait_for returns the predicate's last value, so the result is true only if count was reached
  // before the timeout.
  std::unique_lock lock(mutex_);
  return gExchangeArrived.wait_for(lock, std::chrono::duration<double>(realTimeout),
                                   [&] { return exchanges_.size() >= count; });
}

GatewayExchange PayGatewayPeer::read(const testing::LoopbackRequest& request) const {
  // Copying the shared_ptr under the lock keeps this key alive for the whole read, even if
  // rotateKey replaces it meanwhile.
  std::shared_ptr<EVP_PKEY> key;
  {
    std::lock_guard lock(mutex_);
    key = key_.key;
  }
  GatewayExchange x;
  x.request = request;
  const ns::Bytes& body = request.body;
  // Records why parsing stopped and returns everything parsed so far, so tests can see which stage
  // failed.
  auto fail = [&](std::string why) {
    x.failure = std::move(why);
    return x;
  };

  auto headLength = readField(body, 0, &x.headLengthField);
  if (!headLength) return fail("no head length");
  // A zero head length is rejected. For a 12-byte head, the body needs at least 5 + 12 = 17 bytes.
  if (*headLength == 0 || body.size() < 5 + *headLength) return fail("head runs past the body");
  x.head.assign(body.begin() + 5, body.begin() + static_cast<long>(5 + *headLength));
  x.headJSON = ns::JSONSerialization::JSONObjectWithData(x.head);
  if (x.headJSON.isNil()) return fail("head is not JSON");
  std::size_t at = 5 + *headLength;
  // A body that ends right after the head is opened but not sealed: it has no key and no
  // parameters.
  if (at == body.size()) {
    x.opened = true;
    return x;
  }

  // sealed is set before the remaining checks, so a sealed request that fails later still shows
  // sealed.
  x.sealed = true;
  auto blockLength = readField(body, at, &x.keyBlockLengthField);
  if (!blockLength) return fail("no key block length");
  at += 5;
  if (body.size() < at + *blockLength) return fail("key block runs past the body");
  x.keyBlock.assign(body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + *blockLength));
  at += *blockLength;
  auto requestKey = rsaDecrypt(key.get(), x.keyBlock);
  if (!requestKey) return fail("key block does not decrypt");
  x.requestKey = *requestKey;

  auto cipherLength = readField(body, at, &x.cipherLengthField);
  if (!cipherLength) return fail("no cipher length");
  at += 5;
  // The cipher must end exactly at the end of the body; extra trailing bytes are rejected.
  if (body.size() != at + *cipherLength) return fail("cipher length does not match the body");
  x.cipher.assign(body.begin() + static_cast<long>(at), body.end());
  // Fails unless the decrypted key is exactly 24 bytes and the padding checks out.
  auto plain = tripleDES(x.cipher, x.requestKey, false);
  if (!plain) return fail("cipher does not decrypt");
  // Inflating happens after decrypting, mirroring answerBody, which compresses before it encrypts.
  if (request.header("Msp-Gzip") == "true") {
    auto inflated = gunzip(*plain);
    if (!inflated) return fail("parameters are not gzip");
    plain = inflated;
  }
  x.parameters = *plain;
  // parametersJSON may be nil, but opened is still set, because the decryption itself succeeded.
  x.parametersJSON = ns::JSONSerialization::JSONObjectWithData(x.parameters);
  x.opened = true;
  return x;
}

void PayGatewayPeer::handle(const testing::LoopbackRequest& request, testing::LoopbackResponse& response) {
  GatewayExchange exchange = read(request);
  Script script;
  {
    std::lock_guard lock(mutex_);
    script = script_;
  }
  // The script runs on every exchange, failed ones included, so it can choose how malformed
  // requests are answered.
  GatewayAnswer answer = script(exchange);
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.setHeader(name, value);
  switch (answer.form) {
    case GatewayAnswer::Form::Raw:
      response.setBody(answer.rawBody, answer.contentType);
      break;
    case GatewayAnswer::Form::Plain:
      response.setBody(jsonBytes(answer.body), answer.contentType);
      break;
    case GatewayAnswer::Form::Enveloped:
      // Enveloped answers always state Msp-Gzip, including "false".
      response.setHeader("Msp-Gzip", answer.gzip ? "true" : "false");
      // Uses the request's key. An unsealed or failed request leaves that key empty, and then only
      // the head is sent.
      response.setBody(answerBody(answer, exchange.requestKey), answer.contentType);
      break;
  }
  {
    std::lock_guard lock(mutex_);
    // The exchange is recorded after the response is filled, so once waitForExchanges returns
    // true, the script has already run for it.
    exchanges_.push_back(std::move(exchange));
  }
  gExchangeArrived.notify_all();
}

ns::Bytes PayGatewayPeer::answerBody(const GatewayAnswer& answer, const std::string& requestKey) {
  ns::Bytes head = jsonBytes(answer.head);
  // For example, a 17-byte head gives the prefix "00017".
  std::string prefix = field(head.size());
  ns::Bytes out(prefix.begin(), prefix.end());
  out.insert(out.end(), head.begin(), head.end());
  // A nil body or an empty key yields the head alone, with no cipher field.
  if (answer.body.isNil() || requestKey.empty()) return out;
  ns::Bytes plain = jsonBytes(answer.body);
  // Compresses first, then encrypts, matching the order read undoes.
  if (answer.gzip) plain = gzip(plain);
  auto cipher = tripleDES(plain, requestKey, true);
  // If encryption fails, the answer falls back to the head alone.
  if (!cipher) return out;
  std::string cipherField = field(cipher->size());
  out.insert(out.end(), cipherField.begin(), cipherField.end());
  out.insert(out.end(), cipher->begin(), cipher->end());
  return out;
}

std::optional<ns::Bytes> PayGatewayPeer::tripleDES(const ns::Bytes& input, const std::string& key, bool encrypt) {
  // Triple DES EDE3 takes three 8-byte keys; any other length is rejected before OpenSSL is used.
  if (key.size() != 24) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr,
                                reinterpret_cast<const unsigned char*>(key.data()), nullptr, encrypt ? 1 : 0) != 1)
    return std::nullopt;
  // Padding adds at most one 8-byte block when encrypting, so input + 8 always fits; decryption
  // never outputs more bytes than it reads.
  ns::Bytes out(input.size() + 8);
  int n = 0;
  int tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n, input.data(), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1)
    return std::nullopt;
  // For example, 20 plaintext bytes encrypt to 24, and 16 also give 24, because full padding adds
  // a whole block.
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

ns::Bytes PayGatewayPeer::gzip(const ns::Bytes& input) {
  z_stream z{};
  // A windowBits value of 15 + 16 asks zlib for a gzip wrapper instead of a zlib header.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  // deflateBound plus a margin lets a single Z_FINISH call write the whole output.
  ns::Bytes out(deflateBound(&z, static_cast<uLong>(input.size())) + 32);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::optional<ns::Bytes> PayGatewayPeer::gunzip(const ns::Bytes& input) {
  z_stream z{};
  // 15 + 16 makes inflate accept only gzip-wrapped data.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  ns::Bytes out;
  unsigned char chunk[16384];
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  int rc = Z_OK;
  // Stops as soon as inflate returns anything other than Z_OK. Only Z_STREAM_END counts as
  // success; truncated input ends with Z_BUF_ERROR.
  while (rc == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    // Appends whatever this round produced, including the last round.
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace paytest
