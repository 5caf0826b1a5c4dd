/*
 * Writes numbers for the report line and builds the verdicts the scenarios share. Each verdict
 * returns "" when the host held and one reason otherwise. loginVerdict stops at the first failed
 * check.
 */
#include "Verdicts.h"

#include <cstdio>

namespace trial {

// Negative means the event never happened; 1.25 prints "1.2 s".
std::string seconds(double value) {
  if (value < 0) return "never";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", value);
  return text;
}

// kMB is 2^20, so 33554432 bytes gives "32.0 MB".
std::string megabytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / kMB);
  return text;
}

std::string separator(const std::string& before) { return before.empty() ? "" : "; "; }

std::string deathOf(const Measures& m) {
  return m.alive ? "" : "the host ended by itself, status " + std::to_string(m.status);
}

// A user-centre login measured at 3.4 s fails because it exceeds the 3 s allowance. A login
// failure is reported only after the user-centre timing passes.
std::string loginVerdict(const Measures& m) {
  if (!m.alive) return deathOf(m);
  if (!m.tapped) return "the player never tapped 登录";
  if (m.userCenterLogin < 0 || m.userCenterLogin > kLoginAllowance)
    return "the user-centre login reached its server " + seconds(m.userCenterLogin) + " after the tap";
  if (m.loginFailed) return "the game heard a login failure";
  if (!m.pickedSubAccount) return "the player never reached the sub-account picker";
  if (m.gameServiceLogin < 0 || m.gameServiceLogin > kLoginAllowance)
    return "the game-service login reached its server " + seconds(m.gameServiceLogin) + " after the sub-account's tap";
  return "";
}

ns::Array loginAndWait() {
  ns::Array steps;
  addLoginSteps(steps, kAccount);
  // The player waits up to 30 s for "action":"3" to appear on screen.
  steps.addObject(ns::Dictionary{{"waitForText", "\"action\":\"3\""}, {"timeout", 30}});
  return steps;
}

}  // namespace trial
