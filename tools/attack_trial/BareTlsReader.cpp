#include "BareTlsReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <memory>

namespace trial {
namespace {

double threadCpuSeconds() {
  timespec at{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
  return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) * 1e-9;
}

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

bool trustOnly(SSL_CTX* ctx, const std::string& caPEM) {
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(caPEM.data(), static_cast<int>(caPEM.size())), BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> ca(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), X509_free);
  return ca && X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), ca.get()) == 1;
}

}  // namespace

BareRead readOverTls(int port, const std::string& path, const std::string& caPEM) {
  BareRead read;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!ctx || !trustOnly(ctx.get(), caPEM)) return read.error = "no TLS context", read;
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_read_ahead(ctx.get(), 1);

  Socket socket{::socket(AF_INET, SOCK_STREAM, 0)};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket.fd < 0 || ::connect(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return read.error = "cannot connect", read;

  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
  SSL_set_fd(ssl.get(), socket.fd);
  SSL_set_tlsext_host_name(ssl.get(), "localhost");
  SSL_set1_host(ssl.get(), "localhost");
  if (SSL_connect(ssl.get()) != 1) return read.error = "no TLS handshake", read;

  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  const double from = threadCpuSeconds();
  if (SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size()))
    return read.error = "request not sent", read;
  // The head is found in what comes first; everything after it is body.
  std::string head;
  bool inBody = false;
  char buffer[16384];
  for (;;) {
    const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    if (inBody) {
      read.bodyBytes += n;
      continue;
    }
    head.append(buffer, static_cast<std::size_t>(n));
    if (auto end = head.find("\r\n\r\n"); end != std::string::npos) {
      inBody = true;
      read.bodyBytes = static_cast<std::int64_t>(head.size() - end - 4);
    } else if (head.size() > 65536) {
      return read.error = "no end of head", read;
    }
  }
  read.cpuSeconds = threadCpuSeconds() - from;
  if (!inBody) read.error = "no head";
  return read;
}

}  // namespace trial
