// The platform log: one line per message to stderr and to any registered sinks, its control
// characters escaped and its length capped (LogText.h). Tests register a LogCapture to assert
// exact log texts.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Format.h"

namespace ns {

void log(std::string_view message);

template <class... Args>
void Log(std::string_view fmt, const Args&... args) {
  log(format(fmt, args...));
}

using LogSink = std::function<void(const std::string& message)>;
int addLogSink(LogSink sink);
void removeLogSink(int token);
// Turns the stderr copy on or off (tests keep their output quiet).
void setLogToStderr(bool enabled);

// Collects every message logged while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;
  std::size_t count(std::string_view exactLine) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  int token_;
};

}  // namespace ns
