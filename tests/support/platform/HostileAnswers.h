// Answers that exhaust a client reading without a limit, and the peak memory a test measures
// while its client meets them. The bodies are made while they are sent (the server holds a few
// KB however long they are) and stop as soon as the client hangs up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/platform/LoopbackResponse.h"
#include "support/platform/LoopbackServer.h"

namespace testing {

enum class HostileAnswer {
  HugeLength,    // "Content-Length: 2147483648" and zeros: refusable before a byte is read
  EndlessChunks, // zeros in chunks without a length: only counting while reading stops it
  GzipBomb,      // about 2 MB of gzip that inflates to 2 GiB of zeros
};

inline constexpr HostileAnswer kHostileAnswers[] = {HostileAnswer::HugeLength, HostileAnswer::EndlessChunks,
                                                   HostileAnswer::GzipBomb};
// What a client may grow by while it meets one of them. AddressSanitizer keeps freed blocks in a
// quarantine (up to 256 MB) that counts as resident, on top of its red zones and shadow, so there
// the bound is looser (a 16 MB read that grows its buffer by doubling leaves about 200 MB
// resident). ThreadSanitizer's shadow (four times every byte touched) counts as resident too and
// needs the same looser bound. Either way it tells a limited read (a few MB) from an unlimited one
// (GBs).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::int64_t kHostileAnswerMemoryBudget = 384 << 20;
#else
inline constexpr std::int64_t kHostileAnswerMemoryBudget = 64 << 20;
#endif

inline constexpr std::int64_t kHostileAnswerLength = std::int64_t{2} << 30;

// Fills `response` with the answer, declared as `contentType`.
void fillHostileAnswer(LoopbackResponse& response, HostileAnswer kind, const std::string& contentType = "application/json");
// A route handler giving that answer to every request.
LoopbackServer::Handler hostileAnswer(HostileAnswer kind, const std::string& contentType = "application/json");
// "huge length", "endless chunks", "gzip bomb" (for test case names).
std::string hostileAnswerName(HostileAnswer kind);

// Growth of this process's peak resident memory since it was made: the kernel's high-water mark
// is reset at the start. Tests give a client a hostile answer and check that it stays small.
class PeakMemoryGrowth {
 public:
  PeakMemoryGrowth();
  // Whether the mark could be reset (a kernel without /proc/self/clear_refs cannot); when not, a
  // test skips, saying why.
  bool available() const { return available_; }
  // Peak resident bytes now minus resident bytes at the start.
  std::int64_t bytes() const;

 private:
  bool available_ = false;
  std::int64_t start_ = 0;
};

}  // namespace testing
