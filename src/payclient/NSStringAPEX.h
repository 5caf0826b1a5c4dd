// NSString(APEX): the payment client's text helpers. Random texts (client keys, virtual device
// codes) come from the platform's secure random source over "0-9a-z".
#pragma once

#include <cstddef>
#include <string>

class NSStringAPEX {
 public:
  // `count` characters of "0123456789abcdefghijklmnopqrstuvwxyz"; "" for 0.
  static std::string randomNumWithCount(std::size_t count);
};
