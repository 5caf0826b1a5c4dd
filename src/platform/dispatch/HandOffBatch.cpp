#include "platform/dispatch/HandOffBatch.h"

#include <utility>
#include <vector>

namespace dispatch {

namespace {

struct HeldWake {
  const void* sleeper;
  std::function<void()> wake;
};

thread_local int tDepth = 0;
thread_local std::vector<HeldWake> tHeld;

}  // namespace

HandOffBatch::HandOffBatch() { ++tDepth; }

HandOffBatch::~HandOffBatch() {
  if (--tDepth == 0) flush();
}

void HandOffBatch::flush() {
  // A wake may hand off again (and so hold back more): take the list out first, until it stays empty.
  while (!tHeld.empty()) {
    std::vector<HeldWake> held;
    held.swap(tHeld);
    for (auto& h : held) h.wake();
  }
}

bool HandOffBatch::holding() { return !tHeld.empty(); }

bool HandOffBatch::holdBack(const void* sleeper, std::function<void()> wake) {
  if (tDepth == 0) return false;
  if (sleeper)
    for (const auto& h : tHeld)
      if (h.sleeper == sleeper) return true;
  tHeld.push_back({sleeper, std::move(wake)});
  return true;
}

}  // namespace dispatch
