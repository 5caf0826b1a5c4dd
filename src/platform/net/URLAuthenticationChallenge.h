// Authentication during a URL load: the protection space being entered (a server whose trust must
// be judged, or a realm asking for a password), the credential offered for it, and the challenge
// that carries both to the loader's owner together with the sender that takes the answer.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/net/URLResponse.h"
#include "platform/security/Trust.h"

namespace ns {

inline constexpr const char* NSURLAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";
inline constexpr const char* NSURLAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";
inline constexpr const char* NSURLAuthenticationMethodHTTPDigest = "NSURLAuthenticationMethodHTTPDigest";
inline constexpr const char* NSURLAuthenticationMethodClientCertificate = "NSURLAuthenticationMethodClientCertificate";
inline constexpr const char* NSURLAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";
inline constexpr const char* NSURLProtectionSpaceHTTP = "http";
inline constexpr const char* NSURLProtectionSpaceHTTPS = "https";

class URLProtectionSpace : public objc::Object {
 public:
  URLProtectionSpace(std::string host, int port, std::string protocol, std::optional<std::string> realm,
                     std::string authenticationMethod, sec::TrustRef serverTrust = nullptr);

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  const std::string& protocol() const { return protocol_; }
  const std::optional<std::string>& realm() const { return realm_; }
  const std::string& authenticationMethod() const { return method_; }
  // The server's trust, for NSURLAuthenticationMethodServerTrust.
  const sec::TrustRef& serverTrust() const { return trust_; }
  bool receivesCredentialSecurely() const { return protocol_ == NSURLProtectionSpaceHTTPS; }

  std::string className() const override { return "NSURLProtectionSpace"; }
  std::string description() const override;

 private:
  std::string host_;
  int port_;
  std::string protocol_;
  std::optional<std::string> realm_;
  std::string method_;
  sec::TrustRef trust_;
};
using URLProtectionSpaceRef = std::shared_ptr<URLProtectionSpace>;

enum URLCredentialPersistence : unsigned long {
  NSURLCredentialPersistenceNone = 0,
  NSURLCredentialPersistenceForSession = 1,
  NSURLCredentialPersistencePermanent = 2,
  NSURLCredentialPersistenceSynchronizable = 3,
};

class URLCredential : public objc::Object {
 public:
  // Accepts a server's trust: the answer to a server-trust challenge whose trust was judged good.
  static std::shared_ptr<URLCredential> credentialForTrust(sec::TrustRef trust);
  static std::shared_ptr<URLCredential> credentialWithUser(std::string user, std::string password,
                                                           URLCredentialPersistence persistence);

  const std::optional<std::string>& user() const { return user_; }
  const std::optional<std::string>& password() const { return password_; }
  bool hasPassword() const { return password_.has_value(); }
  URLCredentialPersistence persistence() const { return persistence_; }
  const sec::TrustRef& serverTrust() const { return trust_; }

  std::string className() const override { return "NSURLCredential"; }
  // Never shows the password.
  std::string description() const override;

  URLCredential() = default;

 private:
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  URLCredentialPersistence persistence_ = NSURLCredentialPersistenceNone;
  sec::TrustRef trust_;
};
using URLCredentialRef = std::shared_ptr<URLCredential>;

// How the owner answers a challenge (the session form of the answer; the sender's calls map to it).
enum URLSessionAuthChallengeDisposition : long {
  NSURLSessionAuthChallengeUseCredential = 0,
  NSURLSessionAuthChallengePerformDefaultHandling = 1,
  NSURLSessionAuthChallengeCancelAuthenticationChallenge = 2,
  NSURLSessionAuthChallengeRejectProtectionSpace = 3,
};

class URLAuthenticationChallenge;
using URLAuthenticationChallengeRef = std::shared_ptr<URLAuthenticationChallenge>;

// Takes the answer to a challenge. Every call may come from any thread; only the first answer to
// a challenge counts.
class URLAuthenticationChallengeSender {
 public:
  virtual ~URLAuthenticationChallengeSender() = default;
  virtual void useCredential(const URLCredentialRef& credential, const URLAuthenticationChallenge& challenge) = 0;
  virtual void continueWithoutCredential(const URLAuthenticationChallenge& challenge) = 0;
  virtual void cancelAuthenticationChallenge(const URLAuthenticationChallenge& challenge) = 0;
  virtual void performDefaultHandling(const URLAuthenticationChallenge& challenge) = 0;
  virtual void rejectProtectionSpaceAndContinue(const URLAuthenticationChallenge& challenge) = 0;
};

class URLAuthenticationChallenge : public objc::Object {
 public:
  URLAuthenticationChallenge(URLProtectionSpaceRef space, URLCredentialRef proposedCredential, long previousFailureCount,
                             URLResponseRef failureResponse, ErrorRef error,
                             std::shared_ptr<URLAuthenticationChallengeSender> sender);

  const URLProtectionSpaceRef& protectionSpace() const { return space_; }
  const URLCredentialRef& proposedCredential() const { return proposed_; }
  long previousFailureCount() const { return failures_; }
  const URLResponseRef& failureResponse() const { return failureResponse_; }
  const ErrorRef& error() const { return error_; }
  const std::shared_ptr<URLAuthenticationChallengeSender>& sender() const { return sender_; }

  // Answers through the sender in the session form.
  void answer(URLSessionAuthChallengeDisposition disposition, const URLCredentialRef& credential = nullptr) const;

  std::string className() const override { return "NSURLAuthenticationChallenge"; }

 private:
  URLProtectionSpaceRef space_;
  URLCredentialRef proposed_;
  long failures_;
  URLResponseRef failureResponse_;
  ErrorRef error_;
  std::shared_ptr<URLAuthenticationChallengeSender> sender_;
};

}  // namespace ns
