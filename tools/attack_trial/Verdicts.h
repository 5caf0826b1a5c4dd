// What the scenarios share when they judge a trial: the allowances, how numbers are written, and
// the verdicts on the host's life and on the SDK's login while a page or a server attacks.
#pragma once

#include <cstdint>
#include <string>

#include "TrialRun.h"

namespace trial {

inline constexpr std::int64_t kMB = 1 << 20;
// What a page load may read (its 16 MB answer limit), with room for what the sockets on both
// sides hold when the reader stops (several MB on loopback).
inline constexpr std::int64_t kReadAllowance = 32 * kMB;
// How late the SDK's login may reach its server after the tap with the page at its worst.
inline constexpr double kLoginAllowance = 3;
// Peak memory a host with one small picture on screen has no reason to pass.
inline constexpr long kPeakAllowanceMB = 100;

std::string seconds(double value);  // "1.2 s", "never" when negative
std::string megabytes(std::int64_t bytes);
// "; " between reasons, once there is one.
std::string separator(const std::string& before);
// The host ended on its own before the trial ended it.
std::string deathOf(const Measures& m);
// The user-centre and game-service login with the page at work: on time, or why not.
std::string loginVerdict(const Measures& m);
// The player logs in and waits until the page has heard of it.
ns::Array loginAndWait();

}  // namespace trial
