// The bridge between the game page and the game-service SDK. Commands arrive from the page's
// script thread as JSON texts {"action", "param"} and are carried to the SDK on the main thread;
// the SDK's results become JSON events run in the page as SClientToJs('<text>'). An event goes
// only to a page of the game's origin that has the bridge, checked as it is handed over; while
// no such page is shown (still loading, or the page has gone to another origin) events are held,
// and go out in order once a page of the game's origin has loaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

class QNSDKPlatform;

class SJsBridge : public std::enable_shared_from_this<SJsBridge> {
 public:
  // Hands an event's script to the game's page without waiting for it (main thread); false when
  // no page of the game's origin can take it now.
  using Deliver = std::function<bool(const std::string& script)>;

  explicit SJsBridge(Deliver deliver);

  // The page's action for an SDK action code ("1" for init success ... "14"), or absent.
  static std::optional<std::string> pageAction(std::int64_t code);
  // Compact JSON in the dictionary's key order; "{}" when it cannot be written.
  static std::string jsonStringFromDictionary(const ns::Dictionary& dictionary);
  // The event text: {"action": the page action (left out for an unknown code), "param": the
  // result when it has entries}.
  static std::string eventText(std::int64_t code, const std::optional<ns::Dictionary>& result);
  // The script that hands the text to the page, the text written as a JavaScript string literal
  // so the page receives it exactly.
  static std::string scriptForEvent(const std::string& text);

  // The SDK callback (any thread): the event is handed over on the main thread, in order.
  void sdkCallback(std::int64_t code, const std::optional<ns::Dictionary>& result);
  // An event text for the page (any thread), handed over as the SDK's events are.
  void sendEvent(const std::string& text);
  // A page of the game's origin has the bridge (main thread): held events go out now.
  void pageDidExport();
  // Events a page was given but closed before running (main thread): held again, ahead of the
  // others, for the next page of the game's origin.
  void takeBack(std::vector<std::string> undelivered);
  std::size_t heldCount() const;

  // A command from the page (any thread; nothing here throws or blocks).
  void call(const std::string& text);

  // How long a "login" waits before it reaches the SDK.
  static constexpr double kLoginDelay = 1.0;
  // Events held at most; beyond it the oldest goes, with a log line.
  static constexpr std::size_t kMaxHeld = 1000;
  // A command longer than this (bytes) is refused unread: a game's command is a few KB.
  static constexpr std::size_t kMaxCommandBytes = 64 * 1024;
  // A role text ("roleName", "zoneName", "newRoleName" ...) longer than this (bytes) refuses its command.
  static constexpr std::size_t kMaxRoleTextBytes = 1024;
  // A parameter value (array or dictionary) nested deeper than this refuses its command: the SDK
  // gets such values as their JSON text, and no game needs deeper ones.
  static constexpr int kMaxValueNesting = 16;
  // Commands waiting for the main thread at most; beyond it a new one is dropped.
  static constexpr std::size_t kMaxWaitingCommands = 256;

  // Commands taken but not yet run on the main thread.
  std::size_t waitingCommands() const;

 private:
  // What is waiting for the main thread; shared with the work already queued there.
  struct Backlog {
    std::mutex mutex;
    std::size_t waiting = 0;
    bool full = false;  // logged once until the backlog has drained
  };
  // Queues a command's work for the main thread (after `delay` seconds), unless the backlog is full.
  void toMain(std::function<void()> work, double delay = 0);
  // Runs the work on the main thread once a login has succeeded; before, the command is refused
  // with a log line, and a refused pay (`refusedPay` holds its page's own name, the extendInfo it
  // sent) hears its one outcome as answerRefusedPay says.
  void toMainLoggedIn(const char* refusal, std::function<void(const std::shared_ptr<QNSDKPlatform>&)> work,
                      std::optional<ns::Dictionary> refusedPay = std::nullopt);
  // Logs a refused command: the first ten, then one line a thousand.
  void refuse(const std::string& why);
  // Refuses a command that could not be read whole (`text`, or as much of it as was looked at):
  // logged, and when its action still reads as "pay", that pay is answered.
  void refuseUnread(std::string_view text, const std::string& why);
  // Refuses a pay with a log line; its one outcome follows on the main thread, in its turn
  // among the commands.
  void refusePay(const std::string& why, ns::Dictionary named);
  // The outcome of a pay refused before it reached the SDK (main thread): the busy failure while
  // another pay is under way, so it never reads as that pay's failure, else the plain pay
  // failure; `named` (the extendInfo it sent, when that could be read) beside either.
  void answerRefusedPay(const ns::Dictionary& named);

  void deliver(const std::string& script);
  void hold(std::string script);
  void flush();

  Deliver deliver_;
  std::shared_ptr<Backlog> backlog_ = std::make_shared<Backlog>();
  std::atomic<std::size_t> refused_{0};
  mutable std::mutex mutex_;  // guards held_ (written on main, read anywhere)
  std::deque<std::string> held_;
};
