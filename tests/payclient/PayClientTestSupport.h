// Shared pieces of the payment client's tests: byte helpers and running the keychain probe.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/core/Value.h"

// Passed to posix_spawn, so the child program inherits this process's environment.
extern char** environ;

namespace paytest {

// Both copy byte for byte with no change of encoding, so each undoes the other.
inline ns::Bytes bytes(const std::string& s) { return ns::Bytes(s.begin(), s.end()); }
inline std::string text(const ns::Bytes& b) { return std::string(b.begin(), b.end()); }

// Runs a program to its end and returns what it printed.
inline std::string runProgram(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "<pipe failed>";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to the pipe's write end, and the child closes its copy of the
  // read end.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  if (rc != 0) return "<spawn failed>";
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Anything other than a normal exit with status zero returns a marker instead of the output.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<exit " + std::to_string(WEXITSTATUS(status)) + ">";
  return out;
}

}  // namespace paytest
