// A page load through 16 redirects, each with a 240 KB head and a 950 KB body: the bodies alone
// stay within the page's 16 MB answer limit, heads and bodies together do not, so the load fails
// once it has read the limit, and the server sends no more than that and the hop under way.
#include <atomic>
#include <string>

#include "BoundScenarios.h"
#include "Verdicts.h"

namespace trial {
namespace {

using testing::LoopbackRequest;
using testing::LoopbackResponse;

constexpr int kRedirects = 16;
constexpr std::size_t kHeadPad = 240 << 10;
constexpr std::size_t kRedirectBody = 950 << 10;
constexpr std::int64_t kPageAnswerLimit = 16 * kMB;
constexpr std::int64_t kHop = static_cast<std::int64_t>(kHeadPad + kRedirectBody);

std::int64_t sentOf(const Measures& m) { return m.sent.count("redirects") ? m.sent.at("redirects") : 0; }

}  // namespace

Scenario redirectHeads() {
  Scenario s;
  s.name = "redirect-heads";
  s.setUp = [](Servers& servers) {
    std::atomic<std::int64_t>& sent = servers.sent["redirects"];
    servers.pages.on("GET", "/hop/*", [&sent](const LoopbackRequest& request, LoopbackResponse& response) {
      const int n = std::atoi(request.path.c_str() + 5);
      if (n >= kRedirects) {
        response.setText("the end");
        sent += 7;
        return;
      }
      response.setBody(ns::Bytes(kRedirectBody, 'r'), "text/plain");
      response.redirect("/hop/" + std::to_string(n + 1));
      for (std::size_t i = 0; i * 1024 < kHeadPad; ++i) response.setHeader("X-Pad-" + std::to_string(i), std::string(1000, 'h'));
      sent += kHop;
    });
  };
  s.pageScript = R"JS(
    load('/hop/0', function (status, length, failed) {
      note('chain', status + '/' + length + (failed ? '/error' : ''));
      note('done', 1);
    });
  )JS";
  s.seconds = 30;
  s.judge = [](const Measures& m) {
    if (!m.alive) return deathOf(m);
    if (!m.notes.count("chain")) return std::string("the load never ended");
    if (m.notes.at("chain").rfind("200/", 0) == 0)
      return "the load succeeded after " + megabytes(sentOf(m)) + " of redirects and heads";
    if (sentOf(m) > kPageAnswerLimit + kHop)
      return "the server sent " + megabytes(sentOf(m)) + " for a load whose limit is " + megabytes(kPageAnswerLimit);
    return std::string();
  };
  s.numbers = [](const Measures& m) {
    return "the load ended " + (m.notes.count("chain") ? m.notes.at("chain") : std::string("never")) + ", " +
           std::to_string(sentOf(m) / kHop) + " redirects sent (" + megabytes(sentOf(m)) + " of heads and bodies)";
  };
  return s;
}

}  // namespace trial
