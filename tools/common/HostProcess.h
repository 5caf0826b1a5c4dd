// The real `gamehost` program as a child process of a tool (the demo, the attack trial): its
// output (stdout and stderr together) is read line by line while it runs.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace tools {

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct HostProcess {
  pid_t pid = -1;
  int output = -1;
  std::string pending;

  bool start(const std::string& program, const std::string& config) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::dup2(fds[1], STDERR_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execl(program.c_str(), program.c_str(), "--config", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    output = fds[0];
    return true;
  }
  // The next line, waiting at most `seconds`; false at the end of the output or on time-out.
  bool readLine(std::string& line, double seconds, bool& ended) {
    ended = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      if (auto newline = pending.find('\n'); newline != std::string::npos) {
        line = pending.substr(0, newline);
        pending.erase(0, newline + 1);
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{output, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(output, buffer, sizeof buffer);
      if (n <= 0) {
        ended = true;
        if (pending.empty()) return false;
        line.swap(pending);
        pending.clear();
        return true;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
    }
  }
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output >= 0) ::close(output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

}  // namespace tools
