// An account platform's login as a binding hands it to the game-service side: it lasts until the
// test ends it, runs its end watches once then, and keeps the game-service side's work until
// then.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/SAccountLogin.h"

namespace sdktest {

class TestAccountLogin : public SAccountLogin {
 public:
  bool lasts() const override { return !ended_; }
  std::optional<std::string> account() const override {
    return ended_ ? std::nullopt : std::optional<std::string>(name);
  }
  std::shared_ptr<void> whenEnded(std::function<void()> ended) const override {
    if (ended_) return nullptr;
    auto watch = std::make_shared<std::function<void()>>(std::move(ended));
    watches_.push_back(watch);
    return watch;
  }
  objc::ObjectRef gameSide(const std::function<objc::ObjectRef()>& make) const override {
    if (ended_) return nullptr;
    if (!side_ && make) side_ = make();
    return side_;
  }
  // The account logged in (each new login is of the same account unless a test says otherwise).
  std::string name = "zq_20001";
  // The login ends: its game-service work goes and its watches run.
  void end() {
    if (ended_) return;
    ended_ = true;
    side_.reset();
    auto watches = std::exchange(watches_, {});
    for (const auto& weak : watches)
      if (auto watch = weak.lock()) (*watch)();
  }

 private:
  bool ended_ = false;
  mutable objc::ObjectRef side_;
  mutable std::vector<std::weak_ptr<std::function<void()>>> watches_;
};

}  // namespace sdktest
