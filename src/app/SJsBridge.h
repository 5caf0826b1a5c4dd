// The bridge between the game page and the game-service SDK. Commands arrive from the page's
// script thread as JSON texts {"action", "param"} and are carried to the SDK on the main thread;
// the SDK's results become JSON events evaluated in the page as SClientToJs('<text>'). Events
// raised before the page can receive them are held and delivered in order once it can.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"

class SJsBridge : public std::enable_shared_from_this<SJsBridge> {
 public:
  // Evaluates a script in the page; called on the main thread.
  using Evaluate = std::function<void(const std::string& script)>;

  explicit SJsBridge(Evaluate evaluate);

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

  // The SDK callback (any thread): the event is evaluated on the main thread, in order.
  void sdkCallback(std::int64_t code, const std::optional<ns::Dictionary>& result);
  // The page's object has been exported (main thread): held events go out now.
  void pageDidExport();
  bool isPageReady() const;

  // A command from the page (any thread; nothing here throws or blocks).
  void call(const std::string& text);

  // How long a "login" waits before it reaches the SDK.
  static constexpr double kLoginDelay = 1.0;

 private:
  void deliver(const std::string& script);

  Evaluate evaluate_;
  mutable std::mutex mutex_;  // guards the two below (written on main, read anywhere)
  bool pageReady_ = false;
  std::vector<std::string> held_;
};
