// Shared pieces of the HTTP client tests: an app on the emulated device (manual clock, test CA
// trusted, the "SDPNetworking" strings in its bundle) and helpers to wait on the main run loop.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "support/platform/AppHarness.h"
#include "support/platform/BuildPaths.h"
#include "support/platform/LoopbackServer.h"

namespace httptest {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline ns::Bytes bytes(const std::string& s) { return ns::Bytes(s.begin(), s.end()); }
inline std::string text(const ns::Bytes& b) { return std::string(b.begin(), b.end()); }

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<testing::AppHarness>(options());
    for (const char* language : {"en", "zh-Hans"}) {
      std::string relative = std::string(language) + ".lproj/SDPNetworking.strings";
      app->addBundleFile(relative, readFile(std::string(NET_HTTP_TEST_RESOURCES) + "/" + relative));
    }
  }
  void TearDown() override {
    for (auto& c : cleanups) c();
    cleanups.clear();
    app->pump();
    app.reset();
  }
  virtual testing::AppHarness::Options options() { return testing::AppHarness::Options(); }

  bool pumpUntil(const std::function<bool()>& pred, double realTimeout = 20) { return app->pumpUntil(pred, realTimeout); }

  std::unique_ptr<testing::AppHarness> app;
  std::vector<std::function<void()>> cleanups;
};

}  // namespace httptest
