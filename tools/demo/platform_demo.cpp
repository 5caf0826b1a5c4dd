// A short tour of the platform layer until the game host exists.
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Value.h"

int main() {
  ns::Dictionary d{{"game", "demo"}, {"screen", 1}, {"ok", true}};
  ns::Log("platform demo: %@", d);
  return 0;
}
