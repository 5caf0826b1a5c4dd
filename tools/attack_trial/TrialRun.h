// One trial of the real `gamehost`: loopback servers of our own (game service, user centre with
// a demo account, a page server), a page that does the attack, optionally a player who logs in
// through the user centre's login window, and what was measured on the host process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ProcessSample.h"
#include "support/gameservice/GameServiceServer.h"
#include "support/platform/LoopbackServer.h"
#include "support/usercenter/UserCenterServer.h"

namespace trial {

struct Servers {
  testing::GameServiceServer gameService;
  uctest::UserCenterServer userCenter;
  testing::LoopbackServer pages{testing::LoopbackServer::Scheme::HTTPS};
  // Bytes an attacking answer sent, by name (kept here so the counters outlive every answer).
  std::map<std::string, std::atomic<std::int64_t>> sent;
};

struct Measures {
  bool alive = false;  // still running when the trial ended it
  int status = -1;     // the host's exit status (128 + signal)
  long peakMB = 0;     // VmHWM
  // Seconds until the request reached its server (-1: never): the user centre's from the player's
  // tap on "登录", the game service's from the tap on the sub-account that ends the login window.
  double userCenterLogin = -1, gameServiceLogin = -1;
  bool tapped = false, pickedSubAccount = false, loggedIn = false, loginFailed = false;
  // The player's last step that succeeded, and the step that failed (0: none).
  int lastStepDone = 0, failedStep = 0;
  std::map<std::string, std::string> notes;  // the page's "trial: key=value" lines
  // The host's CPU time and bytes written when each note last arrived, and when the trial ended it.
  std::map<std::string, ProcessSample> atNote;
  ProcessSample last;
  // Seconds from a watched note until the next request of its path reached the user-centre
  // server (-1: never), by path.
  std::map<std::string, double> sinceNote;
  std::int64_t dataFolderBytes = -1;  // the data folder's size at the end, when the trial named one
  std::map<std::string, std::int64_t> sent;
  std::string lastLines;  // the host's last output lines, for a reason
  std::map<std::string, double> figures;  // what the scenario measured itself once the host ended
};

// A request of the user centre's `path` ("User/setRole") expected soon after the page's `note`.
struct Watch {
  std::string note;
  std::string path;
};

struct Scenario {
  std::string name;
  // Routes and answers on the servers.
  std::function<void(Servers&)> setUp = [](Servers&) {};
  // Script run once the page has its bridge; helpers: note(key, value), send(action, param),
  // load(path, done(status, length, error)). A note "done" ends the trial a second later. The
  // variable userCenter holds the user-centre server's origin ("https://localhost:PORT").
  std::string pageScript;
  // The player's steps (none: no player). The trial ends two seconds after the last one.
  ns::Array player;
  double seconds = 30;  // the host is ended after this long at most
  std::vector<Watch> watches;
  // The host keeps its data in the trial's folder (measured at the end) rather than its own.
  bool ownDataFolder = false;
  // With ownDataFolder: what is in the folder before the host starts, and a look at it once the
  // host has ended (the folder's path given).
  std::function<void(const std::string&)> prepareDataFolder = [](const std::string&) {};
  std::function<void(const std::string&, Measures&)> inspectDataFolder = [](const std::string&, Measures&) {};
  // Measures of the scenario's own, taken once the host has ended, with the servers still up.
  std::function<void(Servers&, Measures&)> afterHost = [](Servers&, Measures&) {};
  // "" when the host held, else why not.
  std::function<std::string(const Measures&)> judge;
  // What the report line tells besides the common numbers (else the page's notes).
  std::function<std::string(const Measures&)> numbers;
};

inline constexpr const char* kAccount = "demo01";
inline constexpr const char* kOtherAccount = "demo02";
inline constexpr const char* kPassword = "Quorlen#2026";

// The steps of a login through the user centre's login window, as the account's sub-account;
// `replace` empties the fields first (the window may offer the last account).
void addLoginSteps(ns::Array& steps, const std::string& account, bool replace = false);

// The login window's logo as a GIF of a million frames without pixels, judged on peak memory.
Scenario manyFramesLogo(long peakAllowanceMB);

// Runs the host on the scenario; `verbose` echoes the host's output.
Measures runTrial(const Scenario& scenario, bool verbose);

}  // namespace trial
