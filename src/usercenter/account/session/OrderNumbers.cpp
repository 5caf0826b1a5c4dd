/*
 * Builds pay order numbers from the wall clock in milliseconds followed by a random suffix of up
 * to four digits, and a time stamp in whole seconds.
 */
#include "usercenter/account/session/OrderNumbers.h"

#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "platform/core/Uuid.h"

std::string OrderNumbers::getOrderNumber() {
  return orderNumberAt(core::Clock::current().wallTime(), ns::random32());
}

std::string OrderNumbers::orderNumberAt(double secondsSince1970, std::uint32_t random) {
  // Adding 1000 wraps in 32 bits and the modulo keeps the suffix in 0–9999: 123456 gives 124456
  // and then 4456.
  std::uint32_t suffix = static_cast<std::uint32_t>(random + 1000u) % 10000u;
  return ns::format("%.f%ld", secondsSince1970 * 1000, static_cast<long>(suffix));
}

std::string OrderNumbers::getNowTimeTimestamp() {
  return ns::format("%0.f", core::Clock::current().wallTime());
}
