#include "app/SJsBridge.h"

#include "app/SJsCommandJSON.h"
#include "app/SJsCommandOutline.h"

#include "platform/core/Exception.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/JSONSerialization.h"
#include "sdk/QNSDKPlatform.h"
#include "sdk/SBasePluginPlatform.h"
#include "sdk/SError.h"
#include "sdk/SValueReaders.h"

namespace {

// Whether the value's arrays and dictionaries nest at most `levels` deep.
bool nestedWithin(const ns::Value& value, int levels) {
  if (auto list = value.array()) {
    if (levels == 0) return false;
    for (const auto& v : list->values())
      if (!nestedWithin(v, levels - 1)) return false;
  } else if (auto map = value.dictionary()) {
    if (levels == 0) return false;
    for (const auto& [k, v] : map->entries())
      if (!nestedWithin(v, levels - 1)) return false;
  }
  return true;
}

// The page's texts for the SDK's keys: a number as its decimal text, true as "1", an array or
// dictionary as its compact JSON (what the game's server gets back is what the page sent); a key
// the page left out stays out, so the SDK's checks see it as missing. Absent when a value nests
// too deep to write.
std::optional<ns::Dictionary> textsOf(const std::optional<ns::Dictionary>& param,
                                      std::initializer_list<const char*> keys) {
  ns::Dictionary out;
  if (!param) return out;
  for (const char* key : keys) {
    ns::Value value = param->objectForKey(key);
    if (value.isNil() || value.isNull()) continue;
    if (auto text = STextValue(value)) {
      out.setObject(*text, key);
      continue;
    }
    if (!nestedWithin(value, SJsBridge::kMaxValueNesting)) return std::nullopt;
    ns::ErrorRef error;
    std::string json = ns::jsonString(value, ns::NSJSONWritingWithoutEscapingSlashes, &error);
    if (error || json.empty()) return std::nullopt;
    out.setObject(json, key);
  }
  return out;
}

// The page's extendInfo among `param` as its text, or nothing when it cannot be written.
ns::Dictionary extendInfoOf(const std::optional<ns::Dictionary>& param) {
  return textsOf(param, {"extendInfo"}).value_or(ns::Dictionary());
}

// The action a command's outline names, or "".
std::string actionOf(const std::vector<SJsCommandOutline::Member>& members) {
  const auto* action = SJsCommandOutline::find(members, "action");
  if (!action) return "";
  return STextValue(SJsCommandOutline::valueOf(*action)).value_or("");
}

// Runs an SDK call, never letting a fault cross back into the page.
void guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const objc::Exception& e) {
    ns::log(ns::format("SJsToClient: command failed: %@", e.reason()));
  }
}

// Whether every text is within the role-text limit.
bool roleTextsFit(const ns::Dictionary& texts) {
  for (const auto& [key, value] : texts) {
    const std::string* text = value.string();
    if (text && text->size() > SJsBridge::kMaxRoleTextBytes) return false;
  }
  return true;
}

}  // namespace

SJsBridge::SJsBridge(Deliver deliver) : deliver_(std::move(deliver)) {}

std::size_t SJsBridge::waitingCommands() const {
  std::lock_guard lock(backlog_->mutex);
  return backlog_->waiting;
}

void SJsBridge::toMain(std::function<void()> work, double delay) {
  {
    std::lock_guard lock(backlog_->mutex);
    if (backlog_->waiting >= kMaxWaitingCommands) {
      if (!backlog_->full)
        ns::log(ns::format("SJsBridge: %d commands are waiting for the main thread; later ones are dropped until they have run",
                           static_cast<int>(kMaxWaitingCommands)));
      backlog_->full = true;
      return;
    }
    ++backlog_->waiting;
  }
  auto run = [backlog = backlog_, work = std::move(work)] {
    guarded(work);
    std::lock_guard lock(backlog->mutex);
    if (--backlog->waiting == 0) backlog->full = false;
  };
  if (delay > 0) {
    dispatch::after(delay, dispatch::main(), std::move(run));
  } else {
    dispatch::async(dispatch::main(), std::move(run));
  }
}

void SJsBridge::toMainLoggedIn(const char* refusal, std::function<void(const QNSDKPlatformRef&)> work,
                               std::optional<ns::Dictionary> refusedPay) {
  std::weak_ptr<SJsBridge> weak = weak_from_this();
  toMain([weak, refusal, refusedPay = std::move(refusedPay), work = std::move(work)] {
    auto platform = QNSDKPlatform::getInstance();
    if (!platform->isLogined()) {
      // Counted with the other refusals: a page can send these before login (or after logout) in a loop.
      auto self = weak.lock();
      if (!self) return;
      self->refuse(refusal);
      // A command that waits for an outcome hears it, as every other refused one does.
      if (refusedPay) self->answerRefusedPay(*refusedPay);
      return;
    }
    work(platform);
  });
}

void SJsBridge::refuse(const std::string& why) {
  std::size_t count = ++refused_;
  if (count <= 10 || count % 1000 == 0)
    ns::log(ns::format("SJsBridge: command refused: %s (%d refused so far)", why.c_str(), static_cast<int>(count)));
}

void SJsBridge::refuseUnread(std::string_view text, const std::string& why) {
  const auto members = SJsCommandOutline::membersOf(text);
  if (actionOf(members) != "pay") return refuse(why);
  // The pay's extendInfo is read on its own: the page tells its pays apart by it. Its parameters
  // may be cut short (a command too long to read): an extendInfo whole before the cut still names it.
  ns::Dictionary named;
  if (const auto* param = SJsCommandOutline::find(members, "param")) {
    const auto paramMembers = SJsCommandOutline::membersOf(param->value);
    if (const auto* extendInfo = SJsCommandOutline::find(paramMembers, "extendInfo")) {
      ns::Value value = SJsCommandOutline::valueOf(*extendInfo);
      if (!value.isNil()) named = extendInfoOf(ns::Dictionary{{"extendInfo", value}});
    }
  }
  refusePay("pay: " + why, std::move(named));
}

void SJsBridge::refusePay(const std::string& why, ns::Dictionary named) {
  refuse(why);
  // On the main thread, in its turn: whether another pay is under way then is the SDK's to say.
  std::weak_ptr<SJsBridge> weak = weak_from_this();
  toMain([weak, named = std::move(named)] {
    if (auto self = weak.lock()) self->answerRefusedPay(named);
  });
}

void SJsBridge::answerRefusedPay(const ns::Dictionary& named) {
  bool busy = false;
  try {
    busy = QNSDKPlatform::getInstance()->isPaying();
  } catch (const objc::Exception&) {
    // No platform plugin: no pay can be under way.
  }
  const SErrorRef failure = busy ? SErrorPlatform::getPayBusy() : SErrorPlatform::getPayFailure();
  ns::Dictionary result = failure->getPropertys().value_or(ns::Dictionary());
  result.addEntriesFromDictionary(named);
  sdkCallback(SDKActionCodePayFailure, result);
}

std::optional<std::string> SJsBridge::pageAction(std::int64_t code) {
  static const char* const kActions[] = {"1", "2", "3", "4", "5", "6", "7", "8", "13", "14"};
  if (code < 0 || code > 9) return std::nullopt;
  return std::string(kActions[code]);
}

std::string SJsBridge::jsonStringFromDictionary(const ns::Dictionary& dictionary) {
  ns::ErrorRef error;
  std::string text = ns::jsonString(ns::Value(dictionary), ns::NSJSONWritingWithoutEscapingSlashes, &error);
  if (error || text.empty()) return "{}";
  return text;
}

std::string SJsBridge::eventText(std::int64_t code, const std::optional<ns::Dictionary>& result) {
  ns::Dictionary event;
  if (auto action = pageAction(code)) event.setObject(*action, "action");
  if (result && result->count() > 0) event.setObject(*result, "param");
  return jsonStringFromDictionary(event);
}

std::string SJsBridge::scriptForEvent(const std::string& text) {
  std::string literal;
  literal.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': literal += "\\\\"; break;
      case '\'': literal += "\\'"; break;
      case '\n': literal += "\\n"; break;
      case '\r': literal += "\\r"; break;
      default:
        // U+2028 and U+2029 end a line inside a script literal.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          literal += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          literal += static_cast<char>(c);
        }
    }
  }
  return "javascript:SClientToJs('" + literal + "')";
}

std::size_t SJsBridge::heldCount() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

void SJsBridge::sdkCallback(std::int64_t code, const std::optional<ns::Dictionary>& result) {
  sendEvent(eventText(code, result));
}

void SJsBridge::sendEvent(const std::string& text) {
  std::string script = scriptForEvent(text);
  std::weak_ptr<SJsBridge> weak = weak_from_this();
  dispatch::async(dispatch::main(), [weak, script] {
    if (auto self = weak.lock()) self->deliver(script);
  });
}

void SJsBridge::deliver(const std::string& script) {
  bool waiting;
  {
    std::lock_guard lock(mutex_);
    waiting = !held_.empty();
  }
  // Behind held events, a new one waits its turn.
  if (waiting || !deliver_ || !deliver_(script)) hold(script);
}

void SJsBridge::hold(std::string script) {
  std::lock_guard lock(mutex_);
  if (held_.empty()) ns::log("SJsBridge: no page of the game's origin can take events now; they are held until one has loaded");
  if (held_.size() >= kMaxHeld) {
    held_.pop_front();
    ns::log("SJsBridge: too many events held; the oldest was dropped");
  }
  held_.push_back(std::move(script));
}

void SJsBridge::pageDidExport() { flush(); }

void SJsBridge::takeBack(std::vector<std::string> undelivered) {
  if (undelivered.empty()) return;
  std::lock_guard lock(mutex_);
  held_.insert(held_.begin(), std::make_move_iterator(undelivered.begin()), std::make_move_iterator(undelivered.end()));
  while (held_.size() > kMaxHeld) {
    held_.pop_front();
    ns::log("SJsBridge: too many events held; the oldest was dropped");
  }
}

void SJsBridge::flush() {
  for (;;) {
    std::string next;
    {
      std::lock_guard lock(mutex_);
      if (held_.empty()) return;
      next = held_.front();
    }
    if (!deliver_ || !deliver_(next)) return;
    std::lock_guard lock(mutex_);
    if (!held_.empty()) held_.pop_front();
  }
}

void SJsBridge::call(const std::string& text) {
  if (text.empty()) return refuse("an empty command");
  if (text.size() > kMaxCommandBytes) {
    // Not read; only its head is looked at, for a pay waiting for its outcome.
    return refuseUnread(std::string_view(text).substr(0, kMaxCommandBytes),
                        ns::format("%d bytes, more than %d", static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX)),
                                   static_cast<int>(kMaxCommandBytes)));
  }
  ns::ErrorRef error;
  ns::Value command = readJsCommandJSON(text, 0, &error);
  if (!command.dictionary()) {
    return refuseUnread(text, error ? "unreadable JSON (" + error->userInfo()[ns::NSDebugDescriptionErrorKey].str("") + ")"
                                    : std::string("no JSON object"));
  }
  std::string action = STextValue(command["action"]).value_or("");
  std::optional<ns::Dictionary> param = command["param"].dictionary();

  if (action == "login") {
    toMain([] { QNSDKPlatform::getInstance()->doLogin(); }, kLoginDelay);
  } else if (action == "setRoleInfo") {
    auto role = textsOf(param, {"roleId", "roleName", "zoneId", "zoneName", "partyName", "roleLevel", "roleVipLevel",
                                "balance", "isNewRole"});
    if (!role) return refuse("setRoleInfo with a value nested too deeply");
    if (!roleTextsFit(*role)) return refuse("setRoleInfo with a text over the role-text limit");
    toMainLoggedIn("未登录不能调用setRoleInfo", [role = *role](const QNSDKPlatformRef& p) { p->setRoleInfo(role); });
  } else if (action == "accountSwitch") {
    toMain([] { QNSDKPlatform::getInstance()->doAccountSwitch(); });
  } else if (action == "pay") {
    auto pay = textsOf(param, {"productId", "productName", "productDesc", "productPrice", "productCount",
                               "productType", "coinName", "coinRate", "extendInfo", "roleId", "roleName", "zoneId",
                               "zoneName", "partyName", "roleLevel", "roleVipLevel", "balance"});
    // The page waits for the payment's outcome: a refused pay hears it, named by its extendInfo.
    if (!pay) return refusePay("pay with a value nested too deeply", extendInfoOf(param));
    toMainLoggedIn("未登录不能调用doPay", [pay = *pay](const QNSDKPlatformRef& p) { p->doPay(pay); },
                   extendInfoOf(pay));
  } else if (action == "roleLevelUpgrade") {
    std::int64_t level = param ? SIntegerValue(param->objectForKey("roleLevel")) : 0;
    toMain([level] { QNSDKPlatform::getInstance()->onRoleLevelUpgrade(static_cast<std::uint64_t>(level)); });
  } else if (action == "roleNameUpdate") {
    std::optional<std::string> name = param ? STextValue(param->objectForKey("newRoleName")) : std::nullopt;
    if (name && name->size() > kMaxRoleTextBytes) return refuse("roleNameUpdate with a name over the role-text limit");
    toMain([name] { QNSDKPlatform::getInstance()->onRoleNameUpdate(name); });
  } else if (action == "antiAddictionQuery") {
    toMain([] { QNSDKPlatform::getInstance()->doAntiAddictionQuery(); });
  } else if (action == "enterPlatform") {
    toMain([] { QNSDKPlatform::getInstance()->doEnterPlatform(); });
  } else {
    refuse("no known action");
  }
}
