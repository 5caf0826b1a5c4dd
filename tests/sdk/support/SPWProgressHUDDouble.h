// Records what the game-service SDK asks of the status HUD, for tests linked without the HUD
// library: every class operation lands here with its argument, in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing {

struct HUDCall {
  std::string operation;              // "setDefaultStyle", "showErrorWithStatus", ...
  std::optional<std::string> status;  // the text, when the operation takes one
  long value = 0;                     // the style or mask type
  bool operator==(const HUDCall&) const = default;
};

class SPWProgressHUDDouble {
 public:
  static std::vector<HUDCall> calls();
  // The texts of showErrorWithStatus calls, in order.
  static std::vector<std::string> errors();
  static void reset();
};

}  // namespace testing
