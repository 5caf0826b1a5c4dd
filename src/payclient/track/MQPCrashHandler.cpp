/*
 * Captures crashes for the span of a payment and reads back what a crashed process left.
 * beginTrack opens the note file, readies an alternate stack, saves the previous signal actions
 * and terminate handler and installs its own. prepareNote hands over the bytes the signal handler
 * writes. stopTrack undoes all of it and deletes the note, and takeNote reads and deletes a note
 * only while capture is off. Signals and uncaught exceptions share one counter, so together they
 * report at most kMaxReports times.
 */
#include "payclient/track/MQPCrashHandler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "payclient/track/MQPTrackManager.h"
#include "platform/core/Exception.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"

namespace {

constexpr int kSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS};
constexpr int kSignalCount = 5;
constexpr int kMaxFrames = 128;
constexpr int kKeptFrames = 20;

std::atomic<int> crashCount{0};
std::atomic<bool> tracking{false};
std::atomic<int> noteFd{-1};
struct sigaction keptActions[kSignalCount];
std::terminate_handler keptTerminate = nullptr;

// The prepared record. Replaced texts stay alive until capture stops, so the handler never
// reads freed memory.
std::mutex noteMutex;
// The handler loads this pointer without a lock; the texts it points to are owned by preparedTexts
// and freed only in stopTrack, after the signal actions are restored.
std::atomic<const std::string*> prepared{nullptr};
std::vector<std::unique_ptr<std::string>>& preparedTexts() {
  static auto* texts = new std::vector<std::unique_ptr<std::string>>();
  return *texts;
}

void writeAll(int fd, const char* bytes, std::size_t length) {
  // Loops over short writes and gives up silently on an error or a zero-byte write.
  while (length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Writes a decimal without allocating or formatting: 11 fills the buffer from its end as '1','1'
// and writes those two bytes; a negative number is written as 0.
void writeNumber(int fd, int number) {
  char digits[16];
  int at = sizeof digits;
  unsigned value = number < 0 ? 0u : static_cast<unsigned>(number);
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && at > 0);
  writeAll(fd, digits + at, sizeof digits - static_cast<std::size_t>(at));
}

void restoreSignals() {
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &keptActions[i], nullptr);
}

// Runs on the crashing thread: async-signal-safe calls only.
void onSignal(int number, siginfo_t*, void*) {
  // Counted even when nothing is written, so a crash past the twentieth only restores and
  // re-raises.
  int count = crashCount.fetch_add(1) + 1;
  int fd = noteFd.load();
  if (count <= MQPCrashHandler::kMaxReports && fd >= 0) {
    if (const std::string* record = prepared.load()) writeAll(fd, record->data(), record->size());
    // With the number and newline after it, this forms the "Signal Lost N" line that
    // storeCrashNote takes as the error code; 13 is the literal's length, including its leading
    // newline.
    writeAll(fd, "\nSignal Lost ", 13);
    writeNumber(fd, number);
    writeAll(fd, "\n", 1);
    void* frames[kMaxFrames];
    int depth = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, depth < kKeptFrames ? depth : kKeptFrames, fd);
    ::fsync(fd);
  }
  // The previous actions go back before re-raising, so the raised signal reaches them or the
  // default action rather than this handler again.
  restoreSignals();
  tracking.store(false);
  ::raise(number);
}

// Gives "(\nframe0,\nframe1\n)" with at most 20 frames, the shape storeCrashNote builds from a
// signal note; without symbols it gives "(\n)".
std::string frameTexts() {
  void* frames[kMaxFrames];
  int depth = ::backtrace(frames, kMaxFrames);
  char** symbols = ::backtrace_symbols(frames, depth);
  std::string text = "(";
  for (int i = 0; symbols && i < depth && i < kKeptFrames; ++i) text += std::string(i ? ",\n" : "\n") + symbols[i];
  std::free(symbols);
  return text + "\n)";
}

std::string demangle(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && readable ? readable : name;
  std::free(readable);
  return text;
}

void onTerminate() {
  std::terminate_handler next = keptTerminate;
  if (std::exception_ptr current = std::current_exception(); current && tracking.load()) {
    if (crashCount.fetch_add(1) + 1 <= MQPCrashHandler::kMaxReports) {
      std::string name = "unknown exception";
      std::string reason;
      try {
        // Rethrown only to sort the exception by type; any other type keeps the name "unknown
        // exception" and an empty reason.
        std::rethrow_exception(current);
      } catch (const objc::Exception& e) {
        name = e.name();
        reason = e.reason();
      } catch (const std::exception& e) {
        name = demangle(typeid(e).name());
        reason = e.what();
      } catch (...) {
      }
      MQPTrackManager::shared()->onTrackCraError(name, reason + " " + frameTexts());
      // Turning capture off here also deletes the note file, so this crash is kept only in what
      // onTrackCraError recorded.
      MQPCrashHandler::stopTrack();
    }
  }
  // Chains to the handler saved by beginTrack, never to itself; abort ends the process if that
  // handler returns.
  if (next && next != onTerminate) next();
  std::abort();
}

void installAlternateStack() {
  // The thread that starts payments (the main thread) gets a stack of its own for the handler,
  // so a crash by stack overflow can still be written down.
  static thread_local bool installed = false;
  if (installed) return;
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp) {
    installed = true;
    return;
  }
  std::size_t size = 64 * 1024;
  stack_t stack{};
  stack.ss_sp = std::malloc(size);  // kept for the thread's life
  stack.ss_size = size;
  if (stack.ss_sp && ::sigaltstack(&stack, nullptr) == 0) installed = true;
}

}  // namespace

std::optional<std::string> MQPCrashHandler::notePath() {
  if (!ns::Sandbox::isConfigured()) return std::nullopt;
  std::string caches = ns::Sandbox::cachesDirectory();
  if (caches.empty()) return std::nullopt;
  return ns::stringByAppendingPathComponent(caches, "MQP_CRASH_NOTE");
}

bool MQPCrashHandler::isTracking() { return tracking.load(); }

void MQPCrashHandler::prepareNote(const std::string& recordArchive) {
  std::lock_guard<std::mutex> lock(noteMutex);
  auto text = std::make_unique<std::string>(recordArchive);
  prepared.store(text.get());
  preparedTexts().push_back(std::move(text));
}

void MQPCrashHandler::beginTrack() {
  if (tracking.exchange(true)) return;
  {
    void* warm[1];
    ::backtrace(warm, 1);  // loads the unwinder now, not inside the handler
  }
  installAlternateStack();
  if (auto path = notePath()) {
    ns::FileManager::defaultManager()->createDirectoryAtPath(ns::stringByDeletingLastPathComponent(*path), true);
    // O_TRUNC empties any earlier note, so a crashed run's note must be taken before this; a
    // failed open stores -1, and the handler then writes nothing.
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    noteFd.store(fd);
  }
  keptTerminate = std::set_terminate(onTerminate);
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], nullptr, &keptActions[i]);
  struct sigaction capture {};
  capture.sa_sigaction = onSignal;
  capture.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&capture.sa_mask);
  for (int signal : kSignals) ::sigaction(signal, &capture, nullptr);
}

void MQPCrashHandler::stopTrack() {
  if (!tracking.exchange(false)) return;
  std::set_terminate(nullptr);
  restoreSignals();
  std::set_terminate(keptTerminate);
  if (int fd = noteFd.exchange(-1); fd >= 0) ::close(fd);
  // Taken under the lock, so no prepareNote can store a pointer into texts being freed.
  std::lock_guard<std::mutex> lock(noteMutex);
  prepared.store(nullptr);
  preparedTexts().clear();
  // A payment that ended without a crash leaves no note.
  if (auto path = notePath()) ::unlink(path->c_str());
}

std::optional<std::string> MQPCrashHandler::takeNote() {
  if (tracking.load()) return std::nullopt;
  auto path = notePath();
  if (!path) return std::nullopt;
  auto bytes = ns::FileManager::defaultManager()->contentsAtPath(*path);
  ::unlink(path->c_str());
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}
