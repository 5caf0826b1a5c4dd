#include "app/GameHostLog.h"

#include <cstdio>
#include <mutex>

#include "platform/core/Log.h"

std::string gameHostLogLine(const std::string& message) {
  static const std::string kConsole = "[web console.log] ";
  std::string text = message.compare(0, kConsole.size(), kConsole) == 0 ? "console: " + message.substr(kConsole.size())
                                                                       : message;
  std::string line;
  line.reserve(text.size());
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
