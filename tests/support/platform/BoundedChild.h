// Runs one case of this test program in a child process of its own and waits for it within the
// hang guard, so a case that would hang (a wait nobody ends) fails the test instead of holding it.
// Header only: test programs that do not link the test support use it too.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/platform/HangGuard.h"

extern char** environ;

namespace testing {

// The child's answer when it is still running at the guard (it is then killed).
inline constexpr int kChildHung = -2;

// The case name the child was started for, or "" in the parent.
inline std::string childCase() {
  const char* name = std::getenv("GAMEHOST_CHILD_CASE");
  return name ? name : "";
}

// Runs /proc/self/exe for the test `filter` with GAMEHOST_CHILD_CASE=`name`; answers its exit
// status, 128 + the signal that ended it, kChildHung when it ran past the guard, or -1 when it
// could not be started or waited for.
inline int runCaseInChild(const std::string& filter, const std::string& name) {
  std::string self = "/proc/self/exe";
  std::string filterArgument = "--gtest_filter=" + filter;
  std::vector<char*> argv{self.data(), filterArgument.data(), nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("GAMEHOST_CHILD_CASE=" + name);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = true;
  if (pidfd >= 0) {
    pollfd watch{pidfd, POLLIN, 0};
    ended = ::poll(&watch, 1, static_cast<int>(kHangGuard * 1000)) > 0;
    ::close(pidfd);
  }
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  if (!ended) return kChildHung;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testing
