/*
 * Keeps a running byte count against a fixed limit, plus a stop flag that stays set once raised.
 * DecodeCharge holds one amount on a meter, charging or releasing only the difference when resized
 * and releasing it all when destroyed.
 */
#include "platform/graphics/DecodeMeter.h"

#include <algorithm>
#include <utility>

#include "platform/core/ExitProducers.h"

namespace io {

DecodeMeter::DecodeMeter(std::uint64_t limit, std::function<bool()> wanted)
    : limit_(limit), wanted_(std::move(wanted)) {}

bool DecodeMeter::charge(std::uint64_t bytes) {
  // Comparing against limit_ - bytes keeps the sum from wrapping. With limit 100 and 60 in use, a
  // charge of 50 is refused.
  if (bytes > limit_ || inUse_ > limit_ - bytes) {
    refused_ = true;
    return false;
  }
  inUse_ += bytes;
  peak_ = std::max(peak_, inUse_);
  return true;
}

void DecodeMeter::release(std::uint64_t bytes) { inUse_ -= std::min(bytes, inUse_); }

bool DecodeMeter::goOn() {
  // Once stopped_ is set, wanted_ is not called again and goOn stays false.
  if (!stopped_ && (refused_ || (wanted_ && !wanted_()) || core::exitBegun())) stopped_ = true;
  return !stopped_;
}

DecodeCharge::DecodeCharge(DecodeMeter* meter, std::uint64_t bytes) : meter_(meter) { ok_ = reset(bytes); }

DecodeCharge::~DecodeCharge() {
  if (meter_ && bytes_ > 0) meter_->release(bytes_);
}

bool DecodeCharge::reset(std::uint64_t bytes) {
  if (!meter_ || bytes == bytes_) return true;
  if (bytes > bytes_ && !meter_->charge(bytes - bytes_)) return false;
  if (bytes < bytes_) meter_->release(bytes_ - bytes);
  bytes_ = bytes;
  return true;
}

}  // namespace io
