// The trial's run: servers up, start-up file and player script written, the host run as a child
// while its output, its peak memory and the servers' request logs are watched, then ended.
#include "TrialRun.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "common/HostProcess.h"
#include "platform/foundation/JSONSerialization.h"
#include "support/platform/BuildPaths.h"
#include "support/platform/TestCertificates.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace trial {
namespace {

// The page server answers this path with the page built in runTrial, and the host's config names
// it as its "page".
constexpr const char* kPagePath = "/trial/index.html";

// The head opens start(), which retries every 50 ms until the bridge SJsToClient exists, so the
// scenario's script runs only once it can send. note() logs "trial: key=value", which the host
// echoes as the "console: trial: " lines runTrial parses. load() reports the status, the response
// text's length and whether onerror fired.
const char* kPageHead = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>trial</title></head><body><div id="events"></div>
<script>
  function note(key, value) { console.log('trial: ' + key + '=' + value); }
  function send(action, param) {
    var command = { action: action };
    if (param) command.param = param;
    SJsToClient.call(JSON.stringify(command));
  }
  function load(path, done) {
    var x = new XMLHttpRequest();
    var failed = false;
    x.open('GET', path, true);
    x.onerror = function () { failed = true; };
    x.onloadend = function () { done(x.status, String(x.responseText).length, failed); };
    x.send();
  }
  function SClientToJs(text) {
    console.log('page receives ' + text);
    document.getElementById('events').textContent += text + ' ';
  }
  function start() {
    if (!window.SJsToClient) { setTimeout(start, 50); return; }
)HTML";

// Closes the start() function that kPageHead opens, with the scenario's script as its body.
const char* kPageTail = R"HTML(
  }
  window.onload = start;
</script></body></html>)HTML";

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// VmHWM is given in kB, so it is divided by 1024 with truncation: "VmHWM:   204800 kB" gives 200.
// atol skips the blanks and stops at " kB". The result is 0 when the status file cannot be read or
// has no such line, and the caller then keeps its earlier peak.
long peakResidentMB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  return 0;
}

// The servers start in order, and a failure stops the rest through short-circuiting. The key table
// is read from GameHost.app beside the host binary. Each account gets one sub-account whose
// username is the name plus "_s1", e.g. "demo01_s1".
bool startServers(Servers& servers) {
  if (!servers.gameService.start() || !servers.userCenter.start() || !servers.pages.start()) return false;
  std::string keys = (fs::path(GAMEHOST_BINARY).parent_path() / "GameHost.app" / "ZQCodeKeys.json").string();
  if (!servers.userCenter.loadKeyTable(keys)) return false;
  for (const char* name : {kAccount, kOtherAccount}) {
    uctest::UserCenterAccount account;
    account.name = name;
    account.password = kPassword;
    account.subAccounts = {ns::Dictionary{{"nickname", "青锋"},
                                          {"username", std::string(name) + "_s1"},
                                          {"sign", "#" + std::string(name) + "-s1-sign"},
                                          {"login_time", "1767225600"}}};
    servers.userCenter.addAccount(account);
  }
  return true;
}

}  // namespace

// Appends four steps: type the account, type the password (fields found by placeholder), tap "登录",
// tap the CXRSubNameCell. runTrial watches the player's output for these two taps to start its
// login timers.
void addLoginSteps(ns::Array& steps, const std::string& account, bool replace) {
  for (const auto& [text, field] : {std::pair<std::string, const char*>{account, "请输入账号"}, {kPassword, "请输入密码"}})
    steps.addObject(ns::Dictionary{
        {"type", text}, {"into", ns::Dictionary{{"placeholder", field}}}, {"replace", replace}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"title", "登录"}}}});
  steps.addObject(ns::Dictionary{{"tap", ns::Dictionary{{"class", "CXRSubNameCell"}}}});
}

// Each early failure returns Measures with only lastLines set, so alive is false and status is -1,
// and deathOf reports the reason.
Measures runTrial(const Scenario& scenario, bool verbose) {
  Measures measures;
  Servers servers;
  if (!startServers(servers)) {
    measures.lastLines = "a loopback server did not start";
    return measures;
  }
  scenario.setUp(servers);
  // The leading newline puts this declaration inside start(), ahead of the scenario's script, so
  // the script can read userCenter.
  const std::string origin = "\n    var userCenter = '" + servers.userCenter.serverSetting() + "';";
  servers.pages.on("GET", kPagePath, testing::LoopbackServer::text(kPageHead + origin + scenario.pageScript + kPageTail,
                                                                   "text/html; charset=utf-8"));

  // mkdtemp fills in the XXXXXX of pattern in place, so afterwards pattern holds the folder's real
  // path.
  std::string pattern = (fs::temp_directory_path() / "attack-trial-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    measures.lastLines = "cannot make a work folder";
    return measures;
  }
  const fs::path work = pattern;
  tools::writeFile(work / "ca.pem", testing::TestCertificates::shared()->ca().certificatePEM);
  // "ca.pem" and "player.json" are given by bare name and written into the work folder beside
  // gamehost.json. exitAfter is the trial's deadline plus 15 s, e.g. 30 becomes 45.
  ns::Dictionary config{{"page", servers.pages.url(kPagePath)},
                        {"gameServiceBase", servers.gameService.apiBase()},
                        {"userCenterBase", servers.userCenter.serverSetting()},
                        {"anchors", ns::Array{"ca.pem"}},
                        {"exitAfter", scenario.seconds + 15}};
  // The data folder is named and filled before the host starts, so the host sees the scenario's
  // files from its first read.
  if (scenario.ownDataFolder) {
    config.setObject((work / "data").string(), "data");
    scenario.prepareDataFolder((work / "data").string());
  }
  // No player file and no "player" key are written when the scenario has no steps.
  if (!scenario.player.empty()) {
    tools::writeFile(work / "player.json", ns::jsonString(ns::Dictionary{{"timeout", 50}, {"steps", scenario.player}},
                                                          ns::NSJSONWritingPrettyPrinted));
    config.setObject("player.json", "player");
  }
  tools::writeFile(work / "gamehost.json", ns::jsonString(config, ns::NSJSONWritingPrettyPrinted));

  tools::HostProcess host;
  if (!host.start(GAMEHOST_BINARY, (work / "gamehost.json").string())) {
    measures.lastLines = "cannot start gamehost";
    return measures;
  }
  const auto started = Clock::now();
  auto since = [](Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); };
  // endAt starts at scenario.seconds after the start. Once the trial's outcome is known it can
  // only move earlier.
  Clock::time_point tap{}, pick{}, endAt = started + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(scenario.seconds));
  bool stopping = false, killed = false, playerEnded = false;
  Clock::time_point killAt{};
  std::deque<std::string> tail;
  // One entry per watched path: when its note first arrived, and how many exchanges the path had
  // then. started keeps later notes from resetting it.
  struct Watching {
    Clock::time_point from{};
    std::size_t before = 0;
    bool started = false;
  };
  std::map<std::string, Watching> watching;
  // Every watched path is pre-set to -1, so it is reported as "never" if its request never comes.
  for (const auto& watch : scenario.watches) measures.sinceNote[watch.path] = -1;
  for (;;) {
    std::string line;
    bool ended = false;
    // readLine waits at most 0.05 s, so the loop also polls memory, servers and deadlines about 20
    // times a second while the host is quiet.
    if (host.readLine(line, 0.05, ended)) {
      if (verbose) std::cout << "  gamehost | " << line << "\n" << std::flush;
      tail.push_back(line);
      // Keeps only the last six lines for lastLines.
      if (tail.size() > 6) tail.pop_front();
      // Only the first tap on "登录" sets the user-centre timer's start.
      if (contains(line, "player: step") && contains(line, "tapped") && contains(line, "\"登录\"") && !measures.tapped) {
        measures.tapped = true;
        tap = Clock::now();
      }
      if (contains(line, "player: step") && contains(line, "tapped CXRSubNameCell") && !measures.pickedSubAccount) {
        measures.pickedSubAccount = true;
        pick = Clock::now();
      }
      // The step number follows "player: step " (13 characters). "player: step 7 failed" sets
      // failedStep to 7, and any other step line sets lastStepDone. atoi gives 0 when no digits
      // follow.
      if (auto at = line.find("player: step "); at != std::string::npos) {
        int step = std::atoi(line.c_str() + at + 13);
        (contains(line, " failed") ? measures.failedStep : measures.lastStepDone) = step;
      }
      if (contains(line, "player: done")) playerEnded = true;
      if (contains(line, "page receives {\"action\":\"3\"")) measures.loggedIn = true;
      if (contains(line, "page receives {\"action\":\"4\"")) measures.loginFailed = true;
      // The text after "console: trial: " (16 characters) is split at the first '='. "order1=42"
      // gives key order1, value 42. With no '=' the whole text is the key and the value is empty.
      // A repeated key overwrites its value and sample, but a watch starts only on its key's first
      // arrival.
      if (auto at = line.find("console: trial: "); at != std::string::npos) {
        std::string note = line.substr(at + 16);
        auto equals = note.find('=');
        const std::string key = note.substr(0, equals);
        measures.notes[key] = equals == std::string::npos ? "" : note.substr(equals + 1);
        measures.atNote[key] = sampleProcess(host.pid, since(started));
        for (const auto& watch : scenario.watches)
          if (watch.note == key && !watching[watch.path].started)
            watching[watch.path] = {Clock::now(), servers.userCenter.exchangesFor(watch.path).size(), true};
      }
    }
    // The check comes after the line is handled, so the host's last output is still parsed.
    if (ended) break;
    if (long peak = peakResidentMB(host.pid)) measures.peakMB = peak;
    // last stops updating once SIGTERM is sent, so it shows the host before it was told to stop.
    if (!stopping) measures.last = sampleProcess(host.pid, since(started));
    // Set once: the first time the path's exchange count passes the count taken when the note
    // arrived.
    for (auto& [path, w] : watching)
      if (w.started && measures.sinceNote[path] < 0 && servers.userCenter.exchangesFor(path).size() > w.before)
        measures.sinceNote[path] = since(w.from);
    // Each login time is taken once, measured from its own tap.
    if (measures.tapped && measures.userCenterLogin < 0 && !servers.userCenter.exchangesFor("login/dologin").empty())
      measures.userCenterLogin = since(tap);
    if (measures.pickedSubAccount && measures.gameServiceLogin < 0 && servers.gameService.requestCount("login") > 0)
      measures.gameServiceLogin = since(pick);
    // The story is told once the page or the player has ended it, or the login has failed.
    bool told = measures.notes.count("done") || playerEnded || measures.failedStep || measures.loginFailed;
    // Shortens the deadline to two seconds ahead and never lengthens it.
    if (told && endAt > Clock::now() + std::chrono::seconds(2)) endAt = Clock::now() + std::chrono::seconds(2);
    // SIGTERM first, then SIGKILL if the host is still running 10 s later. The loop itself ends
    // only when the host's output ends.
    if (!stopping && Clock::now() >= endAt) {
      stopping = true;
      ::kill(host.pid, SIGTERM);
      killAt = Clock::now() + std::chrono::seconds(10);
    }
    if (stopping && !killed && Clock::now() >= killAt) {
      killed = true;
      ::kill(host.pid, SIGKILL);
    }
  }
  measures.status = host.wait();
  // alive is true only when the trial sent SIGTERM. A host that exited before its deadline leaves
  // stopping false.
  measures.alive = stopping;
  // The atomic counters are copied as plain numbers into the result.
  for (auto& [name, count] : servers.sent) measures.sent[name] = count.load();
  for (const auto& line : tail) measures.lastLines += line + "\n";
  // afterHost runs before the servers stop, so it can still read their requests.
  scenario.afterHost(servers, measures);
  servers.pages.stop();
  servers.userCenter.stop();
  servers.gameService.stop();
  std::error_code ec;
  if (scenario.ownDataFolder) {
    measures.dataFolderBytes = 0;
    // The error_code overloads keep this from throwing: any error ends the walk, and the sum of
    // the regular files seen so far stays.
    for (auto it = fs::recursive_directory_iterator(work / "data", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec)) measures.dataFolderBytes += static_cast<std::int64_t>(it->file_size(ec));
    scenario.inspectDataFolder((work / "data").string(), measures);
  }
  // Removes the whole work folder, data folder included, once it has been measured.
  fs::remove_all(work, ec);
  return measures;
}

}  // namespace trial
