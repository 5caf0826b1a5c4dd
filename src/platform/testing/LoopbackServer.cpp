#include "platform/testing/LoopbackServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>

#include "platform/foundation/JSONSerialization.h"

namespace testing {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Pseudo-headers the HTTP library adds to every request; not something a client sent.
bool isPseudoHeader(const std::string& name) {
  // Exact, case-sensitive names; serve() leaves these out of the logged headers.
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

std::string lowercase(std::string text) {
  // Each char goes through unsigned char so std::tolower never receives a negative value.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The media type without parameters, lowercased: "application/json".
std::string mediaType(const std::string& contentType) {
  // With no ';' find gives npos and the whole text is kept. Example: "Text/HTML ; charset=utf-8"
  // becomes "Text/HTML ", then "text/html ", then "text/html" after trimming.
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
  // A GET pattern also serves HEAD requests.
  return pattern == "*" || pattern == method || (pattern == "GET" && method == "HEAD");
}

ns::Bytes gzipBytes(const ns::Bytes& input) {
  z_stream stream{};
  // A window of 15 + 16 makes zlib write a gzip header and trailer instead of the zlib wrapper. If
  // setup fails, the result is empty.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // Sized from deflateBound plus slack, so the single Z_FINISH call below is expected to finish
  // the stream. Any result other than Z_STREAM_END still gives empty bytes.
  ns::Bytes out(deflateBound(&stream, static_cast<uLong>(input.size())) + 32);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : ns::Bytes();
}

std::string textOf(const ns::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// One request in flight: the library's request and response plus the body reader, when the
// request has a body.
struct LoopbackServer::Exchange {
  const httplib::Request& request;
  httplib::Response& response;
  // Null for the handlers registered without a reader; the library has then already read the body
  // into request.body.
  const httplib::ContentReader* reader;
};

// One thread per accepted connection, so idle keep-alive connections never starve new ones
// (a fixed pool would), and every accepted socket is counted.
class LoopbackServer::ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(LoopbackServer& owner) : owner_(owner) {}

  // Counts the connection before its thread starts. Finished workers are joined and dropped on
  // each new connection, so the list holds only live or just-ended threads. The shared flag is how
  // a thread reports that it is done, since a std::thread cannot be asked that.
  void enqueue(std::function<void()> fn) override {
    owner_.connections_.fetch_add(1);
    std::lock_guard<std::mutex> lock(mutex_);
    reapFinished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(Worker{std::thread([fn = std::move(fn), finished] {
                                fn();
                                finished->store(true);
                              }),
                              finished});
  }

  // Runs once the listening socket is closed: ends every open connection and joins.
  void shutdown() override {
    // Shutting down every peer socket on our port makes workers blocked on idle keep-alive reads
    // return, so the joins below end. The list is taken under the lock and joined outside it.
    owner_.hangUp(0);
    std::vector<Worker> workers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& worker : workers) worker.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  // Runs with mutex_ held. It joins only threads that have set their flag, and those end right
  // after, so the join does not block for long.
  void reapFinished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->finished->load()) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  LoopbackServer& owner_;
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

LoopbackServer::LoopbackServer(Scheme scheme) : scheme_(scheme) {
  // A plain HTTPS server uses the shared test leaf certificate as its identity.
  if (scheme_ == Scheme::HTTPS) identity_ = TestCertificates::shared()->leaf();
}

LoopbackServer::LoopbackServer(TestCertificate identity, std::vector<TestCertificate> chain)
    : scheme_(Scheme::HTTPS), identity_(std::move(identity)), chain_(std::move(chain)) {}

// Stopping here joins every thread that still refers to this object.
LoopbackServer::~LoopbackServer() { stop(); }

bool LoopbackServer::start() {
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
  // Calling start() again while running is a no-op that reports success.
  if (server_) return true;

  std::unique_ptr<httplib::Server> server;
  if (scheme_ == Scheme::HTTPS) {
    if (!identity_.isValid()) return false;
    // Installs the certificate, the key and each extra chain certificate. A false return leaves
    // the server invalid, which the is_valid check below turns into a failed start.
    server = std::make_unique<httplib::SSLServer>([this](SSL_CTX& ctx) {
      if (SSL_CTX_use_certificate(&ctx, identity_.x509.get()) != 1) return false;
      if (SSL_CTX_use_PrivateKey(&ctx, identity_.key.get()) != 1) return false;
      for (const auto& extra : chain_) {
        if (!extra.x509 || SSL_CTX_add1_chain_cert(&ctx, extra.x509.get()) != 1) return false;
      }
      return SSL_CTX_check_private_key(&ctx) == 1;
    });
  } else {
    server = std::make_unique<httplib::Server>();
  }
  if (!server->is_valid()) return false;

  // One thread per connection instead of the library's fixed pool; see ConnectionThreads.
  server->new_task_queue = [this] { return new ConnectionThreads(*this); };
  // IPv4 only, which is what hangUp()'s sockaddr_in checks expect.
  server->set_address_family(AF_INET);
  // A high request limit per connection and 30 s timeouts, so the server itself rarely closes a
  // client's keep-alive connection.
  server->set_keep_alive_max_count(100000);
  server->set_keep_alive_timeout(30);
  server->set_read_timeout(30);
  server->set_write_timeout(30);

  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    Exchange exchange{req, res, nullptr};
    serve(exchange);
  };
  auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    Exchange exchange{req, res, &reader};
    serve(exchange);
  };
  // The regex ".*" sends every path to serve(), which does its own routing. Post, Put, Patch and
  // Delete are registered with and without a body reader; the library picks the handler that fits.
  const std::string any = ".*";
  server->Get(any, plain);
  server->Options(any, plain);
  server->Post(any, withBody);
  server->Post(any, plain);
  server->Put(any, withBody);
  server->Put(any, plain);
  server->Patch(any, withBody);
  server->Patch(any, plain);
  server->Delete(any, withBody);
  server->Delete(any, plain);

  {
    std::lock_guard<std::mutex> lock(stopCondition_.mutex());
    // Cleared before binding, so a flag left by an earlier stop() does not cut short the delays of
    // this run.
    stopping_ = false;
  }

  // With no port yet, any free port is taken and kept, so a later start() rebinds the same port.
  if (port_ == 0) {
    int bound = server->bind_to_any_port("127.0.0.1");
    if (bound <= 0) return false;
    port_ = bound;
  } else if (!server->bind_to_port("127.0.0.1", port_)) {
    return false;
  }

  // Set when listen_after_bind returns, so the wait below also ends if the loop never starts
  // running.
  auto listenEnded = std::make_shared<std::atomic<bool>>(false);
  httplib::Server* raw = server.get();
  listenThread_ = std::thread([raw, listenEnded] {
    raw->listen_after_bind();
    listenEnded->store(true);
  });
  // The socket already accepts connections; wait until the accept loop runs so that stop()
  // can end it.
  auto guard = SteadyClock::now() + std::chrono::seconds(30);
  // Polls every millisecond for up to 30 seconds.
  while (!raw->is_running() && !listenEnded->load() && SteadyClock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_ = std::move(server);
  // The accept loop never ran: tear everything down so that a later start() begins from scratch.
  if (!server_->is_running()) {
    server_->stop();
    listenThread_.join();
    server_.reset();
    return false;
  }
  return true;
}

void LoopbackServer::stop() {
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
  if (!server_) return;
  {
    std::lock_guard<std::mutex> lock(stopCondition_.mutex());
    // Set and announced first, so handlers waiting in pause() return false and hang up instead of
    // sleeping out their delay while stop() joins them.
    stopping_ = true;
  }
  stopCondition_.notifyAll();
  // Closing the listening socket ends the accept loop; the connection threads are then
  // hung up and joined before listen_after_bind returns.
  server_->stop();
  if (listenThread_.joinable()) listenThread_.join();
  // With server_ gone, isRunning() is false and start() can run again.
  server_.reset();
}

bool LoopbackServer::isRunning() const {
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
  return server_ && server_->is_running();
}

std::string LoopbackServer::baseURL(const std::string& host) const {
  return std::string(isTLS() ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

std::string LoopbackServer::url(const std::string& pathAndQuery) const { return baseURL() + pathAndQuery; }

void LoopbackServer::on(const std::string& method, const std::string& pathPattern, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Routes are appended; findRoute() searches newest first, so a later route overrides an earlier
  // one for the same request.
  routes_.push_back(Route{method, pathPattern, std::move(handler)});
}

void LoopbackServer::clearRoutes() {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_.clear();
}

LoopbackServer::Handler LoopbackServer::text(std::string body, std::string contentType, int status) {
  // The handler keeps its own copies of body, type and status, and writes them on each call.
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
  // Faults are appended, but takeFault() uses the oldest match, the reverse of routes.
  faults_.push_back(FaultEntry{method, pathPattern, fault});
}

void LoopbackServer::clearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

std::vector<LoopbackRequest> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> lock(logCondition_.mutex());
  // A copy taken under the lock, so the caller can keep it while new requests arrive.
  return log_;
}

std::size_t LoopbackServer::requestCount() const {
  std::lock_guard<std::mutex> lock(logCondition_.mutex());
  return log_.size();
}

LoopbackRequest LoopbackServer::lastRequest() const {
  std::lock_guard<std::mutex> lock(logCondition_.mutex());
  // A default-constructed request when nothing has been logged yet.
  return log_.empty() ? LoopbackRequest() : log_.back();
}

std::vector<LoopbackRequest> LoopbackServer::requestsFor(const std::string& path) const {
  // An exact path comparison, with no patterns.
  std::lock_guard<std::mutex> lock(logCondition_.mutex());
  std::vector<LoopbackRequest> found;
  for (const auto& request : log_) {
    if (request.path == path) found.push_back(request);
  }
  return found;
}

// True at once for a count of 0. The remaining time is worked out again after each wakeup, because
// record() wakes every waiter on each request. False once the deadline passes with fewer requests
// logged.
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
  // Waiters are woken after the lock is released.
  logCondition_.notifyAll();
}

// The first matching fault wins. A positive times counts down and the fault is removed at zero;
// zero or less keeps it forever. Example: times 2 gives the first request a fault with times 1
// left, and the second one removes it. Returning right after erase avoids using the invalid
// iterator.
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

// Returns a copy of the handler, so serve() runs it without holding mutex_.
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

// True once the full delay has passed, false as soon as stop() sets stopping_. If stopping_ is
// already set, it returns false even for a zero delay, so callers check the delay first.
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

// Takes peerPort 0 to mean every connection. Names such as "." and "..", and the directory's own
// descriptor, are skipped. The listening socket has no peer, so getpeername fails and it survives.
void LoopbackServer::hangUp(int peerPort) const {
  // The library keeps its sockets to itself, so this server's connections are found among the
  // process's descriptors: sockets bound to our port on 127.0.0.1 that have a peer.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  int ownFd = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == ownFd) continue;
    struct stat info {};
    if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port_ || ntohl(local.sin_addr.s_addr) != INADDR_LOOPBACK) {
      continue;
    }
    sockaddr_in peer{};
    length = sizeof peer;
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    if (peerPort != 0 && ntohs(peer.sin_port) != peerPort) continue;
    ::shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  ::closedir(dir);
}

void LoopbackServer::serve(Exchange& exchange) {
  const httplib::Request& req = exchange.request;
  httplib::Response& res = exchange.response;

  LoopbackRequest request;
  request.method = req.method;
  request.target = req.target;
  request.path = req.path;
  // The query is everything after the first '?' of the raw target.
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

  // Stays true unless the body reader reports a failure.
  bool bodyRead = true;
  if (exchange.reader) {
    // Each part header opens a new LoopbackPart; content bytes go to the most recent part.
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
    // No reader: the library already holds the whole body in req.body.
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
  // Logged before faults, routes and the reply, so dropped and rejected requests also appear, and
  // waitForRequests can return before the client has its answer.
  record(request);

  // The library compresses on its own when the client accepts it; answers here are exactly
  // what the test scripted. (The request object is the library's own mutable one.)
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");

  // A body that failed to read is answered 400 without a fault or handler, though it is already
  // logged.
  if (!bodyRead) {
    res.status = 400;
    return;
  }

  LoopbackResponse response;
  LoopbackFault fault;
  bool answered = false;
  // In order: the delay, where a stop() during the wait hangs up; then drop; then a redirect (302
  // by default); then chunks (200 by default); then a bare status. A fault with only a delay
  // leaves answered false, so the route still answers afterwards.
  if (takeFault(request, fault)) {
    if (fault.delay > 0 && !pause(fault.delay)) return hangUp(request.remotePort);
    if (fault.drop) return hangUp(request.remotePort);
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
  // A handler that throws a std::exception gets its partial response replaced by a 500 carrying
  // the message.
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

  // A handler's own delay and drop act after it has filled the response.
  if (response.delay > 0 && !pause(response.delay)) return hangUp(request.remotePort);
  if (response.drop) return hangUp(request.remotePort);

  res.status = response.status;
  // The library's headers are a multimap, so repeated names are all sent.
  for (const auto& [name, value] : response.headers) res.headers.emplace(name, value);

  // The chunks are copied into the provider because it runs after serve() returns. There is a
  // pause between chunks but none before the first, empty chunks are not written, and gzip is not
  // applied. A false return aborts the connection.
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

  // Gzip compresses the whole scripted body. Content-Type is set only when the response names one.
  ns::Bytes body = response.body;
  if (response.gzip) {
    body = gzipBytes(body);
    res.set_header("Content-Encoding", "gzip");
  }
  if (!response.contentType.empty()) res.set_header("Content-Type", response.contentType);
  res.body.assign(body.begin(), body.end());
}

}  // namespace testing
