/*
 * Spawns this test binary again with a test filter and an extended environment, then blocks until
 * the child ends and decodes its status.
 */
#include "support/platform/ChildProgram.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace testing {

int runThisProgramAgain(const std::string& filter, const std::vector<std::string>& extraEnvironment) {
  std::string self = "/proc/self/exe";
  std::string filterArgument = "--gtest_filter=" + filter;
  std::vector<char*> argv{self.data(), filterArgument.data(), nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // Extra entries follow the inherited ones, so a name set in both appears twice.
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by SIGKILL answers 137 (128 + 9).
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testing
