// Crash capture while a payment runs. Five fatal signals (SIGABRT, SIGILL, SIGSEGV, SIGFPE,
// SIGBUS) are taken with sigaction on an alternate signal stack: the handler only writes bytes
// prepared beforehand (the payment's record so far) and the backtrace to a note file opened
// when capture began, puts the kept actions back and sends the signal again, so the process
// ends as it would have. The next payment turns the note into a log file. Uncaught exceptions
// arrive through the terminate handler (chained to the one installed before), are recorded
// through the tracking manager and passed on.
#pragma once

#include <optional>
#include <string>

class MQPCrashHandler {
 public:
  static constexpr int kMaxReports = 20;

  static void beginTrack();
  static void stopTrack();
  static bool isTracking();

  // The record the signal handler writes when the process crashes: one line of the record's
  // archive. Called whenever the record changes.
  static void prepareNote(const std::string& recordArchive);
  // The note a crashed process left ("<archive>\nSignal Lost N\n<frames>"), removed as it is
  // read; nullopt when there is none or it is empty.
  static std::optional<std::string> takeNote();
  static std::optional<std::string> notePath();
};
