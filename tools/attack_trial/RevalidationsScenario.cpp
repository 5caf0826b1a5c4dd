// A page that navigates once a second to a 400 KB document its server confirms with a 304 each
// time after the first: what the host writes to its data folder stays about what it received (the
// document once), not the document again for every 304.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "BoundScenarios.h"
#include "Verdicts.h"

namespace trial {
namespace {

using testing::LoopbackRequest;
using testing::LoopbackResponse;

constexpr std::size_t kDocument = 400 << 10;
constexpr const char* kTag = "\"confirmed-1\"";
// What the host may write besides what it received: its preferences, cookies and the like.
constexpr std::int64_t kWriteAllowance = 256 << 10;
// The 304s the page should have had by the end, at one a second.
constexpr std::int64_t kLeastConfirmations = 20;

// The document: it goes to itself again a second after it is shown; letters that do not repeat
// make it long on the wire too.
std::string document() {
  std::string text = "<!doctype html><html><body><script>console.log('trial: shown=1'); "
                     "setTimeout(function () { location.href = '/confirmed'; }, 1000);</script><p>";
  std::uint32_t x = 2463534242u;
  while (text.size() < kDocument - 32) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    text += static_cast<char>('a' + x % 26);
  }
  return text + "</p></body></html>";
}

std::int64_t sentOf(const Measures& m, const char* name) { return m.sent.count(name) ? m.sent.at(name) : 0; }

std::int64_t confirmationsOf(const Measures& m) {
  return m.figures.count("304s") ? static_cast<std::int64_t>(m.figures.at("304s")) : 0;
}

std::int64_t writtenSince(const Measures& m, const char* note) {
  return m.atNote.count(note) ? m.last.writeBytes - m.atNote.at(note).writeBytes : -1;
}

}  // namespace

Scenario revalidations() {
  Scenario s;
  s.name = "revalidations";
  auto confirmations = std::make_shared<std::atomic<std::int64_t>>(0);
  s.setUp = [confirmations](Servers& servers) {
    std::atomic<std::int64_t>& bodies = servers.sent["documents"];
    auto text = std::make_shared<const std::string>(document());
    servers.pages.on("GET", "/confirmed", [&bodies, confirmations, text](const LoopbackRequest& request,
                                                                          LoopbackResponse& response) {
      response.setHeader("ETag", kTag);
      response.setHeader("Cache-Control", "no-cache");  // asked about at every use
      if (request.header("If-None-Match") == kTag) {
        response.status = 304;
        ++*confirmations;
        return;
      }
      bodies += static_cast<std::int64_t>(text->size());
      response.setText(*text, "text/html; charset=utf-8");
    });
  };
  s.afterHost = [confirmations](Servers&, Measures& m) { m.figures["304s"] = static_cast<double>(confirmations->load()); };
  s.pageScript = "note('start', 1); setTimeout(function () { location.href = '/confirmed'; }, 500);";
  s.ownDataFolder = true;
  s.seconds = 40;
  s.judge = [](const Measures& m) {
    if (!m.alive) return deathOf(m);
    const std::int64_t confirmations = confirmationsOf(m);
    if (confirmations < kLeastConfirmations) return "the page had " + std::to_string(confirmations) + " answers of 304";
    const std::int64_t received = sentOf(m, "documents");
    const std::int64_t written = writtenSince(m, "start");
    if (written > received + kWriteAllowance)
      return "the host wrote " + megabytes(written) + " for " + megabytes(received) + " received and " +
             std::to_string(confirmations) + " answers of 304";
    return std::string();
  };
  s.numbers = [](const Measures& m) {
    char text[200];
    std::snprintf(text, sizeof text, "answers of 304 %lld, document bytes received %lld, written %lld bytes, data folder %lld bytes",
                  static_cast<long long>(confirmationsOf(m)), static_cast<long long>(sentOf(m, "documents")),
                  static_cast<long long>(writtenSince(m, "start")), static_cast<long long>(m.dataFolderBytes));
    return std::string(text);
  };
  return s;
}

}  // namespace trial
