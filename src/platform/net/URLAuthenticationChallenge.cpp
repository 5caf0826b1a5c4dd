/*
 * Builds the protection space, credential and challenge values and their descriptions. answer maps
 * a session disposition onto exactly one call on the challenge's sender, passing the challenge
 * itself. Credentials come from two factories: one that carries a server trust, and one that
 * carries a user and password.
 */
#include "platform/net/URLAuthenticationChallenge.h"

#include "platform/core/Format.h"

namespace ns {

URLProtectionSpace::URLProtectionSpace(std::string host, int port, std::string protocol, std::optional<std::string> realm,
                                       std::string authenticationMethod, sec::TrustRef serverTrust)
    : host_(std::move(host)),
      port_(port),
      protocol_(std::move(protocol)),
      realm_(std::move(realm)),
      method_(std::move(authenticationMethod)),
      trust_(std::move(serverTrust)) {}

std::string URLProtectionSpace::description() const {
  // A missing realm is printed as "(null)". The proxy fields are fixed text, since a space here
  // never describes a proxy.
  return format("<%@: %p>: Host:%@, Server:%@, Auth-Scheme:%@, Realm:%@, Port:%d, Proxy:NO, Proxy-Type:(null)",
                className(), static_cast<const void*>(this), host_, protocol_, method_,
                realm_ ? *realm_ : std::string("(null)"), port_);
}

std::shared_ptr<URLCredential> URLCredential::credentialForTrust(sec::TrustRef trust) {
  auto c = std::make_shared<URLCredential>();
  c->trust_ = std::move(trust);
  // A trust credential always gets session persistence and has no user or password.
  c->persistence_ = NSURLCredentialPersistenceForSession;
  return c;
}

std::shared_ptr<URLCredential> URLCredential::credentialWithUser(std::string user, std::string password,
                                                                 URLCredentialPersistence persistence) {
  auto c = std::make_shared<URLCredential>();
  c->user_ = std::move(user);
  c->password_ = std::move(password);
  c->persistence_ = persistence;
  return c;
}

std::string URLCredential::description() const {
  // Only the user is shown. A trust credential has no user, so it prints "(null)".
  return format("<%@: %p>: %@", className(), static_cast<const void*>(this), user_ ? *user_ : std::string("(null)"));
}

URLAuthenticationChallenge::URLAuthenticationChallenge(URLProtectionSpaceRef space, URLCredentialRef proposedCredential,
                                                       long previousFailureCount, URLResponseRef failureResponse,
                                                       ErrorRef error,
                                                       std::shared_ptr<URLAuthenticationChallengeSender> sender)
    : space_(std::move(space)),
      proposed_(std::move(proposedCredential)),
      failures_(previousFailureCount),
      failureResponse_(std::move(failureResponse)),
      error_(std::move(error)),
      sender_(std::move(sender)) {}

void URLAuthenticationChallenge::answer(URLSessionAuthChallengeDisposition disposition,
                                        const URLCredentialRef& credential) const {
  // A challenge without a sender drops every answer without effect.
  if (!sender_) return;
  switch (disposition) {
    case NSURLSessionAuthChallengeUseCredential:
      // UseCredential with a null credential becomes continueWithoutCredential, so the sender
      // never receives a null credential.
      if (credential)
        sender_->useCredential(credential, *this);
      else
        sender_->continueWithoutCredential(*this);
      break;
    case NSURLSessionAuthChallengePerformDefaultHandling: sender_->performDefaultHandling(*this); break;
    case NSURLSessionAuthChallengeCancelAuthenticationChallenge: sender_->cancelAuthenticationChallenge(*this); break;
    case NSURLSessionAuthChallengeRejectProtectionSpace: sender_->rejectProtectionSpaceAndContinue(*this); break;
  }
}

}  // namespace ns
