// The host's start-up file (gamehost --config FILE) read from disk: any bytes give a
// configuration or an error naming the problem, never an exception or a crash.
#include <cstddef>
#include <cstdint>

#include "InputFile.h"
#include "app/GameHostConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ns::ErrorRef error;
  auto config = GameHostConfig::fromFile(writeInputFile(data, size), &error);
  if (config.has_value() == (error != nullptr)) __builtin_trap();
  if (config && config->page.empty()) __builtin_trap();
  return 0;
}
