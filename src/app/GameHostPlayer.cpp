/*
 * Runs a script of UI actions against the host's screen. stepsFromFile and stepsFromValue turn
 * JSON into Steps, refusing unknown keys and bad values with an error that names the step number.
 * start then drives those steps from a repeating main-run-loop timer that holds only a weak
 * reference, so the owner keeps the player alive. Each tick calls attempt on the current step with
 * the seconds since that step began: Done moves on at the next tick, and Pending retries until the
 * step's timeout, when the player logs the last reason, saves a failure picture if there is a
 * snapshot folder, and finishes. Views are found by matching a GameHostViewSelector against every
 * on-screen view, and index picks one among several matches.
 */
#include "app/GameHostPlayer.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "app/GameHostSnapshot.h"
#include "app/GameHostStartupFile.h"
#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Utf16.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/runtime/Class.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TouchSynthesizer.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace {

// The text of a page's body a person would read: text nodes outside scripts and styles.
constexpr const char* kPageTextScript =
    "(function(){function t(n){if(n.nodeType===3)return n.data||'';if(n.nodeType!==1)return '';"
    "var g=n.tagName;if(g==='SCRIPT'||g==='STYLE'||g==='TITLE')return '';var s='',c=n.childNodes||[];"
    "for(var i=0;i<c.length;i++)s+=t(c[i]);return s}"
    "var b=document.body||document.documentElement;return b?t(b):''})()";

// Sets *error only when the caller gave a slot and always yields nullopt, so each reading check
// can return it directly.
std::optional<std::vector<GameHostPlayer::Step>> failScript(ns::ErrorRef* error, long code, const std::string& message) {
  if (error) *error = ns::Error::make(kGameHostPlayerErrorDomain, code, message);
  return std::nullopt;
}

// A view showing no text never matches, even when `wanted` would be found in any text; with
// contains, "Pay" matches "Pay now", and without it only "Pay" does.
bool textMatches(const std::string& shown, const std::string& wanted, bool contains) {
  if (shown.empty()) return false;
  return contains ? shown.find(wanted) != std::string::npos : shown == wanted;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A view as a log line names it: its class and what it shows (never a secure field's text).
std::string viewName(const ui::ViewRef& view) {
  // Text fields are named by their placeholder, never by their contents; other views are named by
  // the text automation reads from them.
  std::string name = view->className();
  std::string shown;
  if (auto field = std::dynamic_pointer_cast<ui::TextField>(view)) {
    shown = field->placeholder();
  } else {
    shown = automation::textOf(view);
  }
  if (!shown.empty()) name += " " + quoted(shown);
  return name;
}

// Reads a VIEW of the script: a text, or an object of selector keys.
bool readSelector(const ns::Value& value, GameHostViewSelector& out, std::string& problem) {
  // A bare text becomes the selector's text and nothing else, so it cannot also set contains.
  if (const std::string* text = value.string()) {
    if (text->empty()) {
      problem = "the view's text is empty";
      return false;
    }
    out.text = *text;
    return true;
  }
  auto object = value.dictionary();
  if (!object) {
    problem = "a view is a text or an object";
    return false;
  }
  bool any = false;
  for (const auto& [keyValue, entry] : object->entries()) {
    std::string key = keyValue.str();
    // Any JSON number is read as a boolean here; contains does not count as something to look for,
    // so {"contains": true} on its own fails below.
    if (key == "contains") {
      if (!entry.number()) {
        problem = "\"contains\" must be true or false";
        return false;
      }
      out.contains = entry.number()->boolValue();
      continue;
    }
    // The size is later compared exactly with the shown image's size.
    if (key == "imageSize") {
      auto size = entry.array();
      if (!size || size->count() != 2 || !size->objectAtIndex(0).number() || !size->objectAtIndex(1).number()) {
        problem = "\"imageSize\" must be [width, height]";
        return false;
      }
      out.imageSize = cg::Size{size->objectAtIndex(0).number()->doubleValue(), size->objectAtIndex(1).number()->doubleValue()};
      any = true;
      continue;
    }
    // The remaining keys each fill one text slot; any key outside this list fails the whole
    // script.
    std::optional<std::string>* slot = key == "class"         ? &out.className
                                       : key == "text"        ? &out.text
                                       : key == "title"       ? &out.title
                                       : key == "placeholder" ? &out.placeholder
                                       : key == "label"       ? &out.label
                                       : key == "id"          ? &out.identifier
                                                              : nullptr;
    if (!slot) {
      problem = "unknown view key \"" + key + "\"";
      return false;
    }
    if (!entry.string() || entry.string()->empty()) {
      problem = "\"" + key + "\" must be a non-empty text";
      return false;
    }
    *slot = *entry.string();
    any = true;
  }
  // An empty object {} ends here as well.
  if (!any) problem = "the view names nothing to look for";
  return any;
}

// A screen point of the script: [x, y], two finite numbers.
bool readScreenPoint(const ns::Value& value, cg::Point& out) {
  // Booleans and non-finite numbers are refused; the point is in screen coordinates and is
  // converted into the view's coordinates only when the drag runs.
  auto list = value.array();
  if (!list || list->count() != 2) return false;
  double xy[2];
  for (std::size_t i = 0; i < 2; ++i) {
    auto number = list->objectAtIndex(i).number();
    if (!number || number->isBool() || !std::isfinite(number->doubleValue())) return false;
    xy[i] = number->doubleValue();
  }
  out = {xy[0], xy[1]};
  return true;
}

// How many moves a scripted drag takes between the finger going down and lifting.
constexpr int kDragMoves = 10;

// Accepts any finite, non-negative number that is not a boolean, zero included; it is also used to
// read step indexes.
bool readSeconds(const ns::Value& value, double& out) {
  auto number = value.number();
  if (!number || number->isBool()) return false;
  double seconds = number->doubleValue();
  if (!std::isfinite(seconds) || seconds < 0) return false;
  out = seconds;
  return true;
}

}  // namespace

// ---- selectors --------------------------------------------------------------------------------

bool GameHostViewSelector::matches(const ui::ViewRef& view) const {
  // Every criterion that is set must hold. A title needs a Button, a placeholder needs a
  // TextField, and an image size needs an ImageView showing an image, so, for example, a title
  // selector never matches a plain label. The identifier is always compared exactly, whatever
  // contains says.
  if (!view) return false;
  if (className && !objc::isKindOf(*view, *className)) return false;
  if (text && !textMatches(automation::textOf(view), *text, contains)) return false;
  if (title) {
    auto button = std::dynamic_pointer_cast<ui::Button>(view);
    if (!button || !textMatches(button->currentTitle().value_or(""), *title, contains)) return false;
  }
  if (placeholder) {
    auto field = std::dynamic_pointer_cast<ui::TextField>(view);
    if (!field || !textMatches(field->placeholder(), *placeholder, contains)) return false;
  }
  if (label && !textMatches(view->accessibilityLabel(), *label, contains)) return false;
  if (identifier && view->accessibilityIdentifier() != *identifier) return false;
  if (imageSize) {
    auto imageView = std::dynamic_pointer_cast<ui::ImageView>(view);
    auto image = imageView ? imageView->image() : nullptr;
    if (!image || image->size() != *imageSize) return false;
  }
  return true;
}

// For instance, title "Pay" with contains set gives {title "Pay", contained}.
std::string GameHostViewSelector::description() const {
  std::string out;
  auto add = [&](const char* key, const std::optional<std::string>& value) {
    if (!value) return;
    if (!out.empty()) out += ", ";
    out += std::string(key) + " " + quoted(*value);
  };
  add("class", className);
  add("text", text);
  add("title", title);
  add("placeholder", placeholder);
  add("label", label);
  add("id", identifier);
  if (imageSize) {
    if (!out.empty()) out += ", ";
    out += ns::format("imageSize [%g, %g]", imageSize->width, imageSize->height);
  }
  if (contains) out += ", contained";
  return "{" + out + "}";
}

// ---- reading a script -------------------------------------------------------------------------

std::optional<std::vector<GameHostPlayer::Step>> GameHostPlayer::stepsFromValue(const ns::Value& script,
                                                                                ns::ErrorRef* error) {
  // A script is either a bare list of steps or an object with "steps" and an optional "timeout"
  // that becomes every step's default; an object without "steps" leaves `list` nil and fails as
  // not a list.
  double defaultTimeout = kDefaultTimeout;
  ns::Value list = script;
  if (auto object = script.dictionary()) {
    ns::Value timeout = object->objectForKey("timeout");
    if (!timeout.isNil() && !readSeconds(timeout, defaultTimeout))
      return failScript(error, 1, "\"timeout\" must be a number of seconds");
    list = object->objectForKey("steps");
  }
  auto entries = list.array();
  if (!entries) return failScript(error, 1, "a player script is a list of steps or an object with \"steps\"");
  // The count is checked before any step is read.
  if (entries->count() > kMaxSteps)
    return failScript(error, 1, "a player script has at most " + std::to_string(kMaxSteps) + " steps, not " +
                              std::to_string(entries->count()));

  std::vector<Step> steps;
  // Counted from 1, so the first entry's errors say "step 1".
  std::size_t number = 0;
  for (const auto& entry : entries->values()) {
    ++number;
    auto stepFail = [&](const std::string& problem) {
      return failScript(error, 2, "step " + std::to_string(number) + ": " + problem);
    };
    auto object = entry.dictionary();
    if (!object) return stepFail("a step is an object");
    Step step;
    step.timeout = defaultTimeout;
    // Only action keys are counted; "into", "to", "timeout", "index" and "replace" only modify the
    // step's action, and the check after the loop demands exactly one action.
    int kinds = 0;
    std::string problem;
    for (const auto& [keyValue, value] : object->entries()) {
      std::string key = keyValue.str();
      if (key == "waitFor" || key == "tap" || key == "drag") {
        step.kind = key == "tap" ? StepKind::Tap : key == "drag" ? StepKind::Drag : StepKind::WaitForView;
        if (!readSelector(value, step.view, problem)) return stepFail(problem);
        ++kinds;
      } else if (key == "waitForText" || key == "pressAlertButton" || key == "type") {
        step.kind = key == "waitForText" ? StepKind::WaitForText
                    : key == "type"      ? StepKind::Type
                                         : StepKind::PressAlertButton;
        // "type" may carry an empty text, which types nothing and, with replace, only clears the
        // field; the other two need text.
        if (!value.string() || (value.string()->empty() && key != "type"))
          return stepFail("\"" + key + "\" must be a non-empty text");
        step.text = *value.string();
        ++kinds;
      } else if (key == "wait") {
        step.kind = StepKind::Wait;
        if (!readSeconds(value, step.seconds)) return stepFail("\"wait\" must be a number of seconds");
        ++kinds;
      } else if (key == "snapshot") {
        step.kind = StepKind::Snapshot;
        if (!value.string() || !isSnapshotFileName(*value.string()))
          return stepFail("\"snapshot\" must be a file name ending in \".png\", without folders or \"..\"");
        step.text = *value.string();
        ++kinds;
      } else if (key == "into") {
        // "into" writes the same selector that "waitFor", "tap" and "drag" use, which is where a
        // Type step looks for its input.
        if (!readSelector(value, step.view, problem)) return stepFail(problem);
      } else if (key == "to") {
        cg::Point to;
        if (!readScreenPoint(value, to)) return stepFail("\"to\" must be a screen point [x, y]");
        step.to = to;
      } else if (key == "timeout") {
        // The default was set before the loop, so a step's own timeout wins whatever order the
        // keys come in.
        if (!readSeconds(value, step.timeout)) return stepFail("\"timeout\" must be a number of seconds");
      } else if (key == "index") {
        double index = 0;
        // readSeconds already ensures a finite number of at least 0; the index must also be whole
        // and at most 1e6 before the cast, so 2 picks the third match and 1.5 fails.
        if (!readSeconds(value, index) || index != std::floor(index) || index > 1e6)
          return stepFail("\"index\" must be a whole number from 0");
        step.index = static_cast<std::size_t>(index);
      } else if (key == "replace") {
        // Any JSON number is read as a boolean.
        if (!value.number()) return stepFail("\"replace\" must be true or false");
        step.replace = value.number()->boolValue();
      } else {
        return stepFail("unknown key \"" + key + "\"");
      }
    }
    if (kinds != 1)
      return stepFail("a step has exactly one of \"waitFor\", \"waitForText\", \"tap\", \"drag\", \"type\", "
                      "\"pressAlertButton\", \"wait\", \"snapshot\"");
    // These pairings are checked after the loop because the keys may come in any order.
    if (step.kind == StepKind::Drag && !step.to) return stepFail("\"drag\" needs \"to\" (a screen point [x, y])");
    if (step.kind != StepKind::Drag && step.to) return stepFail("\"to\" belongs to a \"drag\" step");
    // Only the text-valued selector keys count, so "into" naming just an imageSize is refused.
    if (step.kind == StepKind::Type && !step.view.className && !step.view.text && !step.view.title &&
        !step.view.placeholder && !step.view.label && !step.view.identifier)
      return stepFail("\"type\" needs \"into\" (the text input)");
    steps.push_back(std::move(step));
  }
  return steps;
}

std::optional<std::vector<GameHostPlayer::Step>> GameHostPlayer::stepsFromFile(const std::string& path,
                                                                               ns::ErrorRef* error) {
  std::string problem;
  auto text = readStartupFile(path, &problem);
  // Both a file that cannot be read and text that is not JSON give code 3.
  if (!text) return failScript(error, 3, problem);
  // Parsed values take far more room than their text: a script too large to be one is not parsed.
  if (ns::jsonValueBound(*text) > kMaxScriptValues)
    return failScript(error, 1, path + ": more than " + std::to_string(kMaxScriptValues) +
                              " JSON values; a player script has at most " + std::to_string(kMaxSteps) + " steps");
  ns::ErrorRef parseError;
  ns::Value script = ns::JSONSerialization::JSONObjectWithData(std::string_view(*text), 0, &parseError);
  // Unlike the start-up file, any JSON value passes here; stepsFromValue decides whether it is a
  // list or an object.
  if (parseError || script.isNil()) return failScript(error, 3, path + " is not JSON");
  ns::ErrorRef stepError;
  auto steps = stepsFromValue(script, &stepError);
  // stepsFromValue fills stepError on every failure; the error is made again with the path in
  // front, keeping its code 1 or 2.
  if (!steps && error) *error = ns::Error::make(kGameHostPlayerErrorDomain, stepError->code(),
                                                path + ": " + stepError->localizedDescription());
  return steps;
}

// ---- looking at the screen --------------------------------------------------------------------

std::vector<ui::ViewRef> GameHostPlayer::matchingViews(const GameHostViewSelector& selector) {
  // Matches keep automation::allViews' order, which is what a step's index counts in; a view
  // counts only if it both matches and is on screen.
  std::vector<ui::ViewRef> out;
  for (auto& view : automation::allViews())
    if (selector.matches(view) && automation::isOnScreen(view)) out.push_back(view);
  return out;
}

// Always a contains-match, checked from cheapest to costliest: native view texts, then the titles,
// messages and buttons of visible alerts, and last the readable body text of each on-screen web
// view, got by running kPageTextScript.
bool GameHostPlayer::isTextShown(const std::string& text) {
  if (text.empty()) return false;
  auto views = automation::allViews();
  for (auto& view : views)
    if (textMatches(automation::textOf(view), text, true) && automation::isOnScreen(view)) return true;
  for (auto& alert : automation::visibleAlerts()) {
    if (textMatches(alert->alertTitle(), text, true) || textMatches(alert->alertMessage(), text, true)) return true;
    for (auto& button : alert->buttonTitles())
      if (textMatches(button, text, true)) return true;
  }
  for (auto& view : views) {
    auto web = std::dynamic_pointer_cast<ui::WebView>(view);
    if (web && automation::isOnScreen(web) &&
        textMatches(web->stringByEvaluatingJavaScriptFromString(kPageTextScript), text, true))
      return true;
  }
  return false;
}

bool GameHostPlayer::hasSnapshotSteps(const std::vector<Step>& steps) {
  for (const auto& step : steps)
    if (step.kind == StepKind::Snapshot) return true;
  return false;
}

// ---- running ----------------------------------------------------------------------------------

GameHostPlayer::GameHostPlayer(std::vector<Step> steps) : steps_(std::move(steps)) {}

// Stops the run loop from firing the timer once the player is gone; the callback's weak reference
// already makes later fires do nothing.
GameHostPlayer::~GameHostPlayer() {
  if (timer_) timer_->invalidate();
}

// A call while already running is ignored. The timer fires every kPollInterval in the common
// modes, and tick runs once at once, so the first step gets a look without waiting one interval.
void GameHostPlayer::start(Completion completion) {
  if (running_) return;
  running_ = true;
  completion_ = std::move(completion);
  current_ = 0;
  stepStarted_ = core::Clock::current().now();
  std::weak_ptr<GameHostPlayer> weak = weak_from_this();
  timer_ = ns::Timer::timer(kPollInterval, true, [weak](const std::shared_ptr<ns::Timer>&) {
    if (auto self = weak.lock()) self->tick();
  });
  ns::RunLoop::main()->addTimer(timer_, ns::NSRunLoopCommonModes);
  ns::log(ns::format("player: %@ steps", std::to_string(steps_.size())));
  tick();
}

// Clears the completion before stopping, so a cancelled run never reports; start may be called
// again afterwards and begins from step 1.
void GameHostPlayer::cancel() {
  running_ = false;
  completion_ = nullptr;
  if (timer_) timer_->invalidate();
  timer_.reset();
}

// The completion is moved out and cleared before it runs, so it is called at most once even if it
// calls start again from inside.
void GameHostPlayer::finish(bool succeeded) {
  running_ = false;
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (succeeded) ns::log(ns::format("player: done, %@ steps", std::to_string(steps_.size())));
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(succeeded);
}

void GameHostPlayer::tick() {
  if (!running_) return;
  if (current_ >= steps_.size()) {
    finish(true);
    return;
  }
  double now = core::Clock::current().now();
  // Measured from when this step became current, at start or at the previous step's Done.
  double elapsed = now - stepStarted_;
  std::string line;
  std::string number = std::to_string(current_ + 1);
  if (attempt(steps_[current_], elapsed, line) == Outcome::Done) {
    ns::log("player: step " + number + ": " + line);
    ++current_;
    stepStarted_ = now;
    // The next step gets its first look at the next tick: the screen settles in between, as it
    // would between a person's actions.
    if (current_ >= steps_.size()) finish(true);
    return;
  }
  // The 1e-9 slack lets a timeout reached exactly, despite floating-point rounding, count as
  // reached; a step with timeout 0 gets a single attempt. `line` holds the last Pending reason,
  // for example "no view {text "Pay"} after 10 s".
  if (elapsed + 1e-9 >= steps_[current_].timeout) {
    ns::log("player: step " + number + " failed: " + line + " after " + ns::format("%g", steps_[current_].timeout) +
            " s");
    // What the person would have seen when it went wrong.
    std::string snapshotLine;
    // The picture is named after the step, for example "failed-step-3.png", and the result of
    // saving it is logged whether or not it was written.
    if (!snapshotFolder_.empty()) {
      saveScreenSnapshot(snapshotFolder_, "failed-step-" + number + ".png", snapshotLine);
      ns::log("player: step " + number + ": " + snapshotLine);
    }
    finish(false);
  }
}

GameHostPlayer::Outcome GameHostPlayer::attempt(const Step& step, double elapsed, std::string& line) {
  // Picks the match at step.index, or explains the miss in `line`: two matches with index 2 give
  // "only 2 views {...}, none at index 2".
  auto nth = [&](std::vector<ui::ViewRef> views) -> ui::ViewRef {
    if (views.size() > step.index) return views[step.index];
    line = views.empty() ? "no view " + step.view.description()
                         : "only " + std::to_string(views.size()) + " views " + step.view.description() +
                               ", none at index " + std::to_string(step.index);
    return nullptr;
  };

  switch (step.kind) {
    case StepKind::Wait:
      line = "waited " + ns::format("%g", step.seconds) + " s";
      // Uses the same 1e-9 slack as the timeout, so a wait of 0 is done at its first attempt.
      return elapsed + 1e-9 >= step.seconds ? Outcome::Done : Outcome::Pending;

    case StepKind::WaitForView: {
      auto view = nth(matchingViews(step.view));
      if (!view) return Outcome::Pending;
      line = "saw " + viewName(view);
      return Outcome::Done;
    }

    case StepKind::WaitForText:
      if (isTextShown(step.text)) {
        line = "saw the text " + quoted(step.text);
        return Outcome::Done;
      }
      line = "the text " + quoted(step.text) + " is not shown";
      return Outcome::Pending;

    case StepKind::Tap: {
      auto view = nth(matchingViews(step.view));
      if (!view) return Outcome::Pending;
      // Named as it was touched: a tap may change what the view shows.
      std::string name = viewName(view);
      // With no reachable middle point, or a tap that is not delivered, the step stays Pending and
      // tries again at the next tick until its timeout.
      auto point = automation::onScreenMiddle(view);
      if (!point || !automation::tapAt(view, *point)) {
        line = name + " cannot be reached by a touch";
        return Outcome::Pending;
      }
      line = "tapped " + name;
      return Outcome::Done;
    }

    case StepKind::Drag: {
      auto view = nth(matchingViews(step.view));
      if (!view) return Outcome::Pending;
      auto from = automation::onScreenMiddle(view);
      cg::Point to = step.to.value_or(cg::Point());
      // Drags from the view's on-screen middle to the script's screen point, converted into the
      // view's coordinates, in kDragMoves moves.
      if (!from || !automation::drag(view, *from, automation::pointFromScreen(view, to), kDragMoves)) {
        line = viewName(view) + " cannot be reached by a touch";
        return Outcome::Pending;
      }
      line = "dragged " + viewName(view) + " to (" + ns::format("%g", to.x) + ", " + ns::format("%g", to.y) + ")";
      return Outcome::Done;
    }

    case StepKind::Type: {
      // Only text fields and text views among the matches count, so the index counts inputs only.
      std::vector<ui::ViewRef> inputs;
      for (auto& view : matchingViews(step.view))
        if (std::dynamic_pointer_cast<ui::TextField>(view) || std::dynamic_pointer_cast<ui::TextView>(view))
          inputs.push_back(view);
      auto view = nth(inputs);
      if (!view) {
        line = "no text input " + step.view.description();
        return Outcome::Pending;
      }
      bool typed = false;
      bool secure = false;
      if (auto field = std::dynamic_pointer_cast<ui::TextField>(view)) {
        secure = field->isSecureTextEntry();
        if (step.replace && !field->text().empty()) {
          // Focus first, then delete key by key as a person clearing the field would.
          if (!field->isEditing() && !automation::tap(field)) field->becomeFirstResponder();
          automation::deleteBackward(field, static_cast<int>(ns::utf16Length(field->text())));
        }
        typed = automation::typeText(field, step.text);
      } else if (auto textView = std::dynamic_pointer_cast<ui::TextView>(view)) {
        typed = automation::typeText(textView, step.text);
      }
      if (!typed) {
        line = viewName(view) + " cannot take the keyboard";
        return Outcome::Pending;
      }
      // A secure field's text is a secret: the line says how much was typed, not what.
      line = secure ? "typed " + std::to_string(ns::utf16Length(step.text)) + " characters into " + viewName(view)
                    : "typed " + quoted(step.text) + " into " + viewName(view);
      return Outcome::Done;
    }

    case StepKind::Snapshot:
      // Without a folder the step stays Pending and fails at its timeout with this line.
      if (snapshotFolder_.empty()) {
        line = "no snapshot folder for " + quoted(step.text);
        return Outcome::Pending;
      }
      // A picture that cannot be written fails the step once its time is up.
      return saveScreenSnapshot(snapshotFolder_, step.text, line) ? Outcome::Done : Outcome::Pending;

    case StepKind::PressAlertButton: {
      // Looks at the front alert only; a missing alert, or one without the named button, is tried
      // again at the next tick.
      auto alert = automation::frontAlert();
      if (!alert) {
        line = "no alert with the button " + quoted(step.text);
        return Outcome::Pending;
      }
      // The button a finger would touch, or the alert's own press where it draws none.
      if (!automation::pressAlertButton(step.text)) {
        line = "the alert " + quoted(alert->alertTitle()) + " has no button " + quoted(step.text) + " to press";
        return Outcome::Pending;
      }
      line = "pressed " + quoted(step.text) + " of the alert " + quoted(alert->alertTitle());
      return Outcome::Done;
    }
  }
  // Reached only for a kind outside the cases above, which stays Pending until its timeout.
  return Outcome::Pending;
}
