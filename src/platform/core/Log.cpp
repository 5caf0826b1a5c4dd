/*
 * Writes each log entry to stderr, prefixed with a local time stamp, the process name, the pid and
 * the kernel thread id. It then passes the same one-line text to every registered sink. Sinks are
 * copied out under the lock and called after it is released, so a sink runs without the sinks'
 * mutex held. LogCapture is a sink that keeps the lines it receives for later checks.
 */
#include "platform/core/Log.h"

#include "platform/core/LogText.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>

namespace ns {

namespace {
struct Sinks {
  std::mutex mutex;
  std::map<int, LogSink> sinks;
  int next = 1;
};
Sinks& sinks() {
  static Sinks* s = new Sinks;  // outlives static destruction order
  return *s;
}
// Writing to stderr is on by default; the flag is atomic so setLogToStderr may flip it from any
// thread while others log.
std::atomic<bool> gToStderr{true};

const char* processName() {
  // Never destroyed: threads still running while the process ends log through it.
  static const std::string* name = new std::string([] {
    char buf[256] = {};
    FILE* f = std::fopen("/proc/self/comm", "r");
    if (f) {
      if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
      std::fclose(f);
    }
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // The name read from /proc ends in a newline, which is trimmed; when the file cannot be read
    // or is empty, "gamehost" is used instead.
    return s.empty() ? std::string("gamehost") : s;
  }());
  return name->c_str();
}
}  // namespace

void log(std::string_view message) {
  // Every entry stays one line of bounded length, whoever wrote it.
  std::string msg = logEntryText(message);
  if (gToStderr.load(std::memory_order_relaxed)) {
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    std::tm tm{};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    // Milliseconds come from the microseconds, e.g. a tv_usec of 123456 prints ".123".
    std::fprintf(stderr, "%s.%03d %s[%d:%ld] %s\n", stamp, static_cast<int>(tv.tv_usec / 1000), processName(),
                 static_cast<int>(::getpid()), static_cast<long>(::syscall(SYS_gettid)), msg.c_str());
  }
  std::vector<LogSink> copy;
  {
    std::lock_guard lock(sinks().mutex);
    for (auto& [_, s] : sinks().sinks) copy.push_back(s);
  }
  for (auto& s : copy) s(msg);
}

int addLogSink(LogSink sink) {
  std::lock_guard lock(sinks().mutex);
  // Tokens start at 1 and are never reused, so removing an old token cannot remove a sink added
  // later.
  int token = sinks().next++;
  sinks().sinks.emplace(token, std::move(sink));
  return token;
}

void removeLogSink(int token) {
  std::lock_guard lock(sinks().mutex);
  sinks().sinks.erase(token);
}

void setLogToStderr(bool enabled) { gToStderr = enabled; }

LogCapture::LogCapture() {
  // Lines are kept under the capture's own mutex, because log may call the sink from any thread.
  token_ = addLogSink([this](const std::string& m) {
    std::lock_guard lock(mutex_);
    lines_.push_back(m);
  });
}
LogCapture::~LogCapture() { removeLogSink(token_); }
std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}
bool LogCapture::contains(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  for (auto& l : lines_)
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}
std::size_t LogCapture::count(std::string_view exactLine) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // Only whole lines that match exactly are counted, and these are the texts after logEntryText
  // has processed them.
  for (auto& l : lines_) n += l == exactLine;
  return n;
}
void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace ns
