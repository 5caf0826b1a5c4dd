// "User/setRole" answers held at the loopback server until let go, for the tests that flood a
// role and watch the user centre send one report at a time; the levels that arrived, in order.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/usercenter/UserCenterServer.h"

namespace uctest {

class HeldRoleReports {
 public:
  // `open`: whether reports are answered at once until `hold` is called.
  explicit HeldRoleReports(bool open) : open_(open) {}

  // The script for "User/setRole": records the level and waits while the reports are held.
  UserCenterAnswer take(const UserCenterExchange& x);
  void hold();
  void open();
  std::vector<std::string> levels() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::string> levels_;
  bool open_;
};

}  // namespace uctest
