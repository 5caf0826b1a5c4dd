#include "support/platform/LoopbackServer.h"

#include "support/platform/Compression.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <vector>

#include "platform/foundation/JSONSerialization.h"

namespace testing {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Pseudo-headers the HTTP library adds to every request; not something a client sent.
bool isPseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The media type without parameters, lowercased: "application/json".
std::string mediaType(const std::string& contentType) {
  std::string type = lowercase(contentType.substr(0, contentType.find(';')));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.erase(type.begin());
  return type;
}

bool matches(const std::string& pattern, const std::string& value) {
  if (pattern == "*") return true;
  if (!pattern.empty() && pattern.back() == '*') return value.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == value;
}

bool methodMatches(const std::string& pattern, const std::string& method) {
  return pattern == "*" || pattern == method || (pattern == "GET" && method == "HEAD");
}

std::string textOf(const ns::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The body part of a request's bytes as received (after the blank line), with chunked
// transfer framing removed.
ns::Bytes rawBodyOf(const std::string& received, const std::string& transferEncoding) {
  std::size_t start = received.find("\r\n\r\n");
  if (start == std::string::npos) return {};
  start += 4;
  if (lowercase(transferEncoding).find("chunked") == std::string::npos) {
    return ns::Bytes(received.begin() + static_cast<std::ptrdiff_t>(start), received.end());
  }
  ns::Bytes body;
  std::size_t at = start;
  while (at < received.size()) {
    std::size_t lineEnd = received.find("\r\n", at);
    if (lineEnd == std::string::npos) break;
    std::size_t size = std::strtoul(received.substr(at, lineEnd - at).c_str(), nullptr, 16);
    at = lineEnd + 2;
    if (size == 0 || at + size > received.size()) break;
    body.insert(body.end(), received.begin() + static_cast<std::ptrdiff_t>(at),
                received.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size + 2;
  }
  return body;
}

}  // namespace

// One request in flight: the library's request and response plus the body reader, when the
// request has a body.
struct LoopbackServer::Exchange {
  const httplib::Request& request;
  httplib::Response& response;
  const httplib::ContentReader* reader;
};

// The HTTP library parses requests and writes responses; sockets, TLS and threads are ours, so
// every connection is counted, can be hung up on, and ends when the server stops.
class LoopbackServer::Engine : public httplib::Server {
 public:
  // The library consults its listening socket to tell whether it is shutting down (chunked
  // bodies stop early when it is invalid), so it is told about ours.
  void setListeningSocket(int fd) { svr_sock_ = fd; }

  bool serveOne(httplib::Stream& stream, bool& connectionClosed) {
    return process_request(stream, false, connectionClosed, nullptr);
  }
};

struct LoopbackServer::Connection {
  int fd = -1;  // -1 once closed; changed under connectionsMutex_
  SSL* ssl = nullptr;
  int readGuardMs = 30000;
  std::string remoteAddress;
  int remotePort = 0;
  std::string localAddress;
  int localPort = 0;
  // Set by a handler that hangs up: nothing more is written, the socket is closed.
  std::atomic<bool> dropped{false};
  bool closeAfterResponse = false;
  // Bytes read for the current request, so the log can show the body as sent.
  std::string received;
  // The current answer goes out in pieces once the library has written it: what it writes is
  // kept here (cut field by field) or set aside for the route's own pieces.
  bool inPieces = false;
  std::string written;
  std::vector<std::string> pieces;  // the route's own; none: cut `written` field by field
  LoopbackSending sending = LoopbackSending::OneSend;
  std::thread thread;
  std::atomic<bool> finished{false};
};

thread_local LoopbackServer::Connection* LoopbackServer::current_ = nullptr;

class LoopbackServer::ConnectionStream : public httplib::Stream {
 public:
  explicit ConnectionStream(Connection& connection) : c_(connection) {}

  bool is_readable() const override {
    if (c_.ssl && SSL_pending(c_.ssl) > 0) return true;
    pollfd p{c_.fd, POLLIN, 0};
    return ::poll(&p, 1, c_.readGuardMs) > 0;
  }
  bool is_writable() const override {
    if (c_.dropped) return false;
    pollfd p{c_.fd, POLLOUT, 0};
    return ::poll(&p, 1, kIOTimeoutMs) > 0;
  }
  ssize_t read(char* ptr, size_t size) override {
    ssize_t n;
    if (c_.ssl) {
      n = SSL_read(c_.ssl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 20)));
      if (n <= 0) n = SSL_get_error(c_.ssl, static_cast<int>(n)) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    } else {
      do {
        n = ::recv(c_.fd, ptr, size, 0);
      } while (n < 0 && errno == EINTR);
    }
    if (n > 0) c_.received.append(ptr, static_cast<size_t>(n));
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (c_.dropped) return -1;
    if (c_.inPieces) {
      if (c_.pieces.empty()) c_.written.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    if (c_.ssl) {
      int n = SSL_write(c_.ssl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 20)));
      return n > 0 ? n : -1;
    }
    ssize_t n;
    do {
      n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.remoteAddress;
    port = c_.remotePort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.localAddress;
    port = c_.localPort;
  }
  socket_t socket() const override { return c_.fd; }

  // A guard against a client that stalls mid-answer; no test waits this long.
  static constexpr int kIOTimeoutMs = 30000;

 private:
  Connection& c_;
};

LoopbackServer::LoopbackServer(Scheme scheme) : scheme_(scheme) {
  if (scheme_ == Scheme::HTTPS) identity_ = TestCertificates::shared()->leaf();
}

LoopbackServer::LoopbackServer(TestCertificate identity, std::vector<TestCertificate> chain)
    : scheme_(Scheme::HTTPS), identity_(std::move(identity)), chain_(std::move(chain)) {}

namespace {

// Servers still running when the process exits are stopped first: their connection threads may
// be inside a TLS handshake, and the TLS library frees its tables from its own exit handler.
std::mutex& liveServersMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::set<LoopbackServer*>& liveServers() {
  static auto* servers = new std::set<LoopbackServer*>;
  return *servers;
}
void stopLiveServersAtExit() {
  std::vector<LoopbackServer*> running;
  {
    std::lock_guard<std::mutex> lock(liveServersMutex());
    running.assign(liveServers().begin(), liveServers().end());
  }
  for (LoopbackServer* server : running) server->stop();
}
void noteRunning(LoopbackServer* server, bool running) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(stopLiveServersAtExit); });
  std::lock_guard<std::mutex> lock(liveServersMutex());
  if (running) liveServers().insert(server);
  else liveServers().erase(server);
}

}  // namespace

LoopbackServer::~LoopbackServer() { stop(); }

std::unique_ptr<LoopbackServer::Engine> LoopbackServer::makeEngine() {
  auto engine = std::make_unique<Engine>();
  engine->set_keep_alive_max_count(1000000);
  engine->set_keep_alive_timeout(30);
  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    Exchange exchange{req, res, nullptr};
    serve(exchange);
  };
  auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    Exchange exchange{req, res, &reader};
    serve(exchange);
  };
  // Every route is ours to match; the library only sees "anything".
  const std::string any = ".*";
  engine->Get(any, plain);
  engine->Options(any, plain);
  engine->Post(any, withBody);
  engine->Post(any, plain);
  engine->Put(any, withBody);
  engine->Put(any, plain);
  engine->Patch(any, withBody);
  engine->Patch(any, plain);
  engine->Delete(any, withBody);
  engine->Delete(any, plain);
  return engine;
}

namespace {

std::shared_ptr<SSL_CTX> makeTLSContext(const TestCertificate& identity, const std::vector<TestCertificate>& chain) {
  if (!identity.isValid()) return nullptr;
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  if (SSL_CTX_use_certificate(ctx.get(), identity.x509.get()) != 1) return nullptr;
  if (SSL_CTX_use_PrivateKey(ctx.get(), identity.key.get()) != 1) return nullptr;
  for (const auto& extra : chain) {
    if (!extra.x509 || SSL_CTX_add1_chain_cert(ctx.get(), extra.x509.get()) != 1) return nullptr;
  }
  if (SSL_CTX_check_private_key(ctx.get()) != 1) return nullptr;
  return ctx;
}

std::string addressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

// Binds 127.0.0.1:port (0 for an ephemeral port) and listens; -1 on failure.
int listenOnLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool LoopbackServer::start() {
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
  if (engine_) return true;

  std::shared_ptr<SSL_CTX> tls;
  if (scheme_ == Scheme::HTTPS) {
    tls = makeTLSContext(identity_, chain_);
    if (!tls) return false;
  }
  // The library's constructor also sets SIGPIPE to be ignored, process-wide: a client that
  // goes away mid-answer must not end the test process.
  std::unique_ptr<Engine> engine = makeEngine();

  int fd = listenOnLoopback(port_);
  if (fd < 0) return false;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.sin_port);

  {
    std::lock_guard<std::mutex> lock(stopCondition_.mutex());
    stopping_ = false;
  }
  listenFd_ = fd;
  engine->setListeningSocket(fd);
  tls_ = std::move(tls);
  engine_ = std::move(engine);
  acceptThread_ = std::thread([this] { acceptConnections(); });
  noteRunning(this, true);
  return true;
}

void LoopbackServer::stop() {
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
  if (!engine_) return;
  noteRunning(this, false);
  {
    std::lock_guard<std::mutex> lock(stopCondition_.mutex());
    stopping_ = true;
  }
  stopCondition_.notifyAll();
  engine_->setListeningSocket(-1);

  // Shutting the listening socket down wakes accept(); then no connection can be added.
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptThread_.join();
  ::close(listenFd_);
  listenFd_ = -1;

  // Every connection sees the end of its input, whether idle between keep-alive requests or
  // in the middle of one; delays and chunk pauses were woken above.
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    for (const auto& connection : open_) {
      if (connection->fd >= 0) ::shutdown(connection->fd, SHUT_RDWR);
    }
    open.swap(open_);
  }
  for (const auto& connection : open) connection->thread.join();

  engine_.reset();
  tls_.reset();
}

void LoopbackServer::acceptConnections() {
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) && !isStopping()) {
        pause(0.01);
        continue;
      }
      return;  // the listening socket was shut down
    }
    connections_.fetch_add(1);

    // Guards against a client that stalls mid-request or mid-answer; tests never come near them.
    const auto readGuard = static_cast<long>(readGuardSeconds_);
    timeval guard{readGuard, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    guard = {ConnectionStream::kIOTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
    // Answers go out as soon as they are written, as a real server's would.
    int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);

    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    connection->readGuardMs = static_cast<int>(readGuard * 1000);
    connection->remoteAddress = addressText(peer);
    connection->remotePort = ntohs(peer.sin_port);
    sockaddr_in local{};
    length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    connection->localAddress = addressText(local);
    connection->localPort = ntohs(local.sin_port);

    std::lock_guard<std::mutex> lock(connectionsMutex_);
    // Join connections that have ended, so a long test does not pile up threads.
    for (auto it = open_.begin(); it != open_.end();) {
      if ((*it)->finished.load()) {
        (*it)->thread.join();
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
    open_.push_back(connection);
    connection->thread = std::thread([this, connection] {
      runConnection(*connection);
      connection->finished.store(true);
    });
  }
}

void LoopbackServer::runConnection(Connection& connection) {
  current_ = &connection;
  bool usable = true;
  if (tls_) {
    connection.ssl = SSL_new(tls_.get());
    usable = connection.ssl && SSL_set_fd(connection.ssl, connection.fd) == 1 && SSL_accept(connection.ssl) == 1;
  }
  if (usable) {
    ConnectionStream stream(connection);
    // One request after another on the same connection, until either side closes it.
    while (!isStopping()) {
      connection.received.clear();
      connection.closeAfterResponse = false;
      bool connectionClosed = false;
      bool ok = engine_->serveOne(stream, connectionClosed);
      if (connection.inPieces) ok = sendInPieces(connection) && ok;
      if (!ok || connectionClosed || connection.closeAfterResponse || connection.dropped) break;
    }
  }
  if (connection.ssl) {
    // A hang-up is abrupt: no TLS close_notify either.
    if (usable && !connection.dropped) SSL_shutdown(connection.ssl);
    SSL_free(connection.ssl);
    connection.ssl = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    ::close(connection.fd);
    connection.fd = -1;
  }
  current_ = nullptr;
}

namespace {

bool sendAll(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes each piece as its own TLS record into memory, and hands back what would have gone on the wire.
bool recordsOf(SSL* ssl, const std::vector<std::string>& pieces, std::string& wire) {
  BIO* socket = SSL_get_wbio(ssl);
  BIO* memory = BIO_new(BIO_s_mem());
  if (!socket || !memory || BIO_up_ref(socket) != 1) {
    BIO_free(memory);
    return false;
  }
  SSL_set0_wbio(ssl, memory);
  bool written = true;
  for (const auto& piece : pieces)
    written = written && SSL_write(ssl, piece.data(), static_cast<int>(piece.size())) == static_cast<int>(piece.size());
  char* data = nullptr;
  const long length = BIO_get_mem_data(memory, &data);
  wire.assign(data, static_cast<std::size_t>(std::max(length, 0L)));
  SSL_set0_wbio(ssl, socket);  // frees the memory BIO
  return written;
}

}  // namespace

bool LoopbackServer::sendInPieces(Connection& connection) {
  connection.inPieces = false;
  std::vector<std::string> pieces = connection.pieces.empty() ? cutFieldByField(connection.written) : connection.pieces;
  connection.written.clear();
  connection.pieces.clear();
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const std::string& p) { return p.empty(); }), pieces.end());
  if (connection.dropped) return false;
  if (connection.sending == LoopbackSending::OneSend) {
    std::string wire;
    if (!connection.ssl) {
      for (const auto& piece : pieces) wire += piece;
    } else if (!recordsOf(connection.ssl, pieces, wire)) {
      return false;
    }
    return sendAll(connection.fd, wire);
  }
  // From here the connection is an ordinary server's: Nagle's algorithm holds each small write
  // back until the one before it is acknowledged, and then sends what it held together. (Turning
  // it off again would send what it holds at once.)
  int noDelay = 0;
  ::setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  bool sent = true;
  for (const auto& piece : pieces) {
    sent = sent && (connection.ssl ? SSL_write(connection.ssl, piece.data(), static_cast<int>(piece.size())) ==
                                         static_cast<int>(piece.size())
                                   : sendAll(connection.fd, piece));
  }
  return sent;
}

bool LoopbackServer::isRunning() const {
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
  return engine_ != nullptr;
}

std::string LoopbackServer::baseURL(const std::string& host) const {
  return std::string(isTLS() ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

std::string LoopbackServer::url(const std::string& pathAndQuery) const { return baseURL() + pathAndQuery; }

void LoopbackServer::on(const std::string& method, const std::string& pathPattern, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_.push_back(Route{method, pathPattern, std::move(handler)});
}

void LoopbackServer::clearRoutes() {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_.clear();
}

LoopbackServer::Handler LoopbackServer::text(std::string body, std::string contentType, int status) {
  return [body = std::move(body), contentType = std::move(contentType), status](const LoopbackRequest&,
                                                                               LoopbackResponse& response) {
    response.status = status;
    response.setText(body, contentType);
  };
}

LoopbackServer::Handler LoopbackServer::json(ns::Value value, int status) {
  return [value = std::move(value), status](const LoopbackRequest&, LoopbackResponse& response) {
    response.status = status;
    response.setJSON(value);
  };
}

LoopbackServer::Handler LoopbackServer::jsonText(std::string jsonText, int status) {
  return [jsonText = std::move(jsonText), status](const LoopbackRequest&, LoopbackResponse& response) {
    response.status = status;
    response.setJSONText(jsonText);
  };
}

LoopbackServer::Handler LoopbackServer::status(int status) {
  return [status](const LoopbackRequest&, LoopbackResponse& response) { response.status = status; };
}

void LoopbackServer::injectFault(const LoopbackFault& fault, const std::string& method, const std::string& pathPattern) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(FaultEntry{method, pathPattern, fault});
}

void LoopbackServer::clearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

std::vector<LoopbackRequest> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> lock(logCondition_.mutex());
  return log_;
}

std::size_t LoopbackServer::requestCount() const {
  std::lock_guard<std::mutex> lock(logCondition_.mutex());
  return log_.size();
}

LoopbackRequest LoopbackServer::lastRequest() const {
  std::lock_guard<std::mutex> lock(logCondition_.mutex());
  return log_.empty() ? LoopbackRequest() : log_.back();
}

std::vector<LoopbackRequest> LoopbackServer::requestsFor(const std::string& path) const {
  std::lock_guard<std::mutex> lock(logCondition_.mutex());
  std::vector<LoopbackRequest> found;
  for (const auto& request : log_) {
    if (request.path == path) found.push_back(request);
  }
  return found;
}

bool LoopbackServer::waitForRequests(std::size_t count, double realTimeout) const {
  auto end = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(realTimeout));
  std::unique_lock<std::mutex> lock(logCondition_.mutex());
  while (log_.size() < count) {
    double remaining = std::chrono::duration<double>(end - SteadyClock::now()).count();
    if (remaining <= 0) return false;
    // A real-time wait whatever the platform clock: deadline "forever", capped in real time.
    logCondition_.waitUntil(lock, core::Condition::kForever, remaining);
  }
  return true;
}

void LoopbackServer::clearLog() {
  std::lock_guard<std::mutex> lock(logCondition_.mutex());
  log_.clear();
}

void LoopbackServer::record(const LoopbackRequest& request) {
  {
    std::lock_guard<std::mutex> lock(logCondition_.mutex());
    log_.push_back(request);
  }
  logCondition_.notifyAll();
}

bool LoopbackServer::takeFault(const LoopbackRequest& request, LoopbackFault& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!methodMatches(it->method, request.method) || !matches(it->pattern, request.path)) continue;
    out = it->fault;
    if (it->fault.times > 0 && --it->fault.times == 0) faults_.erase(it);
    return true;
  }
  return false;
}

LoopbackServer::Handler LoopbackServer::findRoute(const LoopbackRequest& request) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
    if (methodMatches(it->method, request.method) && matches(it->pattern, request.path)) return it->handler;
  }
  return nullptr;
}

bool LoopbackServer::isStopping() const {
  std::lock_guard<std::mutex> lock(stopCondition_.mutex());
  return stopping_;
}

bool LoopbackServer::pause(double seconds) const {
  auto end = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
  std::unique_lock<std::mutex> lock(stopCondition_.mutex());
  while (!stopping_) {
    double remaining = std::chrono::duration<double>(end - SteadyClock::now()).count();
    if (remaining <= 0) return true;
    // Real seconds by design: the delay stands for a slow peer, not for platform time.
    stopCondition_.waitUntil(lock, core::Condition::kForever, remaining);
  }
  return false;
}

void LoopbackServer::hangUpCurrent() {
  if (current_) current_->dropped = true;
}

void LoopbackServer::serve(Exchange& exchange) {
  const httplib::Request& req = exchange.request;
  httplib::Response& res = exchange.response;

  LoopbackRequest request;
  request.method = req.method;
  request.target = req.target;
  request.path = req.path;
  std::size_t question = req.target.find('?');
  if (question != std::string::npos) {
    request.query = req.target.substr(question + 1);
    request.queryItems = parseLoopbackFormText(request.query);
  }
  for (const auto& [name, value] : req.headers) {
    if (!isPseudoHeader(name)) request.headers.emplace_back(name, value);
  }
  request.remoteAddress = req.remote_addr;
  request.remotePort = req.remote_port;
  request.tls = isTLS();

  bool bodyRead = true;
  if (exchange.reader) {
    if (req.is_multipart_form_data()) {
      bodyRead = (*exchange.reader)(
          [&](const httplib::MultipartFormData& part) {
            request.parts.push_back(LoopbackPart{part.name, part.filename, part.content_type, {}});
            return true;
          },
          [&](const char* data, std::size_t length) {
            if (!request.parts.empty()) request.parts.back().data.insert(request.parts.back().data.end(), data, data + length);
            return true;
          });
    } else {
      bodyRead = (*exchange.reader)([&](const char* data, std::size_t length) {
        request.body.insert(request.body.end(), data, data + length);
        return true;
      });
    }
  } else {
    request.body.assign(req.body.begin(), req.body.end());
  }

  std::string type = mediaType(request.header("Content-Type"));
  if (type == "application/x-www-form-urlencoded") {
    request.form = parseLoopbackFormText(textOf(request.body));
  } else if (type.find("json") != std::string::npos && !request.body.empty()) {
    ns::ErrorRef error;
    request.json = ns::JSONSerialization::JSONObjectWithData(request.body, ns::NSJSONReadingFragmentsAllowed, &error);
    if (error) request.jsonError = error->description();
  }
  if (current_) request.rawBody = rawBodyOf(current_->received, request.header("Transfer-Encoding"));
  record(request);

  // The library compresses on its own when the client accepts it; answers here are exactly
  // what the test scripted. (The request object is the library's own mutable one.)
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");

  if (!bodyRead) {
    res.status = 400;
    return;
  }

  LoopbackResponse response;
  LoopbackFault fault;
  bool answered = false;
  if (takeFault(request, fault)) {
    if (fault.delay > 0 && !pause(fault.delay)) return hangUpCurrent();
    if (fault.drop) return hangUpCurrent();
    if (!fault.redirectTo.empty()) {
      response.redirect(fault.redirectTo, fault.status ? fault.status : 302);
      answered = true;
    } else if (!fault.chunks.empty()) {
      response.status = fault.status ? fault.status : 200;
      response.setChunks(fault.chunks, fault.chunkPause);
      response.dropAfterChunks = fault.dropAfterChunks;
      response.contentType = "text/plain; charset=utf-8";
      answered = true;
    } else if (fault.status) {
      response.status = fault.status;
      answered = true;
    }
  }
  if (!answered) {
    if (Handler handler = findRoute(request)) {
      try {
        handler(request, response);
      } catch (const std::exception& e) {
        response = LoopbackResponse();
        response.status = 500;
        response.setText(std::string("handler threw: ") + e.what());
      }
    } else {
      response.status = 404;
      response.setText("Not Found");
    }
  }

  if (response.delay > 0 && !pause(response.delay)) return hangUpCurrent();
  if (response.drop) return hangUpCurrent();
  if (current_ && lowercase(response.header("Connection")) == "close") current_->closeAfterResponse = true;
  if (current_ && (!response.wirePieces.empty() || fault.fieldByField)) {
    current_->inPieces = true;
    current_->written.clear();
    current_->pieces = response.wirePieces;
    current_->sending = response.wirePieces.empty() ? fault.sending : response.sending;
  }

  res.status = response.status;
  for (const auto& [name, value] : response.headers) res.headers.emplace(name, value);

  if (response.stream) {
    std::string contentType = response.contentType.empty() ? "application/octet-stream" : response.contentType;
    // One piece per call. A false return (the client went, the server stops, a length not met)
    // closes the connection, so nothing is made for a reader that is no longer there.
    auto send = [this, next = response.stream, chunked = response.streamLength < 0](httplib::DataSink& sink) {
      if (isStopping()) return false;
      ns::Bytes piece = next();
      if (piece.empty()) {
        if (chunked) sink.done();
        return chunked;
      }
      return sink.write(reinterpret_cast<const char*>(piece.data()), piece.size());
    };
    if (response.streamLength >= 0) {
      res.set_content_provider(static_cast<std::size_t>(response.streamLength), contentType,
                               [send](std::size_t, std::size_t, httplib::DataSink& sink) { return send(sink); });
    } else {
      res.set_chunked_content_provider(contentType, [send](std::size_t, httplib::DataSink& sink) { return send(sink); });
    }
    return;
  }
  if (!response.chunks.empty()) {
    std::string contentType = response.contentType.empty() ? "application/octet-stream" : response.contentType;
    res.set_chunked_content_provider(
        contentType, [this, chunks = response.chunks, pauseSeconds = response.chunkPause,
                      dropAfter = response.dropAfterChunks](std::size_t, httplib::DataSink& sink) {
          for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (i > 0 && pauseSeconds > 0 && !pause(pauseSeconds)) return false;
            if (!chunks[i].empty() && !sink.write(reinterpret_cast<const char*>(chunks[i].data()), chunks[i].size())) {
              return false;
            }
          }
          // Refusing to finish makes the library close the connection before the last chunk.
          if (dropAfter) return false;
          sink.done();
          return true;
        });
    return;
  }

  ns::Bytes body = response.body;
  if (response.gzip) {
    body = compressedBytes(body);
    res.set_header("Content-Encoding", "gzip");
  }
  if (!response.contentType.empty() && response.header("Content-Type").empty()) {
    res.set_header("Content-Type", response.contentType);
  }
  res.body.assign(body.begin(), body.end());
}

}  // namespace testing
