// Errors of the gateway RPC client: the domain "DTRpcErrorDomain", its own codes 0 to 4 and the
// gateway's result statuses, and the builders that make them. The user information carries the
// failure reason, the description (what a raised DTRpcException shows) and, for transport
// failures, the underlying error.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Error.h"

inline constexpr const char* DTRpcErrorDomain = "DTRpcErrorDomain";
inline constexpr const char* kDTRpcErrorCauseError = "kDTRpcErrorCauseError";

enum : long {
  // The HTTP status was not 200, or the transport failed.
  DTRpcErrorNetwork = 0,
  // No answer text could be formed.
  DTRpcErrorEmptyResponse = 1,
  // The answer is not a JSON object.
  DTRpcErrorMalformedResponse = 2,
  // The envelope's result could not be mapped to the method's result type.
  DTRpcErrorUnmappableResult = 3,
  // The transport was cancelled.
  DTRpcErrorCancelled = 4,
  // Any other code is the gateway's result status; 1000 is success.
  DTRpcResultStatusSuccess = 1000,
};

class DTRpcUtils {
 public:
  // The dictionary holds the reason and then the description; building stops at the first one
  // missing, so a missing reason gives an empty dictionary.
  static ns::ErrorRef errorWithCode(long code, std::optional<std::string> reason,
                                    std::optional<std::string> description);
};

// A missing reason or description is stored as "".
ns::ErrorRef DTRpcMakeError(long code, std::optional<std::string> reason, std::optional<std::string> description);
// The same with the underlying error under kDTRpcErrorCauseError.
ns::ErrorRef DTRpcMakeCausedError(long code, std::optional<std::string> reason, std::optional<std::string> description,
                                  const ns::ErrorRef& cause);
