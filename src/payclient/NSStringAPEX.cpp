#include "payclient/NSStringAPEX.h"

#include "platform/core/Uuid.h"

std::string NSStringAPEX::randomNumWithCount(std::size_t count) {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text(count, '0');
  for (char& c : text) c = kAlphabet[ns::randomUniform(36)];
  return text;
}
