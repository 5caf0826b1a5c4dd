// TLS trust and HTTP authentication: the verify callback that turns a peer chain into a
// sec::Trust, and the challenges a front end answers.
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <atomic>

#include "platform/foundation/Base64.h"
#include "platform/net/URLError.h"
#include "platform/net/URLLoadingEngine.h"
#include "platform/security/TrustOpenSSL.h"

namespace ns {

CURLcode URLLoadingEngine::onSSLContext(CURL*, void* sslContext, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  // curl set VERIFY_NONE (its own checks are off); the peer mode makes our callback's answer
  // binding, and the callback replaces OpenSSL's chain building with sec::Trust.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, &URLLoadingEngine::onVerify, user);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  // The callback's transfer lives only as long as its first request; a connection kept for later
  // ones must never run it again (a server-started renegotiation would).
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  // Each read from the socket takes what it holds, not one record's header and then its body: a
  // body in tiny records costs a read per block, not two per record. What is read ahead curl
  // cannot see, so the engine has it read (URLLoadingEngineReadAhead.cpp).
  SSL_CTX_set_read_ahead(ctx, 1);
  countRecordsRead(ctx);
  return CURLE_OK;
}

namespace {
std::string chainDigest(const sec::Trust& trust) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  for (const auto& cert : trust.certificates()) {
    const Bytes& der = cert->data();
    std::uint64_t length = der.size();
    EVP_DigestUpdate(md, &length, sizeof length);
    EVP_DigestUpdate(md, der.data(), der.size());
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md, out, &len);
  EVP_MD_CTX_free(md);
  return std::string(reinterpret_cast<char*>(out), len);
}
}  // namespace

int URLLoadingEngine::onVerify(X509_STORE_CTX* store, void* user) {
  auto* t = static_cast<URLTransfer*>(user);
  auto& im = *t->impl_;
  auto trust = sec::Trust::fromStoreContext(store, im.host);
  if (!trust) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  std::string digest = chainDigest(*trust);
  if (!im.approvedChain.empty() && digest == im.approvedChain) return 1;
  if (!im.handlesChallenges) {
    if (sec::Trust::isTrustedResult(trust->evaluate())) {
      im.approvedChain = digest;
      return 1;
    }
    im.rejectedTrust = trust;
  } else {
    im.pendingTrust = trust;
    im.pendingChain = digest;
  }
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

// --- challenges ------------------------------------------------------------------------------------

namespace {

class TransferChallengeSender : public URLAuthenticationChallengeSender {
 public:
  explicit TransferChallengeSender(std::weak_ptr<URLTransfer> transfer) : transfer_(std::move(transfer)) {}
  void useCredential(const URLCredentialRef& credential, const URLAuthenticationChallenge&) override {
    send(NSURLSessionAuthChallengeUseCredential, credential);
  }
  void continueWithoutCredential(const URLAuthenticationChallenge&) override {
    send(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
  }
  void cancelAuthenticationChallenge(const URLAuthenticationChallenge&) override {
    send(NSURLSessionAuthChallengeCancelAuthenticationChallenge, nullptr);
  }
  void performDefaultHandling(const URLAuthenticationChallenge&) override {
    send(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
  }
  void rejectProtectionSpaceAndContinue(const URLAuthenticationChallenge&) override {
    send(NSURLSessionAuthChallengeRejectProtectionSpace, nullptr);
  }

 private:
  void send(URLSessionAuthChallengeDisposition disposition, URLCredentialRef credential) {
    if (answered_.exchange(true)) return;
    auto t = transfer_.lock();
    if (!t) return;
    URLLoadingEngine::shared().post(
        [t, disposition, credential] { URLLoadingEngine::shared().answerChallenge(t, disposition, credential); });
  }
  std::weak_ptr<URLTransfer> transfer_;
  std::atomic<bool> answered_{false};
};

}  // namespace

void URLLoadingEngine::askForTrust(const URLTransferRef& t) {
  auto& im = *t->impl_;
  if (im.trustRetries >= kMaxTrustRetries) return failCode(t, NSURLErrorSecureConnectionFailed);
  im.phase = TransferPhase::AwaitingChallenge;
  im.asking = URLTransfer::Impl::Asking::Trust;
  auto space = std::make_shared<URLProtectionSpace>(im.host, im.port, NSURLProtectionSpaceHTTPS, std::nullopt,
                                                    NSURLAuthenticationMethodServerTrust, im.pendingTrust);
  auto challenge = std::make_shared<URLAuthenticationChallenge>(space, nullptr, 0, nullptr, nullptr,
                                                                std::make_shared<TransferChallengeSender>(t));
  if (t->cancelled_ || !im.client) return;
  auto client = im.client;
  client->transferDidReceiveChallenge(*t, challenge);
}

namespace {
// The scheme and realm of a WWW-Authenticate field ("Basic realm=\"api\"").
void parseAuthenticate(const std::string& field, std::string& scheme, std::optional<std::string>& realm) {
  std::size_t sp = field.find(' ');
  scheme = lowercase(field.substr(0, sp));
  std::string lowered = lowercase(field);
  std::size_t r = lowered.find("realm=");
  if (r == std::string::npos) return;
  std::string rest = field.substr(r + 6);
  if (!rest.empty() && rest[0] == '"') {
    std::size_t end = rest.find('"', 1);
    realm = rest.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  } else {
    realm = rest.substr(0, rest.find_first_of(", "));
  }
}

}  // namespace

void URLLoadingEngine::askForAuthentication(const URLTransferRef& t) {
  auto& im = *t->impl_;
  std::string scheme;
  std::optional<std::string> realm;
  parseAuthenticate(*im.heldResponse->valueForHTTPHeaderField("WWW-Authenticate"), scheme, realm);
  const char* method = scheme == "basic"    ? NSURLAuthenticationMethodHTTPBasic
                       : scheme == "digest" ? NSURLAuthenticationMethodHTTPDigest
                                            : NSURLAuthenticationMethodDefault;
  im.phase = TransferPhase::AwaitingChallenge;
  im.asking = URLTransfer::Impl::Asking::Authentication;
  auto space = std::make_shared<URLProtectionSpace>(im.host, im.port, im.scheme, realm, method);
  auto challenge = std::make_shared<URLAuthenticationChallenge>(space, nullptr, im.authFailures, im.heldResponse, nullptr,
                                                                std::make_shared<TransferChallengeSender>(t));
  if (t->cancelled_ || !im.client) return;
  auto client = im.client;
  client->transferDidReceiveChallenge(*t, challenge);
}

void URLLoadingEngine::applyDefaultTrust(const URLTransferRef& t) {
  auto& im = *t->impl_;
  auto trust = im.pendingTrust;
  if (trust && sec::Trust::isTrustedResult(trust->evaluate())) {
    im.approvedChain = im.pendingChain;
    ++im.trustRetries;
    return startNetwork(t);
  }
  failCode(t, NSURLErrorServerCertificateUntrusted,
           trust ? Dictionary{{NSURLErrorFailingURLPeerTrustErrorKey, Value(trust)}} : Dictionary());
}

void URLLoadingEngine::answerChallenge(const URLTransferRef& t, URLSessionAuthChallengeDisposition disposition,
                                       const URLCredentialRef& credential) {
  auto& im = *t->impl_;
  if (t->cancelled_ || im.phase != TransferPhase::AwaitingChallenge) return;
  im.deadline = platformNow() + im.timeout;
  if (im.asking == URLTransfer::Impl::Asking::Authentication) {
    if (disposition == NSURLSessionAuthChallengeCancelAuthenticationChallenge) return failCode(t, t->cancelCode_);
    bool basic = im.heldResponse && lowercase(im.heldResponse->valueForHTTPHeaderField("WWW-Authenticate").value_or(""))
                                            .rfind("basic", 0) == 0;
    if (disposition == NSURLSessionAuthChallengeUseCredential && credential && credential->user() && basic) {
      // Only Basic is answered here; other schemes see the server's refusal as the answer.
      im.authorization = "Basic " + base64Encoded(*credential->user() + ":" + credential->password().value_or(""));
      ++im.authFailures;
      return startNetwork(t);
    }
    return deliverHeld(t);
  }
  switch (disposition) {
    case NSURLSessionAuthChallengeUseCredential:
      if (credential && credential->serverTrust()) {
        // The owner vouched for this exact chain; the next handshake must present it again.
        im.approvedChain = im.pendingChain;
        ++im.trustRetries;
        return startNetwork(t);
      }
      return applyDefaultTrust(t);
    case NSURLSessionAuthChallengePerformDefaultHandling:
    case NSURLSessionAuthChallengeRejectProtectionSpace:
      return applyDefaultTrust(t);
    case NSURLSessionAuthChallengeCancelAuthenticationChallenge:
      return failCode(t, t->cancelCode_);
  }
}

}  // namespace ns
