/*
 * Integration tests of the gettimeofday rebinding. The load hook rewrites the gettimeofday import
 * slots of the program and of libraries linked at start, linked with full RELRO, opened later, or
 * opened in another linker namespace so that they point at new_gettimeofday. It saves the real
 * function in originalGettimeofday. Further SymbolRebinding records can be installed on top; each
 * can save the binding it replaces and call on to it. Timing checks compare each caller against
 * rawMicros, which makes the system call directly and so goes through no rewritten slot.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "accelerator/AccTool.h"
#include "accelerator/ScaledClock.h"
#include "accelerator/SymbolRebinding.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/dyld/SymbolSlots.h"
#include "platform/runtime/LoadHooks.h"
#include "support/platform/BuildPaths.h"

extern "C" {
// These are defined in fixture libraries linked at start. Each reads the clock through its own
// import, and the table entry returns a pointer to gettimeofday that the library keeps as data.
long long accFixtureStartMicros(void);
long long accFixtureRelroMicros(void);
void* accFixtureStartTableEntry(void);
}

using namespace accelerator;

namespace {

// The real time, by system call: no import slot to rewrite.
long long rawMicros() {
  struct timeval tv;
  ::syscall(SYS_gettimeofday, &tv, nullptr);
  // tv_sec is widened to long long before the multiply, so seconds times one million cannot
  // overflow a narrower time_t.
  return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Through the program's own import.
long long programMicros() {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// The platform clock's wall time, in seconds as a double, rounded to whole microseconds.
long long platformWallMicros() { return std::llround(core::RealClock().wallTime() * 1e6); }

struct ScopedSpeed {
  // The current rate and switch are saved here, so the destructor can put them back when the scope
  // ends.
  ScopedSpeed(float rate, bool on) : savedRate(AccTool::share()->rate()), savedOn(AccTool::share()->do_rating()) {
    AccTool::share()->setRate(rate);
    AccTool::share()->setDo_rating(on);
  }
  ~ScopedSpeed() {
    AccTool::share()->setDo_rating(savedOn);
    AccTool::share()->setRate(savedRate);
  }
  float savedRate;
  bool savedOn;
};

struct Caller {
  const char* what;
  std::function<long long()> micros;
};

// Callers that read the clock through different imports, the later-opened library included.
std::vector<Caller> callers(const char* lateSymbol = "accFixtureLateMicros", void* lateHandle = nullptr) {
  // dlopen of a library that is already loaded returns the same handle; the library is never
  // closed here, so it stays loaded for later tests.
  if (!lateHandle) lateHandle = dlopen(ACC_FIXTURE_LATE, RTLD_NOW);
  EXPECT_NE(lateHandle, nullptr) << dlerror();
  auto late = reinterpret_cast<long long (*)()>(dlsym(lateHandle, lateSymbol));
  EXPECT_NE(late, nullptr);
  return {
      {"the program", &programMicros},
      {"a library linked at start (lazy binding)", &accFixtureStartMicros},
      {"a library linked with full RELRO", &accFixtureRelroMicros},
      {"a library opened later", late},
      {"the platform's wall clock", &platformWallMicros},
  };
}

// The scaled clock reads the real clock somewhere inside [before, after] of each call, so over
// one interval the scaled advance is `rate` times a real advance bracketed by the raw reads.
void expectRunsAt(double rate, const Caller& caller) {
  SCOPED_TRACE(caller.what);
  long long a0 = rawMicros();
  long long s0 = caller.micros();
  // The raw reads just before and just after each scaled read give the earliest and latest real
  // time that read could have used.
  long long b0 = rawMicros();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the real interval measured
  long long a1 = rawMicros();
  long long s1 = caller.micros();
  long long b1 = rawMicros();
  long long scaled = s1 - s0;
  // The smallest possible real advance is a1 - b0; the largest is b1 - a0. For example, with a0 =
  // 0, b0 = 5, a1 = 40010 and b1 = 40015 at rate 2, the scaled advance must lie between 80007 and
  // 80033. The 3 µs slack absorbs truncation in the scaled clock.
  EXPECT_GE(scaled, std::floor(rate * static_cast<double>(a1 - b0)) - 3);
  EXPECT_LE(scaled, std::ceil(rate * static_cast<double>(b1 - a0)) + 3);
}

void expectRealTime(const Caller& caller) {
  SCOPED_TRACE(caller.what);
  long long before = rawMicros();
  long long seen = caller.micros();
  long long after = rawMicros();
  // The 1 µs margin covers the rounding in platformWallMicros.
  EXPECT_GE(seen, before - 1);
  EXPECT_LE(seen, after + 1);
}

// Returns the permission field of the /proc/self/maps line whose range holds the address (for
// example "r--p"), or an empty string if no line does. %4s reads at most four characters into
// perms[5].
std::string protectionAt(const void* address) {
  auto where = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::uintptr_t start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) == 3 && where >= start &&
        where < end)
      return perms;
  }
  return {};
}

// The gettimeofday import slots of the image whose file name ends with `suffix`.
std::vector<void**> clockSlotsOf(const std::string& suffix, bool mainProgram = false) {
  std::vector<void**> slots;
  for (auto& image : dyld::loadedImages()) {
    // The main program is matched by its flag, since the empty suffix it is given would match
    // every image.
    bool match = mainProgram ? image.isMainProgram
                             : image.name.size() >= suffix.size() &&
                                   image.name.compare(image.name.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (!match) continue;
    auto symbols = dyld::ImageSymbols::read(image);
    if (!symbols) continue;
    // Slots of both kinds are collected, so an image is checked whichever way it binds the
    // function.
    for (auto kind : {dyld::SlotKind::Lazy, dyld::SlotKind::NonLazy})
      symbols->forEachSlot(kind, [&](const dyld::SymbolSlot& slot) {
        if (slot.name == "gettimeofday") slots.push_back(slot.address);
      });
  }
  return slots;
}

}  // namespace

TEST(ClockRebinding, TheLoadHookRebindsEveryImageAndSavesTheRealFunction) {
  // Whether the hooks have already run in this process decides whether the one-time log line can
  // still be expected from this run.
  bool firstRun = objc::ranLoadHooks().empty();
  ns::LogCapture log;
  objc::runLoadHooks();
  auto ran = objc::ranLoadHooks();
  EXPECT_NE(std::find(ran.begin(), ran.end(), "HookClass"), ran.end());
  if (firstRun) { EXPECT_EQ(log.count("***** Not cocods2D/U3D Game *****"), 1u); }

  // The saved original must be the function the default symbol lookup finds, not the replacement.
  EXPECT_EQ(originalGettimeofday.load(), dlsym(RTLD_DEFAULT, "gettimeofday"));
  // The late library is opened before its slots are checked; the test expects it to be rebound
  // even though it loads after the hook ran.
  ASSERT_NE(dlopen(ACC_FIXTURE_LATE, RTLD_NOW), nullptr);
  void* scaled = reinterpret_cast<void*>(&new_gettimeofday);
  struct Expect {
    const char* image;
    bool mainProgram;
  };
  for (const Expect& e : {Expect{"", true}, Expect{"libacc_fixture_start.so", false},
                          Expect{"libacc_fixture_relro.so", false}, Expect{"libacc_fixture_late.so", false}}) {
    SCOPED_TRACE(e.mainProgram ? "the program" : e.image);
    auto slots = clockSlotsOf(e.image, e.mainProgram);
    ASSERT_FALSE(slots.empty());
    // Every gettimeofday slot of each image must now hold the scaled clock.
    for (void** slot : slots) EXPECT_EQ(*slot, scaled);
  }
  // The full-RELRO library's slot was rewritten through a page that is read-only again.
  auto relroSlots = clockSlotsOf("libacc_fixture_relro.so");
  ASSERT_FALSE(relroSlots.empty());
  // The first three characters of the permission field show the page is readable and neither
  // writable nor executable.
  EXPECT_EQ(protectionAt(relroSlots[0]).substr(0, 3), "r--");
  // A pointer to gettimeofday kept as data is no import slot and keeps the real function.
  EXPECT_EQ(accFixtureStartTableEntry(), dlsym(RTLD_DEFAULT, "gettimeofday"));
}

namespace {
std::atomic<void*> gCountingOriginal{nullptr};
std::atomic<int> gCountingCalls{0};
// Counts each call, then forwards to the binding it replaced, which installRebindings stored in
// gCountingOriginal.
int countingClock(struct timeval* tv, void* tz) {
  ++gCountingCalls;
  return reinterpret_cast<int (*)(struct timeval*, void*)>(gCountingOriginal.load())(tv, tz);
}
}  // namespace

TEST(ClockRebinding, TheNewestRecordWinsAndCallsOnToThePreviousBinding) {
  objc::runLoadHooks();
  void* savedOriginal = originalGettimeofday.load();
  SymbolRebinding counting;
  counting.name = "gettimeofday";
  counting.replacement = reinterpret_cast<void*>(&countingClock);
  counting.replaced = &gCountingOriginal;
  // installRebindings returns 0 on success.
  ASSERT_EQ(installRebindings(&counting, 1), 0);
  // The replaced binding is the scaled clock, not libc, so a call now runs counting clock, then
  // scaled clock, then the real function.
  EXPECT_EQ(gCountingOriginal.load(), reinterpret_cast<void*>(&new_gettimeofday));
  int before = gCountingCalls;
  programMicros();
  accFixtureRelroMicros();
  // One call from the program and one from the full-RELRO library: each is counted once.
  EXPECT_EQ(gCountingCalls - before, 2);

  // Putting the scaled clock back on top; no record saves what it replaces this time.
  SymbolRebinding back;
  back.name = "gettimeofday";
  back.replacement = reinterpret_cast<void*>(&new_gettimeofday);
  ASSERT_EQ(installRebindings(&back, 1), 0);
  before = gCountingCalls;
  programMicros();
  // The counting clock is no longer in the path.
  EXPECT_EQ(gCountingCalls - before, 0);
  // The record has no `replaced` pointer, so the saved real function is not overwritten.
  EXPECT_EQ(originalGettimeofday.load(), savedOriginal);
}

TEST(ClockRebinding, EveryCallerSeesTimeRunTwiceAsFastWhileSwitchedOnAndRealTimeWhenOff) {
  objc::runLoadHooks();
  auto all = callers();
  {
    ScopedSpeed speed(2.0f, true);
    for (const Caller& caller : all) expectRunsAt(2.0, caller);
  }
  {
    ScopedSpeed speed(2.0f, false);
    for (const Caller& caller : all) expectRealTime(caller);
  }
}

TEST(ClockRebinding, InstallingTwiceKeepsTheFirstSavedOriginal) {
  objc::runLoadHooks();
  void* first = originalGettimeofday.load();
  ASSERT_NE(first, nullptr);
  SymbolRebinding again;
  again.name = "gettimeofday";
  again.replacement = reinterpret_cast<void*>(&new_gettimeofday);
  again.replaced = &originalGettimeofday;
  // The slots already hold new_gettimeofday at this point, yet the test expects
  // originalGettimeofday to keep the real function saved by the first install.
  EXPECT_EQ(installRebindings(&again, 1), 0);
  EXPECT_EQ(originalGettimeofday.load(), first);
  ASSERT_NE(rebindingList.load(), nullptr);
  // The second install is kept as a further record in the list.
  EXPECT_NE(rebindingList.load()->next, nullptr);
  // Had the replacement saved itself as the original, this would recurse until the stack ran out.
  ScopedSpeed speed(3.0f, true);
  expectRunsAt(3.0, {"the program", &programMicros});
}

TEST(ClockRebinding, ALibraryOpenedInAnotherNamespaceIsRebound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer runtimes cannot load into a second namespace";
#endif
  objc::runLoadHooks();
  void* first = originalGettimeofday.load();
  // LM_ID_NEWLM loads a separate copy of the library, with its own copy of libc, into a new
  // namespace.
  void* handle = dlmopen(LM_ID_NEWLM, ACC_FIXTURE_LATE, RTLD_NOW);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto late = reinterpret_cast<long long (*)()>(dlsym(handle, "accFixtureLateMicros"));
  ASSERT_NE(late, nullptr);
  {
    ScopedSpeed speed(2.0f, true);
    expectRunsAt(2.0, {"a library in another namespace", late});
  }
  // Its libc's function never replaces the one saved from the first namespace.
  EXPECT_EQ(originalGettimeofday.load(), first);
}
