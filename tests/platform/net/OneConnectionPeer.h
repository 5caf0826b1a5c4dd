// A bare TCP peer on 127.0.0.1 for tests that need what no HTTP server does (interim answers
// without end, a request body kept as it came): it takes one connection and hands it to the
// test's own code on a thread of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace nettest {

class OneConnectionPeer {
 public:
  OneConnectionPeer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listenFd_, 4) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~OneConnectionPeer() {
    finish();
    if (listenFd_ >= 0) ::close(listenFd_);
  }
  OneConnectionPeer(const OneConnectionPeer&) = delete;
  OneConnectionPeer& operator=(const OneConnectionPeer&) = delete;

  // 0 when the socket could not be set up.
  int port() const { return port_; }

 protected:
  // Starts serving: `serve` gets the accepted connection and closes nothing (the peer does).
  void begin(std::function<void(int fd)> serve) {
    if (port_ == 0) return;
    thread_ = std::thread([this, serve = std::move(serve)] {
      if (!readable(listenFd_)) return;
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      serve(fd);
      ::close(fd);
    });
  }
  // Stops and joins the thread; a subclass calls it first in its destructor.
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits for `fd` to be readable; false once the peer stops.
  bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!stop_)
      if (::poll(&p, 1, 20) > 0) return true;
    return false;
  }
  bool stopping() const { return stop_.load(); }
  // Reads the request's head (up to its blank line); false when the connection ended first.
  bool readRequestHead(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (!readable(fd)) return false;
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace nettest
