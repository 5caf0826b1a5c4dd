// Holds back the wake-ups of the hand-offs a thread makes (a parked pool worker, a sleeping run
// loop) while a batch is open on it, and gives them when it closes: a burst of hand-offs, such as
// the events one pass of the URL-loading thread delivers, wakes each sleeper once rather than once
// a hand-off, and a woken thread does not take the processor from the thread still handing off.
// What is handed off and its order do not change; only when the sleeper hears of it. A thread
// about to block in a dispatch wait gives what it held back first.
#pragma once

#include <functional>

namespace dispatch {

class HandOffBatch {
 public:
  HandOffBatch();
  ~HandOffBatch();  // gives what was held back, once the outermost batch closes
  HandOffBatch(const HandOffBatch&) = delete;
  HandOffBatch& operator=(const HandOffBatch&) = delete;

  // Gives now what this thread held back (nothing when no batch is open).
  static void flush();
  // True when this thread holds back a wake.
  static bool holding();
  // For a hand-off: holds `wake` back when a batch is open on this thread (false: wake now). A
  // non-null `sleeper` is woken once however many hand-offs to it were held back.
  static bool holdBack(const void* sleeper, std::function<void()> wake);
};

}  // namespace dispatch
