/*
 * Builds DTRpcErrorDomain errors whose user information holds the failure reason and the
 * description, and in the caused form also the underlying error.
 */
#include "rpc/DTRpcErrors.h"

ns::ErrorRef DTRpcUtils::errorWithCode(long code, std::optional<std::string> reason,
                                       std::optional<std::string> description) {
  ns::Dictionary info;
  if (reason) {
    info.setObject(*reason, ns::NSLocalizedFailureReasonErrorKey);
    if (description) info.setObject(*description, ns::NSLocalizedDescriptionKey);
  }
  return ns::Error::make(DTRpcErrorDomain, code, info);
}

ns::ErrorRef DTRpcMakeError(long code, std::optional<std::string> reason, std::optional<std::string> description) {
  // This is the caused form with no cause, so both builders fill the reason and description keys
  // the same way.
  return DTRpcMakeCausedError(code, std::move(reason), std::move(description), nullptr);
}

ns::ErrorRef DTRpcMakeCausedError(long code, std::optional<std::string> reason, std::optional<std::string> description,
                                  const ns::ErrorRef& cause) {
  ns::Dictionary info;
  // Both keys are always written, as "" when missing, unlike errorWithCode, which skips what is
  // absent.
  info.setObject(reason.value_or(""), ns::NSLocalizedFailureReasonErrorKey);
  info.setObject(description.value_or(""), ns::NSLocalizedDescriptionKey);
  // The cause key is written only when there is a cause, so readers must test for its presence.
  if (cause) info.setObject(ns::Value(std::const_pointer_cast<ns::Error>(cause)), kDTRpcErrorCauseError);
  return ns::Error::make(DTRpcErrorDomain, code, info);
}
