// The host's player: a script of steps that stands in for the person holding the device. It
// waits for views and texts, taps, types and answers alerts through the same touch and keyboard
// paths a person's fingers take, so the host can be driven end to end without a screen.
//
// The script is JSON: {"timeout": default seconds, "steps": [...]} or just the list of steps.
// Each step is an object with one of these keys:
//   {"waitFor": VIEW}                       a view matching VIEW is on screen
//   {"waitForText": "text"}                 the text is shown (views, alerts, the page's text)
//   {"tap": VIEW}                           taps the view (waiting for it first)
//   {"drag": VIEW, "to": [x, y]}            drags the view to a screen point, the finger moving
//                                           in several steps
//   {"type": "text", "into": VIEW}          types into a text field or text view, key by key
//   {"pressAlertButton": "title"}           presses that button of the front alert
//   {"wait": seconds}                       lets that much app time pass
//   {"snapshot": "name.png"}                saves the screen as a picture in the snapshot folder
// and optionally "timeout" (seconds of app time, default 10), "index" (the n-th match, from 0)
// and, for "type", "replace": true (delete what the input holds first). A tap or a drag puts the
// finger on the middle of the view's part that is on the screen. VIEW is a text (the
// view's shown text) or an object of any of "class", "text", "title", "placeholder", "label"
// (accessibility label), "id" (accessibility identifier), "contains" (texts match inside) and
// "imageSize": [w, h] (an image view showing an image of that size in points).
//
// Steps run in order on the main run loop, polled by a timer, never blocking it. Each step logs
// one line "player: ..."; a step that times out logs "player: step N failed: ..." and ends the
// script; with a snapshot folder set, the screen at that moment is saved as failed-step-N.png.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/ui/View.h"

namespace ns {
class Timer;
}

// Which views a step means.
struct GameHostViewSelector {
  std::optional<std::string> className;    // the class or a subclass
  std::optional<std::string> text;         // what the view shows (label, title, field text or placeholder)
  std::optional<std::string> title;        // a button's current title
  std::optional<std::string> placeholder;  // a text field's placeholder
  std::optional<std::string> label;        // accessibility label
  std::optional<std::string> identifier;   // accessibility identifier
  std::optional<cg::Size> imageSize;       // an image view showing an image of this size in points
  bool contains = false;                   // texts match when they contain the given one

  bool matches(const ui::ViewRef& view) const;
  // Short text for log lines: {placeholder "请输入账号"}.
  std::string description() const;
};

class GameHostPlayer : public std::enable_shared_from_this<GameHostPlayer> {
 public:
  enum class StepKind { WaitForView, WaitForText, Tap, Type, PressAlertButton, Wait, Drag, Snapshot };

  struct Step {
    StepKind kind = StepKind::Wait;
    GameHostViewSelector view;  // waitFor, tap, type, drag
    std::string text;           // waitForText, type, pressAlertButton; snapshot: the file name
    std::size_t index = 0;
    double timeout = kDefaultTimeout;
    double seconds = 0;  // wait
    bool replace = false;
    std::optional<cg::Point> to{};  // drag: where the finger lifts, in screen points
  };

  // Called once when the script ends: true when every step was done.
  using Completion = std::function<void(bool succeeded)>;

  static constexpr double kDefaultTimeout = 10;
  // A script holds at most this many steps, and its JSON text at most this many values (keys
  // included, a generous number per step), so a script file bounds what the host holds for it.
  static constexpr std::size_t kMaxSteps = 10000;
  static constexpr std::size_t kMaxScriptValues = 32 * kMaxSteps;
  // How often a waiting step looks again (app time).
  static constexpr double kPollInterval = 0.1;

  // Reads a script; the error names the step and the problem. A file with more JSON values than
  // kMaxScriptValues is refused before it is parsed.
  static std::optional<std::vector<Step>> stepsFromValue(const ns::Value& script, ns::ErrorRef* error = nullptr);
  static std::optional<std::vector<Step>> stepsFromFile(const std::string& path, ns::ErrorRef* error = nullptr);

  // On-screen views matching the selector, front window first, depth first.
  static std::vector<ui::ViewRef> matchingViews(const GameHostViewSelector& selector);
  // Whether the text is shown: in a view, an alert, or the text of a page on screen.
  static bool isTextShown(const std::string& text);

  explicit GameHostPlayer(std::vector<Step> steps);
  ~GameHostPlayer();

  // Starts on the main run loop (main thread); the first step is tried at once.
  void start(Completion completion = nullptr);
  // Where snapshot steps (and the picture of a failed step) are written; none by default.
  void setSnapshotFolder(std::string folder) { snapshotFolder_ = std::move(folder); }
  static bool hasSnapshotSteps(const std::vector<Step>& steps);

  // Stops without calling the completion.
  void cancel();

  bool isRunning() const { return running_; }
  // The steps done so far.
  std::size_t completedSteps() const { return current_; }
  const std::vector<Step>& steps() const { return steps_; }

 private:
  enum class Outcome { Pending, Done };
  void tick();
  // Tries the current step once; `line` is what it did (Done) or why it cannot yet (Pending).
  Outcome attempt(const Step& step, double elapsed, std::string& line);
  void finish(bool succeeded);

  std::vector<Step> steps_;
  std::string snapshotFolder_;
  std::size_t current_ = 0;
  double stepStarted_ = 0;
  bool running_ = false;
  Completion completion_;
  std::shared_ptr<ns::Timer> timer_;
};

inline constexpr const char* kGameHostPlayerErrorDomain = "GameHostPlayer";
