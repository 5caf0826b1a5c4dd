// The real gamehost program as a child process of a test: started with a start-up file and a
// temporary folder of its own, its output (stdout and stderr) read line by line as it comes. In a
// sanitizer build the child's sanitizer writes its reports to a folder of their own, read once the
// child has ended: a report fails the test, whatever the exit status and the output say.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/platform/BuildPaths.h"
#include "support/platform/HangGuard.h"

class GameHostProcess {
 public:
  GameHostProcess() = default;
  GameHostProcess(const GameHostProcess&) = delete;
  GameHostProcess& operator=(const GameHostProcess&) = delete;
  ~GameHostProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    std::error_code ec;
    if (!reports_.empty()) std::filesystem::remove_all(reports_, ec);
  }

  // Starts `gamehost --config file` with TMPDIR set to `tmpdir` and HOME to `home` (or another
  // `program` started the same way).
  bool start(const std::string& config, const std::string& tmpdir, const std::string& home,
             const char* program = GAMEHOST_BINARY) {
    // Outside `tmpdir`, whose contents tests check. Made and named before the fork: the child only
    // sets what is ready.
    char folder[] = "/tmp/gamehost-sanitizer-XXXXXX";
    if (!::mkdtemp(folder)) return false;
    reports_ = folder;
    std::vector<std::pair<std::string, std::string>> sanitizerOptions;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      const char* given = std::getenv(name);
      std::string options = given ? std::string(given) + ":" : std::string();
      sanitizerOptions.emplace_back(name, options + "log_path=" + reports_ + "/report");
    }
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::dup2(fds[1], STDERR_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      ::setenv("TMPDIR", tmpdir.c_str(), 1);
      ::setenv("HOME", home.c_str(), 1);
      for (const auto& [name, value] : sanitizerOptions) ::setenv(name.c_str(), value.c_str(), 1);
      ::execl(program, program, "--config", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    output_ = fds[0];
    return true;
  }

  // Reads output until a line satisfies `until` (true), the output ends, or `realTimeout`
  // seconds pass (false for both). The time only guards against a hung child.
  bool readUntil(const std::function<bool(const std::string&)>& until, double realTimeout = testing::kHangGuard) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeout);
    for (;;) {
      for (auto newline = pending_.find('\n'); newline != std::string::npos; newline = pending_.find('\n')) {
        lines_.push_back(pending_.substr(0, newline));
        pending_.erase(0, newline + 1);
        if (until && until(lines_.back())) return true;
      }
      if (output_ < 0) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(output_);
        output_ = -1;
        if (!pending_.empty()) pending_ += '\n';
        continue;
      }
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Reads everything up to the end of the output and waits for the exit: the exit status, or
  // 128 + the signal; nullopt when the program did not end within `realTimeout` (it is killed).
  std::optional<int> finish(double realTimeout = testing::kHangGuard) {
    readUntil(nullptr, realTimeout);
    if (output_ >= 0) {
      ::kill(pid_, SIGKILL);
      wait();
      return std::nullopt;
    }
    return wait();
  }
  void signal(int number) { ::kill(pid_, number); }

  const std::vector<std::string>& lines() const { return lines_; }
  bool hasLine(const std::string& line) const {
    for (const auto& l : lines_)
      if (l == line) return true;
    return false;
  }
  bool hasLineContaining(const std::string& part) const {
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string transcript() const {
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }

 private:
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    readSanitizerReports();
    return *status_;
  }
  // Every report the child's sanitizer wrote ("report.<pid>" files) fails the test.
  void readSanitizerReports() {
    std::error_code ec;
    std::string reports;
    for (const auto& entry : std::filesystem::directory_iterator(reports_, ec)) {
      std::ifstream in(entry.path());
      reports += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(reports_, ec);
    reports_.clear();
    if (!reports.empty()) ADD_FAILURE() << "the gamehost child's sanitizer reported:\n" << reports;
  }

  pid_t pid_ = -1;
  std::string reports_;
  int output_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
  std::optional<int> status_;
};
