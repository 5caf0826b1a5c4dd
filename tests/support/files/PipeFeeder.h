// A writer for a named pipe standing where a reader expects a regular file: whenever some reader
// has the pipe open it is handed the given bytes, so a reader that wrongly takes the pipe would
// get a plausible file instead of waiting for ever.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testing {

class PipeFeeder {
 public:
  // Does nothing when `path` is not a named pipe, so a table of file kinds can start one for every row.
  PipeFeeder(std::string path, std::string bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    thread_ = std::thread([this] { feed(); });
  }
  ~PipeFeeder() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  PipeFeeder(const PipeFeeder&) = delete;
  PipeFeeder& operator=(const PipeFeeder&) = delete;

 private:
  void feed() {
    // A reader that opens the pipe and closes it at once (having seen it is no regular file) leaves
    // a write with no reader: that must come back as EPIPE, not end the test program with SIGPIPE.
    // The signal goes to the writing thread, so blocking it here is enough (a pending one ends with
    // the thread).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (int idle = 0; idle < 5000 && !done_;) {
      int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        [[maybe_unused]] auto n = ::write(fd, bytes_.data(), bytes_.size());
        ::close(fd);
      } else {
        ++idle;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  const std::string path_;
  const std::string bytes_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace testing
