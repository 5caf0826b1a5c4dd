// Commands a page sends to the host's bridge, read and carried out as the page's own would be: the
// SDK behind the bridge is a stand-in platform plugin that only checks what reaches it, and the
// page is a stand-in that checks every event script it is handed. The first byte says whether
// someone is logged in and whether a page can take events now; the rest is the command's text.
// The main run loop and the manual clock are driven until every command has run. A command heard
// as a pay reaches the SDK or hears exactly one outcome; any other command hears none.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzEnvironment.h"
#include "app/SJsBridge.h"
#include "app/SJsCommandJSON.h"
#include "app/SJsCommandOutline.h"
#include "platform/core/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "sdk/SPluginManager.h"
#include "sdk/SPluginPlatform.h"
#include "sdk/SValueReaders.h"

namespace {

bool loggedIn = false;
int paysReached = 0;

// The SDK side of the bridge: a text the bridge should have refused must never reach it.
class FuzzBridgePlatform : public SPluginPlatform {
 public:
  OBJC_CLASS(FuzzBridgePlatform)
  std::optional<ns::Dictionary> getUser() override {
    if (!loggedIn) return std::nullopt;
    return ns::Dictionary{{"userId", "fuzz"}};
  }
  void doLogin() override {}
  void doAccountSwitch() override {}
  void doPay(const std::optional<ns::Dictionary>& params) override {
    checkTexts(params);
    ++paysReached;
  }
  void doAntiAddictionQuery() override {}
  void doEnterPlatform() override {}
  void onRoleLevelUpgrade(std::uint64_t) override {}
  void onRoleNameUpdate(const std::optional<std::string>& name) override {
    if (name && name->size() > SJsBridge::kMaxRoleTextBytes) __builtin_trap();
  }
  void setRoleInfo(const std::optional<ns::Dictionary>& params) override {
    checkTexts(params);
    for (const auto& [key, value] : *params)
      if (value.string() && value.string()->size() > SJsBridge::kMaxRoleTextBytes) __builtin_trap();
  }

 private:
  // The bridge hands the SDK texts only, never the page's own objects.
  static void checkTexts(const std::optional<ns::Dictionary>& params) {
    if (!params) __builtin_trap();
    for (const auto& [key, value] : *params)
      if (!value.string()) __builtin_trap();
  }
};

// An event script is SClientToJs with one string literal that nothing in the text can end early.
void checkScript(const std::string& script) {
  static const std::string head = "javascript:SClientToJs('", tail = "')";
  if (script.size() < head.size() + tail.size() || script.compare(0, head.size(), head) != 0 ||
      script.compare(script.size() - tail.size(), tail.size(), tail) != 0)
    __builtin_trap();
  const std::string literal = script.substr(head.size(), script.size() - head.size() - tail.size());
  for (std::size_t i = 0; i < literal.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(literal[i]);
    if (c == '\\') {
      if (++i == literal.size()) __builtin_trap();  // the closing quote would be escaped
      continue;
    }
    if (c == '\'' || c == '\n' || c == '\r') __builtin_trap();
    if (c == 0xE2 && i + 2 < literal.size() && static_cast<unsigned char>(literal[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(literal[i + 2]) == 0xA8 || static_cast<unsigned char>(literal[i + 2]) == 0xA9))
      __builtin_trap();
  }
}

// The action the outline of a text names, if any.
std::optional<std::string> outlinedAction(std::string_view text) {
  const auto members = SJsCommandOutline::membersOf(text);
  const auto* action = SJsCommandOutline::find(members, "action");
  return action ? STextValue(SJsCommandOutline::valueOf(*action)) : std::nullopt;
}

// Whether the page meant the text as a pay: its action reads "pay", read whole or, when it cannot
// be (or is too long to be), from the members its head opens with. A text the reader of the whole
// reads is outlined alike: the two take the same texts, in the same encoding.
bool isPay(std::string_view text) {
  if (text.size() <= SJsBridge::kMaxCommandBytes) {
    ns::Value command = readJsCommandJSON(text);
    if (command.dictionary()) {
      if (outlinedAction(text) != STextValue(command["action"])) __builtin_trap();
      return STextValue(command["action"]) == "pay";
    }
  }
  return outlinedAction(text.substr(0, SJsBridge::kMaxCommandBytes)) == "pay";
}

std::shared_ptr<core::ManualClock> manualClock;
bool pageTakesEvents = false;

void settle() {
  // A login waits SJsBridge::kLoginDelay before it reaches the SDK.
  for (int i = 0; i < 3; ++i) {
    manualClock->advance(SJsBridge::kLoginDelay);
    dispatch::settleTimers();
    ns::RunLoop::main()->runUntilIdle();
  }
}

}  // namespace

OBJC_REGISTER(FuzzBridgePlatform, SPluginPlatform) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  installFuzzEnvironment();
  ns::RunLoop::setMainThread();
  manualClock = std::make_shared<core::ManualClock>();
  core::Clock::setCurrent(manualClock);
  SPluginManager::getInstance()->loadPlugins({"FuzzBridgePlatform"});
  if (!std::dynamic_pointer_cast<FuzzBridgePlatform>(SPluginManager::getInstance()->getPlugin(0))) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  loggedIn = data[0] & 1;
  pageTakesEvents = data[0] & 2;
  paysReached = 0;
  int events = 0;
  auto bridge = std::make_shared<SJsBridge>([&events](const std::string& script) {
    checkScript(script);
    if (pageTakesEvents) ++events;
    return pageTakesEvents;
  });
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  bridge->call(text);
  settle();
  if (bridge->waitingCommands() != 0) __builtin_trap();
  pageTakesEvents = true;
  bridge->pageDidExport();
  if (bridge->heldCount() != 0) __builtin_trap();
  if (events + paysReached != (!text.empty() && isPay(text) ? 1 : 0)) __builtin_trap();
  return 0;
}
