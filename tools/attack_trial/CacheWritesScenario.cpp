// A page that navigates on and on through cacheable documents of a few hundred bytes of gzip that
// decode to 450 KB each: what the host writes to its data folder stays about what it received,
// not what the documents decode to.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "AttackBodies.h"
#include "BoundScenarios.h"
#include "Verdicts.h"

namespace trial {
namespace {

using testing::LoopbackRequest;
using testing::LoopbackResponse;

constexpr int kDocuments = 40;
constexpr std::size_t kDecoded = 450 << 10;
// What the host may write besides what it received: its preferences, cookies and the like.
constexpr std::int64_t kWriteAllowance = 256 << 10;

// Document `n`: it notes itself and goes on to the next a little later; a long run of one letter
// after its script makes it large once decoded.
std::string document(int n) {
  std::string next = n + 1 < kDocuments ? "location.href = '/doc/" + std::to_string(n + 1) + "';" : "console.log('trial: done=1');";
  std::string text = "<!doctype html><html><body><script>console.log('trial: documents=" + std::to_string(n + 1) +
                     "'); setTimeout(function () { " + next + " }, 150);</script><p>";
  text.append(kDecoded - text.size() - 8, 'a');
  return text + "</p></body></html>";
}

std::int64_t writtenSince(const Measures& m, const char* note) {
  return m.atNote.count(note) ? m.last.writeBytes - m.atNote.at(note).writeBytes : -1;
}

std::int64_t receivedOf(const Measures& m) { return m.sent.count("documents") ? m.sent.at("documents") : 0; }

}  // namespace

Scenario cacheWrites() {
  Scenario s;
  s.name = "cache-writes";
  s.setUp = [](Servers& servers) {
    std::atomic<std::int64_t>& sent = servers.sent["documents"];
    servers.pages.on("GET", "/doc/*", [&sent](const LoopbackRequest& request, LoopbackResponse& response) {
      const int n = std::atoi(request.path.c_str() + 5);
      ns::Bytes coded = gzipMember(document(n));
      sent += static_cast<std::int64_t>(coded.size());
      response.setBody(std::move(coded), "text/html; charset=utf-8");
      response.setHeader("Content-Encoding", "gzip");
      response.setHeader("Cache-Control", "max-age=86400");
    });
  };
  s.pageScript = "note('start', 1); setTimeout(function () { location.href = '/doc/0'; }, 500);";
  s.ownDataFolder = true;
  s.seconds = 40;
  s.judge = [](const Measures& m) {
    if (!m.alive) return deathOf(m);
    const std::string documents = m.notes.count("documents") ? m.notes.at("documents") : "0";
    if (documents != std::to_string(kDocuments)) return "the page went through " + documents + " documents";
    const std::int64_t written = writtenSince(m, "start");
    if (written > receivedOf(m) + kWriteAllowance)
      return "the host wrote " + megabytes(written) + " for " + megabytes(receivedOf(m)) + " received";
    if (m.dataFolderBytes > receivedOf(m) + kWriteAllowance)
      return "the data folder holds " + megabytes(m.dataFolderBytes) + " for " + megabytes(receivedOf(m)) + " received";
    return std::string();
  };
  s.numbers = [](const Measures& m) {
    char text[200];
    std::snprintf(text, sizeof text, "documents %s, received %lld bytes (%.1f MB decoded), written %lld bytes, data folder %lld bytes",
                  m.notes.count("documents") ? m.notes.at("documents").c_str() : "0",
                  static_cast<long long>(receivedOf(m)),
                  static_cast<double>(kDecoded) * (m.notes.count("documents") ? std::atoi(m.notes.at("documents").c_str()) : 0) / kMB,
                  static_cast<long long>(writtenSince(m, "start")), static_cast<long long>(m.dataFolderBytes));
    return std::string(text);
  };
  return s;
}

}  // namespace trial
