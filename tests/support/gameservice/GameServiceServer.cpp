/*
 * Runs a loopback HTTP(S) peer that accepts requests under one base path. It checks that the rest
 * of the address has the shape "<shortName>/<path>/<platformKey>" with a known middle segment,
 * logs each accepted POST, and answers it from per-path scripts. For each path, a FIFO of one-off
 * answers is used first, and the standing answer (filled by resetAnswers at construction) is used
 * when that queue is empty. The standing map, the queues and the log all share condition_'s mutex.
 * Each logged request notifies condition_ so that waitForRequests can wake.
 */
#include "support/gameservice/GameServiceServer.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/JSONSerialization.h"

namespace testing {

namespace {

// Splits at every separator and keeps empty pieces: "a//b/" gives "a", "", "b", "". An empty text
// gives one empty part, so the result is never empty.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    // When no separator remains, end is npos and the piece runs to the end of the text.
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

void writeJSON(LoopbackResponse& response, int status, const ns::Value& json) {
  response.status = status;
  response.setJSON(json);
}

}  // namespace

// ---- GameServiceRequest ----------------------------------------------------------------------

std::string GameServiceRequest::param(const std::string& name) const {
  // Scans in form order, so when a name repeats, its first value wins.
  for (const auto& [k, v] : form)
    if (k == name) return v;
  // An absent field and a field sent with an empty value both read as "".
  return "";
}

bool GameServiceRequest::hasParam(const std::string& name) const {
  return std::any_of(form.begin(), form.end(), [&](const auto& field) { return field.first == name; });
}

ns::Dictionary GameServiceRequest::params() const {
  ns::Dictionary d;
  // The contains check skips later duplicates, which keeps the same first-value rule as param.
  for (const auto& [k, v] : form)
    if (!d.contains(k)) d.setObject(v, k);
  return d;
}

// ---- GameServiceAnswer -----------------------------------------------------------------------

GameServiceAnswer GameServiceAnswer::envelope(long errnoValue, const std::string& errmsg, const ns::Value& data) {
  ns::Dictionary d;
  d.setObject(errnoValue, "errno");
  d.setObject(errmsg, "errmsg");
  // Nil data leaves the "data" key out of the envelope entirely rather than writing a null.
  if (!data.isNil()) d.setObject(data, "data");
  return GameServiceAnswer(d);
}

GameServiceAnswer GameServiceAnswer::text(std::string body, std::string contentType, int status) {
  GameServiceAnswer a;
  a.body = std::move(body);
  a.contentType = std::move(contentType);
  a.status = status;
  return a;
}

GameServiceAnswer GameServiceAnswer::hangUp() {
  GameServiceAnswer a;
  a.drop = true;
  return a;
}

// ---- GameServiceServer -----------------------------------------------------------------------

const std::vector<std::string>& GameServiceServer::paths() {
  static const std::vector<std::string> kPaths = {"init",  "role",  "gamelevelchange", "rolenamechange",
                                                  "certification", "login", "order"};
  return kPaths;
}

ns::Dictionary GameServiceServer::defaultLoginData() {
  return ns::Dictionary{{"uid", "10001"},  {"puid", "zq_20001"},      {"token", "a1b2c3d4e5f60718"},
                        {"pfid", 7},       {"appid", 1001},           {"anti_addiction", 0},
                        {"custom", ns::Dictionary{{"vip", "0"}}}};
}

ns::Dictionary GameServiceServer::defaultOrderData() {
  return ns::Dictionary{{"orderno", "GS202601010001"}, {"sid", "1"}};
}

GameServiceServer::GameServiceServer(LoopbackServer::Scheme scheme, std::string basePath)
    : server_(scheme), basePath_(std::move(basePath)) {
  install();
}

GameServiceServer::GameServiceServer(TestCertificate identity, std::string basePath)
    : server_(std::move(identity), {TestCertificates::shared()->ca()}), basePath_(std::move(basePath)) {
  install();
}

void GameServiceServer::install() {
  // Forces a leading and a trailing slash: "gs" becomes "/gs/" and an empty base becomes "/".
  // handle depends on this, because it strips exactly basePath_.size() characters.
  if (basePath_.empty() || basePath_.front() != '/') basePath_.insert(basePath_.begin(), '/');
  if (basePath_.back() != '/') basePath_.push_back('/');
  // First every path gets {"errno": 0, "errmsg": "ok"}; then login and order are overwritten with
  // an empty errmsg and their default data.
  resetAnswers();
  // Matches any method, so handle can answer an unknown path with 404 before it rejects a non-POST
  // with 405.
  server_.on("*", basePath_ + "*", [this](const LoopbackRequest& request, LoopbackResponse& response) {
    handle(request, response);
  });
}

void GameServiceServer::resetAnswers() {
  for (const auto& path : paths()) standing_[path] = GameServiceAnswer::envelope(0, "ok");
  standing_["login"] = GameServiceAnswer::envelope(0, "", defaultLoginData());
  standing_["order"] = GameServiceAnswer::envelope(0, "", defaultOrderData());
}

bool GameServiceServer::start() { return server_.start(); }
void GameServiceServer::stop() { server_.stop(); }

std::string GameServiceServer::apiBase() const { return server_.baseURL() + basePath_; }

std::string GameServiceServer::urlFor(const std::string& path, const std::string& shortName,
                                      const std::string& platformKey) const {
  // For example, urlFor("login", "demo", "ios") gives apiBase() + "demo/login/ios"; apiBase
  // already ends in '/'.
  return apiBase() + shortName + "/" + path + "/" + platformKey;
}

void GameServiceServer::setAnswer(const std::string& path, GameServiceAnswer answer) {
  std::lock_guard lock(condition_.mutex());
  // Replaces only the standing answer; one-off answers already queued for the path are still used
  // first.
  standing_[path] = std::move(answer);
}

void GameServiceServer::queueAnswer(const std::string& path, GameServiceAnswer answer) {
  std::lock_guard lock(condition_.mutex());
  queued_[path].push_back(std::move(answer));
}

std::vector<GameServiceRequest> GameServiceServer::requests(const std::string& path) const {
  std::lock_guard lock(condition_.mutex());
  std::vector<GameServiceRequest> out;
  // An empty path matches every request. The result is a copy, so the caller holds no lock while
  // using it.
  for (const auto& r : log_)
    if (path.empty() || r.path == path) out.push_back(r);
  return out;
}

std::size_t GameServiceServer::requestCount(const std::string& path) const { return requests(path).size(); }

bool GameServiceServer::waitForRequests(const std::string& path, std::size_t count, double realTimeout) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeout);
  std::unique_lock lock(condition_.mutex());
  for (;;) {
    std::size_t n = 0;
    for (const auto& r : log_)
      if (path.empty() || r.path == path) ++n;
    if (n >= count) return true;
    // The remaining time is recomputed from steady_clock on each round, so capped or spurious
    // wakes never stretch the total wait past realTimeout.
    double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    // A real-time wait whatever the platform clock: deadline "forever", capped in real time.
    condition_.waitUntil(lock, core::Condition::kForever, std::min(left, 0.05));
  }
}

void GameServiceServer::clearLog() {
  std::lock_guard lock(condition_.mutex());
  log_.clear();
}

void GameServiceServer::handle(const LoopbackRequest& request, LoopbackResponse& response) {
  // "<shortName>/<path>/<platformKey>" after the base.
  std::string rest = request.path.substr(basePath_.size());
  // With base "/gs/", the path "/gs/demo/login/ios" gives "demo", "login", "ios". A trailing slash
  // adds a fourth, empty segment, and the request then counts as unknown.
  std::vector<std::string> segments = split(rest, '/');
  // An empty middle segment fails the paths() lookup, so all three segments must be non-empty for
  // a request to be known.
  bool known = segments.size() == 3 && !segments[0].empty() && !segments[2].empty() &&
               std::find(paths().begin(), paths().end(), segments[1]) != paths().end();
  if (!known) {
    writeJSON(response, 404, ns::Dictionary{{"errno", 404}, {"errmsg", "unknown path " + request.path}});
    return;
  }
  if (request.method != "POST") {
    writeJSON(response, 405, ns::Dictionary{{"errno", 405}, {"errmsg", "POST only"}});
    return;
  }

  GameServiceAnswer answer;
  {
    // Logging and choosing the answer share one critical section, so concurrent queueAnswer calls
    // are consumed strictly in order, one per request.
    std::lock_guard lock(condition_.mutex());
    GameServiceRequest logged{segments[1], segments[0], segments[2], request.form, request};
    log_.push_back(std::move(logged));
    // operator[] creates an empty queue the first time a path is seen.
    auto& queue = queued_[segments[1]];
    if (!queue.empty()) {
      answer = std::move(queue.front());
      queue.pop_front();
    } else {
      // The standing answer is copied, not moved, so it keeps serving every later request.
      answer = standing_[segments[1]];
    }
  }
  // Notifies after the lock is released; waiters recount the log themselves.
  condition_.notifyAll();

  // The delay applies even when the answer is a hang-up.
  response.delay = answer.delay;
  if (answer.drop) {
    response.drop = true;
    return;
  }
  response.status = answer.status;
  // A raw body takes precedence over the JSON value.
  if (answer.body) response.setText(*answer.body, answer.contentType);
  else response.setJSON(answer.json);
}

}  // namespace testing
