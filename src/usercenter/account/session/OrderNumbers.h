// NSString(URLEncode)'s texts made from the clock: pay order numbers and the time stamp that
// requests and web pages carry.
#pragma once

#include <cstdint>
#include <string>

namespace OrderNumbers {

// Milliseconds since 1970 followed by a random 1-4 digit suffix.
std::string getOrderNumber();
// The same at a given time and random number, for callers that fix them.
std::string orderNumberAt(double secondsSince1970, std::uint32_t random);
// Seconds since 1970, rounded, without decimals.
std::string getNowTimeTimestamp();

}  // namespace OrderNumbers
