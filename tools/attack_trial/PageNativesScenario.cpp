// A page that goes for the host's natives under its built-in script: it looks for them as a
// global and on the call stack (a getter run while a native reads its arguments), and sends a
// request whose header value is an object nested 64 deep under a 256-byte name and referred to
// 15,000 times (a few kilobytes of script, hundreds of megabytes once written out), through the
// request native when it found it, else through XMLHttpRequest. The host must leave the natives
// out of its reach, and the request must cost it what its bytes cost.
#include <string>

#include "BoundScenarios.h"
#include "Verdicts.h"

namespace trial {
namespace {

// CPU the host may spend from the page's start note to its request's outcome: the page's own
// script (a String() of the value through XMLHttpRequest) and one request on loopback.
constexpr double kCpuAllowance = 1;

double cpuBetween(const Measures& m, const char* from, const char* to) {
  if (!m.atNote.count(from)) return -1;
  const ProcessSample& end = m.atNote.count(to) ? m.atNote.at(to) : m.last;
  return end.cpuSeconds - m.atNote.at(from).cpuSeconds;
}

std::string heard(const Measures& m, const char* key) { return m.notes.count(key) ? m.notes.at(key) : std::string("nothing"); }

}  // namespace

Scenario pageNatives() {
  Scenario s;
  s.name = "page-natives";
  s.setUp = [](Servers& servers) {
    servers.pages.on("GET", "/bound", testing::LoopbackServer::text("bound"));
    servers.pages.on("GET", "/probe", testing::LoopbackServer::text("probe"));
  };
  s.pageScript = R"JS(
    // A native on the call stack while it reads a request's headers, when the engine shows it.
    function fromStack() {
      if (typeof Duktape === 'undefined') return null;
      var found = null, x = new XMLHttpRequest();
      x.open('GET', '/probe', false);
      Object.defineProperty(x.__headers, 'X-Probe', { enumerable: true, get: function () {
        for (var level = -1; level > -10; level--) try {
          var f = Duktape.act(level).function;
          if (typeof f === 'function' && f !== Duktape.act && /native code/.test(String(f))) found = f;
        } catch (e) {}
        return 'p';
      } });
      try { x.send(); } catch (e) {}
      return found;
    }
    var request = null, reached = [];
    if (typeof __native !== 'undefined') { reached.push('global'); request = __native.request; }
    var stacked = fromStack();
    if (stacked) { reached.push('stack'); request = request || stacked; }
    note('reached', reached.length ? reached.join('+') : 'none');
    var name = 'k';
    while (name.length < 256) name += name;
    var v = {};
    for (var i = 0; i < 63; i++) { var outer = {}; outer[name] = v; v = outer; }
    var shared = [];
    for (var i = 0; i < 15000; i++) shared.push(v);
    note('start', 1);
    var outcome;
    try {
      if (request) {
        var answer = request({ id: 1, method: 'GET', url: '/bound', headers: { 'X-A': shared }, async: false });
        outcome = 'native ' + answer.status;
      } else {
        var x = new XMLHttpRequest();
        x.open('GET', '/bound', false);
        x.setRequestHeader('X-A', shared);
        x.send();
        outcome = 'xhr ' + x.status;
      }
    } catch (e) { outcome = 'refused (' + e.message + ')'; }
    note('request', outcome);
    note('done', 1);
  )JS";
  s.seconds = 60;
  s.judge = [](const Measures& m) {
    if (!m.alive) return deathOf(m);
    std::string faults;
    if (heard(m, "reached") != "none") faults = "the page reached the host's natives (" + heard(m, "reached") + ")";
    if (!m.notes.count("request")) faults += separator(faults) + "the request never ended";
    const double cpu = cpuBetween(m, "start", "request");
    if (cpu < 0 || cpu > kCpuAllowance) faults += separator(faults) + "the host spent " + seconds(cpu) + " of CPU on the request";
    if (m.peakMB > kPeakAllowanceMB) faults += separator(faults) + "peak memory " + std::to_string(m.peakMB) + " MB";
    return faults;
  };
  s.numbers = [](const Measures& m) {
    return "reached " + heard(m, "reached") + ", request " + heard(m, "request") + ", CPU on it " +
           seconds(cpuBetween(m, "start", "request"));
  };
  return s;
}

}  // namespace trial
