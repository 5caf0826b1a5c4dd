/*
 * Unit tests of new_gettimeofday's arithmetic. The fixture swaps originalGettimeofday for a
 * scripted fake, so each call sees a chosen real time. It also saves and restores lastRealMicros,
 * lastScaledMicros and AccTool's rate and switch. kSteps rows each set the state, make one call,
 * and check the answer and the state afterwards. Further tests cover switching off and on, a null
 * or failing clock, logging, and concurrent callers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "accelerator/AccTool.h"
#include "accelerator/ScaledClock.h"
#include "platform/core/Log.h"

using namespace accelerator;

namespace {

// The "real" clock the scaled clock calls on, scripted by the test.
std::atomic<std::int64_t> gFakeNow{0};
std::atomic<int> gFakeResult{0};
std::atomic<bool> gFakeTicks{false};  // each read advances the clock by 1 us

int fakeGettimeofday(struct timeval* tv, void*) {
  // A nonzero scripted result is returned without touching tv, as a failing clock would behave.
  if (gFakeResult != 0) return gFakeResult;
  // fetch_add returns the old value, so with ticks on, each read is one more than the last: from
  // L, the first read is L + 1.
  std::int64_t now = gFakeTicks ? gFakeNow.fetch_add(1) + 1 : gFakeNow.load();
  if (tv) {
    // The time is split into whole seconds and the remaining microseconds; for L that gives
    // 1700000000 seconds and 0 µs.
    tv->tv_sec = static_cast<time_t>(now / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(now % 1000000);
  }
  return 0;
}

std::uint64_t micros(const struct timeval& tv) {
  return static_cast<std::uint64_t>(tv.tv_sec) * 1000000 + static_cast<std::uint64_t>(tv.tv_usec);
}

class ScaledClockArithmetic : public ::testing::Test {
 protected:
  void SetUp() override {
    // exchange returns the previous binding, which TearDown puts back.
    savedOriginal_ = originalGettimeofday.exchange(reinterpret_cast<void*>(&fakeGettimeofday));
    savedReal_ = lastRealMicros.load();
    savedScaled_ = lastScaledMicros.load();
    savedRate_ = tool().rate();
    savedOn_ = tool().do_rating();
    gFakeResult = 0;
    gFakeTicks = false;
  }
  void TearDown() override {
    tool().setDo_rating(savedOn_);
    tool().setRate(savedRate_);
    lastRealMicros = savedReal_;
    lastScaledMicros = savedScaled_;
    originalGettimeofday = savedOriginal_;
  }
  static AccTool& tool() { return *AccTool::share(); }

  // One call at real time `now`; the answer in microseconds.
  std::uint64_t callAt(std::int64_t now) {
    gFakeNow = now;
    struct timeval tv {};
    EXPECT_EQ(new_gettimeofday(&tv, nullptr), 0);
    // These checks require the answer's microsecond field to be normalized into the range 0 to
    // 999999.
    EXPECT_GE(tv.tv_usec, 0);
    EXPECT_LT(tv.tv_usec, 1000000);
    return micros(tv);
  }

 private:
  void* savedOriginal_ = nullptr;
  std::uint64_t savedReal_ = 0, savedScaled_ = 0;
  float savedRate_ = 1;
  bool savedOn_ = false;
};

constexpr std::int64_t L = 1700000000000000;  // a 2023 wall time in microseconds

struct Step {
  const char* what;
  bool on;
  float rate;
  std::uint64_t lastReal, lastScaled;  // state before the call
  std::int64_t realNow;
  std::uint64_t answer;                // what the caller sees
  std::uint64_t lastRealAfter, lastScaledAfter;
};

// Worked rows: at rate 1.5, 3 µs gives 4.5, truncated to 4. The real advance 16777217 is above
// 2^24, so as a float it becomes 16777216 before scaling. Rate 10 over 0.5 s adds 5 s. When the
// real clock steps back, the answer stays at L + 100 while lastReal moves back to L - 5000000, so
// the next interval is measured from there. A lastReal of 0 marks the unseeded state.
const Step kSteps[] = {
    {"switched off: the real time, state untouched", false, 2.0f, L, L + 777, L + 5000000, L + 5000000, L, L + 777},
    {"first call while on seeds both values with the real time", true, 2.0f, 0, 0, L, L, L, L},
    {"rate 2 over one real second adds two", true, 2.0f, L, L, L + 1000000, L + 2000000, L + 1000000, L + 2000000},
    {"rate 1.5 over 3 us adds 4 (4.5 truncated)", true, 1.5f, L, L, L + 3, L + 4, L + 3, L + 4},
    {"elapsed above 2^24 us is rounded to float precision first", true, 1.0f, L, L, L + 16777217, L + 16777216,
     L + 16777217, L + 16777216},
    {"rate 1 keeps the offset built up so far", true, 1.0f, L, L + 9000000, L + 250, L + 9000250, L + 250, L + 9000250},
    {"a new rate applies to the whole interval since the last call", true, 10.0f, L, L, L + 500000, L + 5000000,
     L + 500000, L + 5000000},
    {"a real clock that stepped back adds nothing", true, 2.0f, L, L + 100, L - 5000000, L + 100, L - 5000000, L + 100},
    {"64-bit states far beyond 32 bits", true, 3.0f, 1ull << 50, 1ull << 51, (1ll << 50) + 7, (1ull << 51) + 21,
     (1ull << 50) + 7, (1ull << 51) + 21},
    {"a negative rate adds nothing", true, -2.0f, L, L + 40, L + 1000, L + 40, L + 1000, L + 40},
};

}  // namespace

TEST_F(ScaledClockArithmetic, StepsFollowTheRateTable) {
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.what);
    tool().setDo_rating(step.on);
    tool().setRate(step.rate);
    // The state is set directly for every row, so the rows do not depend on one another.
    lastRealMicros = step.lastReal;
    lastScaledMicros = step.lastScaled;
    EXPECT_EQ(callAt(step.realNow), step.answer);
    EXPECT_EQ(lastRealMicros.load(), step.lastRealAfter);
    EXPECT_EQ(lastScaledMicros.load(), step.lastScaledAfter);
  }
}

TEST_F(ScaledClockArithmetic, SwitchingOffAnswersRealTimeAndBackOnScalesTheTimeSpentOff) {
  lastRealMicros = 0;
  lastScaledMicros = 0;
  tool().setRate(2.0f);
  tool().setDo_rating(true);
  EXPECT_EQ(callAt(L), static_cast<std::uint64_t>(L));             // seeds
  EXPECT_EQ(callAt(L + 1000000), static_cast<std::uint64_t>(L + 2000000));
  tool().setDo_rating(false);
  // While off, the answer is real time and the state stays at L + 1000000 real and L + 2000000
  // scaled.
  EXPECT_EQ(callAt(L + 2000000), static_cast<std::uint64_t>(L + 2000000));  // back to real time
  tool().setDo_rating(true);
  // Three real seconds since the last scaled call, the time spent off included.
  EXPECT_EQ(callAt(L + 4000000), static_cast<std::uint64_t>(L + 2000000 + 6000000));
}

TEST_F(ScaledClockArithmetic, MissingTimeValueOrFailingClockLeavesTheStateAlone) {
  tool().setRate(2.0f);
  tool().setDo_rating(true);
  lastRealMicros = L;
  lastScaledMicros = L + 5;
  gFakeNow = L + 1000;
  // With a null tv, the call still returns 0 and leaves the state as it was.
  EXPECT_EQ(new_gettimeofday(nullptr, nullptr), 0);
  gFakeResult = -1;
  struct timeval tv {12, 34};
  // The fake's failure code is passed through, and tv keeps its old contents.
  EXPECT_EQ(new_gettimeofday(&tv, nullptr), -1);
  EXPECT_EQ(tv.tv_sec, 12);
  EXPECT_EQ(tv.tv_usec, 34);
  EXPECT_EQ(lastRealMicros.load(), static_cast<std::uint64_t>(L));
  EXPECT_EQ(lastScaledMicros.load(), static_cast<std::uint64_t>(L + 5));
}

TEST_F(ScaledClockArithmetic, LogsOneLinePerCallWhileSwitchedOn) {
  ns::LogCapture log;
  tool().setDo_rating(false);
  callAt(L);
  EXPECT_EQ(log.count("***** new_gettimeofday *****"), 0u);
  tool().setDo_rating(true);
  callAt(L + 1);
  callAt(L + 2);
  callAt(L + 3);
  // Exactly one log line per call made while the switch is on.
  EXPECT_EQ(log.count("***** new_gettimeofday *****"), 3u);
}

TEST_F(ScaledClockArithmetic, ConcurrentCallersNeitherLoseTimeNorGoBack) {
  // Each real read advances 1 us; at rate 2 every call adds exactly 2, so the total scaled
  // advance must be twice the real one, and every thread must see its answers increase.
  tool().setRate(2.0f);
  tool().setDo_rating(true);
  gFakeTicks = true;
  gFakeNow = L;
  lastRealMicros = 0;
  lastScaledMicros = 0;
  struct timeval seed {};
  // With ticks on, the seeding call reads L + 1.
  new_gettimeofday(&seed, nullptr);  // seeds at L + 1
  std::uint64_t seedReal = lastRealMicros, seedScaled = lastScaledMicros;
  constexpr int kThreads = 4, kCalls = 5000;
  std::atomic<int> backwards{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      std::uint64_t previous = 0;
      for (int i = 0; i < kCalls; ++i) {
        struct timeval tv {};
        new_gettimeofday(&tv, nullptr);
        std::uint64_t now = micros(tv);
        // Every call advances the real time by 1 µs and so the scaled time by 2, so an answer
        // equal to or below the previous one would mean a call was lost or went back.
        if (now <= previous) ++backwards;
        previous = now;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(backwards.load(), 0);
  // 4 threads times 5000 calls is 20000 real microseconds, one for each call.
  EXPECT_EQ(lastRealMicros - seedReal, static_cast<std::uint64_t>(kThreads * kCalls));
  EXPECT_EQ(lastScaledMicros - seedScaled, 2 * (lastRealMicros - seedReal));
}
