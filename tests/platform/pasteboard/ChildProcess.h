// Runs this test program again as a second process: one test case (by filter) with extra
// environment variables, returning what it printed. The case reads its orders from the
// environment and skips itself when started without them.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace testchild {

struct ChildResult {
  int exitCode = -1;
  std::string output;
};

// Starts the child and returns its pid; its standard output goes to *readFd.
inline pid_t startChild(const std::string& filter, const std::map<std::string, std::string>& env, int* readFd) {
  std::vector<std::string> args{"/proc/self/exe", "--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"};
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) vars.emplace_back(*e);
  for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return -1;
  }
  *readFd = out[0];
  return pid;
}

inline ChildResult finishChild(pid_t pid, int readFd) {
  ChildResult r;
  char buf[512];
  ssize_t n;
  while ((n = ::read(readFd, buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
  ::close(readFd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline ChildResult runChild(const std::string& filter, const std::map<std::string, std::string>& env) {
  int fd = -1;
  pid_t pid = startChild(filter, env, &fd);
  if (pid < 0) return ChildResult();
  return finishChild(pid, fd);
}

// The text a child printed between "<<<" and ">>>" on one line.
inline std::string childAnswer(const ChildResult& r) {
  auto open = r.output.find("<<<");
  auto close = r.output.find(">>>", open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return "(no answer) " + r.output;
  return r.output.substr(open + 3, close - open - 3);
}

}  // namespace testchild
