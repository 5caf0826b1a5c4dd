// The URL-loading error codes and the errors made from them: NSURLErrorDomain, the code, the
// platform's localised description and the failing URL (object and text) in the user info.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/foundation/URL.h"

namespace ns {

enum : long {
  NSURLErrorUnknown = -1,
  NSURLErrorCancelled = -999,
  NSURLErrorBadURL = -1000,
  NSURLErrorTimedOut = -1001,
  NSURLErrorUnsupportedURL = -1002,
  NSURLErrorCannotFindHost = -1003,
  NSURLErrorCannotConnectToHost = -1004,
  NSURLErrorNetworkConnectionLost = -1005,
  NSURLErrorDNSLookupFailed = -1006,
  NSURLErrorHTTPTooManyRedirects = -1007,
  NSURLErrorResourceUnavailable = -1008,
  NSURLErrorNotConnectedToInternet = -1009,
  NSURLErrorRedirectToNonExistentLocation = -1010,
  NSURLErrorBadServerResponse = -1011,
  NSURLErrorUserCancelledAuthentication = -1012,
  NSURLErrorUserAuthenticationRequired = -1013,
  NSURLErrorZeroByteResource = -1014,
  NSURLErrorCannotDecodeRawData = -1015,
  NSURLErrorCannotDecodeContentData = -1016,
  NSURLErrorCannotParseResponse = -1017,
  NSURLErrorRequestBodyStreamExhausted = -1021,
  NSURLErrorAppTransportSecurityRequiresSecureConnection = -1022,
  NSURLErrorFileDoesNotExist = -1100,
  NSURLErrorFileIsDirectory = -1101,
  NSURLErrorNoPermissionsToReadFile = -1102,
  NSURLErrorDataLengthExceedsMaximum = -1103,
  NSURLErrorSecureConnectionFailed = -1200,
  NSURLErrorServerCertificateHasBadDate = -1201,
  NSURLErrorServerCertificateUntrusted = -1202,
  NSURLErrorServerCertificateHasUnknownRoot = -1203,
  NSURLErrorServerCertificateNotYetValid = -1204,
  NSURLErrorClientCertificateRejected = -1205,
  NSURLErrorClientCertificateRequired = -1206,
  NSURLErrorCannotLoadFromNetwork = -2000,
};

// The trust that failed, in the user info of -1200 / -1202 errors.
inline constexpr const char* NSURLErrorFailingURLPeerTrustErrorKey = "NSURLErrorFailingURLPeerTrustErrorKey";

// The platform's description for a code ("The request timed out."); the certificate texts name
// the host. Empty for codes without one (the error then shows the generic text).
std::string URLErrorDescription(long code, const std::string& host = {});

// An NSURLErrorDomain error with the description and the failing URL keys. `extra` entries are
// added to the user info (an underlying error, the peer trust).
ErrorRef makeURLError(long code, const URLRef& failingURL, const Dictionary& extra = Dictionary());

// One log line's worth about a failed request: "<who>: <scheme>://<host>[:port]<path> failed
// (<domain> <code>: <description>)". The query, fragment and any user or password are left out:
// they may carry tokens.
std::string requestFailureLine(std::string_view who, const URLRef& url, const ErrorRef& error);

}  // namespace ns
