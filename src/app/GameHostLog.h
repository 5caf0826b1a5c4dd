// The host's log on stdout: one line per entry (line breaks inside an entry written as "\n"),
// and the page's console.log(x) as "console: x".
#pragma once

#include <string>

// The stdout line for one log entry.
std::string gameHostLogLine(const std::string& message);
// Sends every later log entry to stdout as gameHostLogLine, and no longer to stderr.
void installGameHostLog();
