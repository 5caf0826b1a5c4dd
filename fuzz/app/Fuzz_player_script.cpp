// A player script file read from disk: any bytes give the steps (within the step cap) or an error
// naming the problem, never an exception or a crash.
#include <cstddef>
#include <cstdint>

#include "InputFile.h"
#include "app/GameHostPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ns::ErrorRef error;
  auto steps = GameHostPlayer::stepsFromFile(writeInputFile(data, size), &error);
  if (steps.has_value() == (error != nullptr)) __builtin_trap();
  if (steps && steps->size() > GameHostPlayer::kMaxSteps) __builtin_trap();
  return 0;
}
