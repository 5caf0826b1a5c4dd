/*
 * Builds one error entry of a payment record and renders it as the comma-separated text that
 * MQPTrackModel joins into its error list.
 */
#include "payclient/track/MQPErrorTrack.h"

#include "payclient/track/MQPTrackUtil.h"

OBJC_REGISTER(MQPErrorTrack, NSObject) {}

MQPErrorTrack::MQPErrorTrack(int kind, std::optional<std::string> code, std::optional<std::string> detail)
    : errorCode_(std::move(code)), errorDetail_(std::move(detail)) {
  switch (kind) {
    case Business: errorType_ = "ex"; break;
    case Network: errorType_ = "ne"; break;
    case Crash: errorType_ = "cs"; break;
    case Warning: errorType_ = "wr"; break;
    // Any other kind leaves the type unset.
    default: break;
  }
}

std::string MQPErrorTrack::description() const {
  return MQPTrackUtil::safeString(errorType_) + "," + MQPTrackUtil::safeString(errorCode_) + "," +
         MQPTrackUtil::safeString(errorDetail_) + ",-";
}
