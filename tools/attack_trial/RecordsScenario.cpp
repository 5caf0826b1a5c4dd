// Bodies in one-byte TLS records: the page loads the same megabytes as plain records and as
// records of one byte each, and the host's CPU for each stretch is measured (less what the host
// spends idle); then the player logs in while the login window's logo comes in one-byte records.
// Once the host has ended, a bare TLS reader reads the same one-byte records, for what decrypting
// them costs with nothing else done. The login is on time, and a byte in its own record costs the
// host a small multiple of what decrypting its record costs: what the host adds for each record
// (handing it on, waking for it) stays small, whatever the TLS library's own cost per record.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "BareTlsReader.h"
#include "BoundScenarios.h"
#include "Verdicts.h"
#include "support/platform/TestCertificates.h"
#include "support/usercenter/UserCenterLogo.h"

namespace trial {
namespace {

using testing::LoopbackRequest;
using testing::LoopbackResponse;

constexpr std::int64_t kPlainLength = 8 * kMB;   // in 64 KB writes: records of 16 KB
constexpr std::int64_t kRecordsLength = 1 * kMB;  // in one-byte writes: a record each
constexpr std::int64_t kLogoLength = 1 * kMB;
// About what a one-byte record takes on the wire: a 5-byte header, the byte, the record type and
// a 16-byte tag.
constexpr std::int64_t kWirePerRecord = 23;
// What a body in one-byte records may cost the host, against what decrypting its records costs a
// bare reader. A one-byte record costs the TLS library itself several times what a plain byte
// costs the whole host, so the plain body's cost is reported, not judged.
constexpr double kOverDecrypting = 2;

// A body of `length` bytes written `piece` bytes at a time: each write goes out as its own record.
void writeInPieces(LoopbackResponse& response, std::int64_t length, std::size_t piece, const char* type,
                   std::atomic<std::int64_t>& sent) {
  response.contentType = type;
  response.streamLength = length;
  auto left = std::make_shared<std::int64_t>(length);
  response.stream = [left, piece, &sent] {
    ns::Bytes out(static_cast<std::size_t>(std::min<std::int64_t>(*left, static_cast<std::int64_t>(piece))), 'r');
    *left -= static_cast<std::int64_t>(out.size());
    sent += static_cast<std::int64_t>(out.size());
    return out;
  };
}

double cpuBetween(const Measures& m, const char* from, const char* to) {
  if (!m.atNote.count(from) || !m.atNote.count(to)) return -1;
  return m.atNote.at(to).cpuSeconds - m.atNote.at(from).cpuSeconds;
}

double secondsBetween(const Measures& m, const char* from, const char* to) {
  if (!m.atNote.count(from) || !m.atNote.count(to)) return -1;
  return m.atNote.at(to).seconds - m.atNote.at(from).seconds;
}

// CPU seconds a stretch cost beyond what the host spends idle in as long.
double workOf(const Measures& m, const char* from, const char* to) {
  const double idleRate = cpuBetween(m, "idle-start", "idle-end") / std::max(secondsBetween(m, "idle-start", "idle-end"), 0.1);
  return std::max(cpuBetween(m, from, to) - idleRate * secondsBetween(m, from, to), 0.0);
}

struct Costs {
  double plainPerMB = -1, recordsPerMB = -1, decryptingPerMB = -1;  // CPU ms for each MB on the wire
  bool measured = false;
};

Costs costsOf(const Measures& m) {
  Costs c;
  if (!m.atNote.count("records-end")) return c;
  c.measured = true;
  c.plainPerMB = 1000 * workOf(m, "plain-start", "plain-end") / (static_cast<double>(kPlainLength) / kMB);
  c.recordsPerMB =
      1000 * workOf(m, "records-start", "records-end") / (static_cast<double>(kRecordsLength * kWirePerRecord) / kMB);
  if (m.figures.count("bare-cpu") && m.figures.at("bare-bytes") > 0)
    c.decryptingPerMB = 1000 * m.figures.at("bare-cpu") / (m.figures.at("bare-bytes") * kWirePerRecord / kMB);
  return c;
}

}  // namespace

Scenario records() {
  Scenario s;
  s.name = "records";
  s.setUp = [](Servers& servers) {
    std::atomic<std::int64_t>& plain = servers.sent["plain"];
    std::atomic<std::int64_t>& records = servers.sent["records"];
    std::atomic<std::int64_t>& logo = servers.sent["logo"];
    servers.pages.on("GET", "/plain", [&plain](const LoopbackRequest&, LoopbackResponse& response) {
      writeInPieces(response, kPlainLength, 64 << 10, "text/plain", plain);
    });
    servers.pages.on("GET", "/records", [&records](const LoopbackRequest&, LoopbackResponse& response) {
      writeInPieces(response, kRecordsLength, 1, "text/plain", records);
    });
    servers.userCenter.server().on("GET", uctest::kSdkLogoPath, [&logo](const LoopbackRequest&, LoopbackResponse& response) {
      writeInPieces(response, kLogoLength, 1, "image/png", logo);
    });
  };
  s.afterHost = [](Servers& servers, Measures& m) {
    const BareRead bare =
        readOverTls(servers.pages.port(), "/records", testing::TestCertificates::shared()->ca().certificatePEM);
    if (!bare.error.empty() || bare.bodyBytes != kRecordsLength) return;
    m.figures["bare-cpu"] = bare.cpuSeconds;
    m.figures["bare-bytes"] = static_cast<double>(bare.bodyBytes);
  };
  s.pageScript = R"JS(
    note('idle-start', 1);
    setTimeout(function () {
      note('idle-end', 1);
      note('plain-start', 1);
      load('/plain', function (status, length) {
        note('plain-end', status + '/' + length);
        note('records-start', 1);
        load('/records', function (status, length) {
          note('records-end', status + '/' + length);
          send('login');
        });
      });
    }, 3000);
  )JS";
  s.player = loginAndWait();
  s.seconds = 60;
  s.judge = [](const Measures& m) {
    if (std::string login = loginVerdict(m); !login.empty()) return login;
    const Costs c = costsOf(m);
    if (!c.measured) return std::string("the page's loads did not end");
    if (m.notes.at("records-end") != "200/" + std::to_string(kRecordsLength))
      return "the body in one-byte records was heard as " + m.notes.at("records-end");
    if (c.decryptingPerMB <= 0) return std::string("the bare reader did not read the one-byte records");
    if (c.recordsPerMB > kOverDecrypting * c.decryptingPerMB)
      return "a MB in one-byte records cost the host " + std::to_string(static_cast<int>(c.recordsPerMB)) +
             " ms of CPU, against " + std::to_string(static_cast<int>(c.decryptingPerMB)) + " ms to decrypt it";
    return std::string();
  };
  s.numbers = [](const Measures& m) {
    const Costs c = costsOf(m);
    char text[384];
    std::snprintf(text, sizeof text,
                  "CPU idle %.2f s in %.1f s, plain %.0f MB %.2f s CPU in %.1f s (%.1f ms/MB), one-byte records "
                  "%.0f MB body %.2f s CPU in %.1f s (%.1f ms per wire MB, %.0f ms per body MB), decrypting them "
                  "alone %.1f ms per wire MB (host %.2f times that, %.1f times plain)",
                  cpuBetween(m, "idle-start", "idle-end"), secondsBetween(m, "idle-start", "idle-end"),
                  static_cast<double>(kPlainLength) / kMB, cpuBetween(m, "plain-start", "plain-end"),
                  secondsBetween(m, "plain-start", "plain-end"), c.plainPerMB, static_cast<double>(kRecordsLength) / kMB,
                  cpuBetween(m, "records-start", "records-end"), secondsBetween(m, "records-start", "records-end"),
                  c.recordsPerMB, c.recordsPerMB * kWirePerRecord, c.decryptingPerMB,
                  c.recordsPerMB / std::max(c.decryptingPerMB, 0.001), c.recordsPerMB / std::max(c.plainPerMB, 0.001));
    return std::string(text);
  };
  return s;
}

}  // namespace trial
