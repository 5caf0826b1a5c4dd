#include "app/GameHostStartupFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::optional<std::string> readStartupFile(const std::string& path, std::string* problem) {
  auto refuse = [&](const std::string& why) -> std::optional<std::string> {
    if (problem) *problem = path + ": " + why;
    return std::nullopt;
  };
  // Non-blocking, so that opening a pipe nobody writes to does not wait.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return refuse(std::string("cannot read (") + std::strerror(errno) + ")");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse("not a regular file");
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return refuse(std::string("cannot read (") + std::strerror(code) + ")");
    }
    if (n == 0) break;
    // Counted while reading: the file may grow after it was looked at.
    if (text.size() + static_cast<std::size_t>(n) > kStartupFileMaxBytes) {
      ::close(fd);
      return refuse("longer than " + std::to_string(kStartupFileMaxBytes >> 20) + " MB");
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}
