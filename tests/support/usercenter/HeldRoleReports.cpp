/*
 * take records each report's level under the lock, then blocks while open_ is false for up to 120
 * seconds and answers code 1 either way. hold and open flip that flag and wake the waiters, and
 * levels copies the record, so a test sees which reports arrived while their answers wait.
 */
#include "support/usercenter/HeldRoleReports.h"

#include <chrono>

namespace uctest {

UserCenterAnswer HeldRoleReports::take(const UserCenterExchange& x) {
  std::unique_lock lock(mutex_);
  levels_.push_back(x.parameters["e"].description());
  released_.wait_for(lock, std::chrono::seconds(120), [this] { return open_; });
  return UserCenterAnswer::coded(ns::Dictionary{{"code", 1}});
}

void HeldRoleReports::hold() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

void HeldRoleReports::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  released_.notify_all();
}

std::vector<std::string> HeldRoleReports::levels() const {
  std::lock_guard lock(mutex_);
  return levels_;
}

}  // namespace uctest
