/*
 * Turns URL-loading error codes into description text and NSURLErrorDomain errors, and renders a
 * failed request as one log line. makeURLError asks URLErrorDescription for the text, using the
 * failing URL's host, then fills the user info. requestFailureLine reads the domain, code and
 * description back out of any error.
 */
#include "platform/net/URLError.h"

#include "platform/core/Format.h"

namespace ns {

// Codes without a case, such as NSURLErrorDNSLookupFailed or NSURLErrorUnknown, fall to the
// default. The host is used only by the two certificate cases. Both NSURLErrorCancelled and
// NSURLErrorUserCancelledAuthentication give "cancelled".
std::string URLErrorDescription(long code, const std::string& host) {
  switch (code) {
    case NSURLErrorCancelled: return "cancelled";
    case NSURLErrorBadURL: return "bad URL";
    case NSURLErrorTimedOut: return "The request timed out.";
    case NSURLErrorUnsupportedURL: return "unsupported URL";
    case NSURLErrorCannotFindHost: return "A server with the specified hostname could not be found.";
    case NSURLErrorCannotConnectToHost: return "Could not connect to the server.";
    case NSURLErrorNetworkConnectionLost: return "The network connection was lost.";
    case NSURLErrorHTTPTooManyRedirects: return "too many HTTP redirects";
    case NSURLErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
    case NSURLErrorBadServerResponse: return "bad server response";
    case NSURLErrorUserCancelledAuthentication: return "cancelled";
    case NSURLErrorCannotDecodeRawData: return "cannot decode raw data";
    case NSURLErrorCannotDecodeContentData: return "cannot decode content data";
    case NSURLErrorCannotParseResponse: return "cannot parse response";
    case NSURLErrorFileDoesNotExist: return "The requested URL was not found on this server.";
    case NSURLErrorFileIsDirectory: return "file is directory";
    case NSURLErrorNoPermissionsToReadFile: return "no permission to read file";
    case NSURLErrorAppTransportSecurityRequiresSecureConnection:
      return "The resource could not be loaded because the App Transport Security policy requires the use of a "
             "secure connection.";
    case NSURLErrorDataLengthExceedsMaximum: return "resource exceeds maximum size";
    case NSURLErrorSecureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case NSURLErrorServerCertificateHasBadDate:
      return format("The certificate for this server has expired. You might be connecting to a server that is "
                    "pretending to be \xE2\x80\x9C%@\xE2\x80\x9D which could put your confidential information at risk.",
                    host);
    case NSURLErrorServerCertificateUntrusted:
      return format("The certificate for this server is invalid. You might be connecting to a server that is "
                    "pretending to be \xE2\x80\x9C%@\xE2\x80\x9D which could put your confidential information at risk.",
                    host);
    // The empty string means "no text": makeURLError then leaves NSLocalizedDescriptionKey out of
    // the user info.
    default: return {};
  }
}

ErrorRef makeURLError(long code, const URLRef& failingURL, const Dictionary& extra) {
  Dictionary info;
  // A null URL, or one without a host, gives an empty host, so the certificate texts then name
  // nothing between their quotes.
  std::string host = failingURL && failingURL->host() ? *failingURL->host() : std::string();
  std::string text = URLErrorDescription(code, host);
  if (!text.empty()) info.setObject(text, NSLocalizedDescriptionKey);
  if (failingURL) {
    info.setObject(Value(failingURL), NSURLErrorFailingURLErrorKey);
    info.setObject(failingURL->absoluteString(), NSURLErrorFailingURLStringErrorKey);
  }
  // Extra entries go in last, so one with the same key replaces what was set above, for example a
  // caller's own NSLocalizedDescriptionKey text.
  for (const auto& [k, v] : extra) info.setObject(v, k);
  return Error::make(NSURLErrorDomain, code, info);
}

std::string requestFailureLine(std::string_view who, const URLRef& url, const ErrorRef& error) {
  std::string where = "(no URL)";
  if (url) {
    where = url->scheme().value_or("") + "://" + url->host().value_or("");
    // The port is added only when the URL names one, so an https URL with no port shows no ":443".
    if (auto port = url->port()) where += ":" + std::to_string(*port);
    where += url->path();
  }
  std::string reason = "no error";
  // A null error gives "failed (no error)". An error with an empty description stops after its
  // code, with no colon.
  if (error) {
    reason = error->domain() + " " + std::to_string(error->code());
    std::string text = error->localizedDescription();
    if (!text.empty()) reason += ": " + text;
  }
  return std::string(who) + ": " + where + " failed (" + reason + ")";
}

}  // namespace ns
