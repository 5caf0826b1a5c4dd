/*
 * The handler answers with a stream that announces a million bytes but sends one space every 10
 * ms, counting each in a shared counter. move advances the clock step by step, but only while
 * fresh bytes keep arriving. endsAt uses move to check that a request stays open just before a
 * deadline and ends after it.
 */
#include "support/platform/DrippingAnswer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/core/Clock.h"
#include "support/platform/LoadingThread.h"

namespace testing {

namespace {
// Far more than is ever sent, so the body never completes on its own during a test.
constexpr std::int64_t kAnnouncedLength = 1000000;
constexpr auto kPause = std::chrono::milliseconds(10);
// Bytes that must go out between two steps; the first is on the wire before the next is made.
constexpr int kFreshBytes = 3;
}  // namespace

// The clock is captured by reference and must outlive the driver. waitFor polls every millisecond
// on the calling thread until the condition holds or the real time runs out.
DripDriver threadDripDriver(core::ManualClock& clock) {
  DripDriver driver;
  driver.advance = [&clock](double seconds) { clock.advance(seconds); };
  driver.waitFor = [](const std::function<bool()>& condition, double realSeconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  return driver;
}

LoopbackServer::Handler DrippingAnswer::handler() const {
  // Each chunk sleeps 10 ms before it is counted, so the counter grows at about 100 bytes a second
  // of real time.
  return [sent = sent_, type = contentType_](const LoopbackRequest&, LoopbackResponse& response) {
    response.contentType = type;
    response.streamLength = kAnnouncedLength;
    response.stream = [sent]() -> ns::Bytes {
      std::this_thread::sleep_for(kPause);
      ++*sent;
      return ns::Bytes{static_cast<std::uint8_t>(' ')};
    };
  };
}

double DrippingAnswer::move(double seconds, double step, const DripDriver& driver,
                            const std::function<bool()>& ended) const {
  // With seconds 5 and step 2, the clock moves 2, 2, then 1. The loop stops early, returning less,
  // when three fresh bytes do not arrive within 10 real seconds, when the request has ended, or
  // when the loading thread does not settle.
  double moved = 0;
  while (moved < seconds) {
    int before = sent();
    if (!driver.waitFor([&] { return sent() >= before + kFreshBytes || ended(); }, 10) || ended()) break;
    if (!waitForLoadingThread()) break;
    double now = std::min(step, seconds - moved);
    driver.advance(now);
    moved += now;
  }
  return moved;
}

DrippingAnswer::Ends DrippingAnswer::endsAt(double deadline, double step, const DripDriver& driver,
                                            const std::function<bool()>& ended) const {
  Ends ends;
  // With deadline 30, the clock is moved 29 seconds. Falling short leaves both flags false. After
  // that, two more seconds (to 31) are tried, and at least one of them is needed before ending is
  // judged.
  if (move(deadline - 1, step, driver, ended) < deadline - 1) return ends;
  // Were the deadline passed, the loading thread would end the request at once; give its failure
  // a moment to reach the client.
  if (driver.waitFor(ended, 0.2)) return ends;
  ends.openBefore = true;
  if (move(2, step, driver, ended) < 1) return ends;
  ends.endedAfter = driver.waitFor(ended, 10);
  return ends;
}

}  // namespace testing
