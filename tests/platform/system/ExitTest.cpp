#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Exit.h"

namespace {

TEST(Exit, HooksRunNewestFirstThenDefaultsAreWrittenThenTheHandler) {
  char tmpl[] = "/tmp/exit-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string root = tmpl;
  ns::Sandbox::configure(root + "/container", root + "/device");
  ns::UserDefaults::resetStandardUserDefaults();
  auto defaults = ns::UserDefaults::standardUserDefaults();

  std::vector<std::string> events;
  int first = sys::addExitHook([&](int status) { events.push_back("first " + std::to_string(status)); });
  int second = sys::addExitHook([&](int status) {
    events.push_back("second " + std::to_string(status));
    defaults->setObject(ns::Value("set by a hook"), "k");  // still saved
  });
  int removed = sys::addExitHook([&](int) { events.push_back("removed"); });
  sys::removeExitHook(removed);
  sys::setExitHandler([&](int status) {
    auto onDisk = ns::PropertyListSerialization::readFromFile(defaults->filePath());
    events.push_back("handler " + std::to_string(status) + " " + onDisk["k"].str("<unsaved>"));
  });

  sys::exit(3);

  sys::setExitHandler(nullptr);
  sys::removeExitHook(first);
  sys::removeExitHook(second);
  EXPECT_EQ(events, (std::vector<std::string>{"second 3", "first 3", "handler 3 set by a hook"}));
  ns::UserDefaults::resetStandardUserDefaults();
  std::filesystem::remove_all(root);
}

}  // namespace
