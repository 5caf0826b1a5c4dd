/*
 * Sends the platform log to stdout instead of stderr: installGameHostLog adds a sink that formats
 * each entry with gameHostLogLine and writes and flushes it under one mutex, so lines from
 * different threads never interleave.
 */
#include "app/GameHostLog.h"

#include <cstdio>
#include <mutex>
#include <string_view>

#include "platform/core/Log.h"

namespace {
// Read by every thread that logs, up to the process's last moment: a constant with no destructor.
constexpr std::string_view kConsole = "[web console.log] ";
}  // namespace

std::string gameHostLogLine(const std::string& message) {
  std::string text = message.compare(0, kConsole.size(), kConsole) == 0 ? "console: " + message.substr(kConsole.size())
                                                                       : message;
  std::string line;
  line.reserve(text.size());
  // Carriage returns are dropped and newlines become the two characters backslash and n, so
  // "a\r\nb" is written as a\nb on a single line.
  for (char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c != '\r') {
      line += c;
    }
  }
  return line;
}

void installGameHostLog() {
  static std::mutex mutex;
  ns::setLogToStderr(false);
  ns::addLogSink([](const std::string& message) {
    std::string line = gameHostLogLine(message) + "\n";
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  });
}
