#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/core/ExitProducers.h"
#include "platform/core/Log.h"
#include "platform/foundation/Thread.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Exit.h"
#include "platform/system/KernelRoutes.h"
#include "platform/system/NetworkState.h"
#include "platform/system/Reachability.h"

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

// The real exit ends the threads that registered how to stop them before its hooks run, and
// names any other thread still running then: the hooks see no thread but the exiting one.
void exitWithAThreadLeft(bool leaveOne) {
  ns::addLogSink([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  if (leaveOne) {
    std::promise<void> named;
    std::thread([&named] {
      pthread_setname_np(pthread_self(), "Lingering");
      named.set_value();
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
    named.get_future().wait();
  }
  sys::addExitHook([](int) { std::fprintf(stderr, "hook ran\n"); });
  sys::exit(5);
}

TEST(ExitDeathTest, ThreadsStillRunningWhenTheHooksStartAreNamed) {
  EXPECT_EXIT(exitWithAThreadLeft(true), ::testing::ExitedWithCode(5),
              "threads still running as the exit hooks start: Lingering\n(.|\n)*hook ran");
  EXPECT_EXIT(exitWithAThreadLeft(false), ::testing::ExitedWithCode(5), "^hook ran\n$");
}

// A run-loop service thread and the routing watcher are stopped and joined by the exit too.
int serviceThreadsEnd() {
  auto loop = ns::Thread::runLoopThread("ServiceLoop");
  loop->perform([] {});
  const bool watching = sys::KernelRoutes::shared().addObserver([] {}) > 0 && sys::KernelRoutes::shared().watching();
  const bool ended = core::endExitProducers(20);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(entry.path() / "comm"), name);
    if (name == "ServiceLoop" || (watching && name == "KernelRoutes")) {
      std::fprintf(stderr, "still running: %s\n", name.c_str());
      return 1;
    }
  }
  return ended ? 0 : 2;
}

TEST(ExitDeathTest, ServiceThreadsAreStoppedAndJoined) {
  EXPECT_EXIT(std::_Exit(serviceThreadsEnd()), ::testing::ExitedWithCode(0), "");
}

// A name lookup under way when the exit begins is joined before the exit's end: the lookup (a
// name the test's resolver holds) answers once the exit has begun, or, at the latest, a moment
// after the exit returned, so a lookup the exit does not wait for is still running then.
int aNameLookupEnds() {
  sys::NetworkState::shared().reset();  // emulated routes: names go to the resolver below
  std::promise<void> began, returned;
  std::shared_future<void> exitBegan = began.get_future().share(), exitReturned = returned.get_future().share();
  std::promise<void> asked;
  sc::Reachability::setNameResolver([&](const std::string&) {
    asked.set_value();
    exitBegan.wait();
    exitReturned.wait_for(std::chrono::milliseconds(300));
    return true;
  });
  auto lookup = sc::Reachability::createWithName("held.example");
  asked.get_future().wait();
  core::addJoinedExitProducer([&] { began.set_value(); }, [](double) { return true; }, core::ExitStage::Work);
  const bool ended = core::endExitProducers(20);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(entry.path() / "comm"), name);
    if (name == "Reachability") {
      std::fprintf(stderr, "still running: %s\n", name.c_str());
      return 1;
    }
  }
  returned.set_value();
  return ended ? 0 : 2;
}

TEST(ExitDeathTest, NameLookupsUnderWayAreJoined) {
  EXPECT_EXIT(std::_Exit(aNameLookupEnds()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
