/*
 * Stands in for the status HUD's class operations by appending each call to one process-wide list,
 * in call order. Each entry holds the operation name, its text if any, and its style or mask
 * number. Tests read a copy of the list with calls() or errors() and empty it with reset(). A
 * mutex guards every read and write of the list.
 */
#include "sdk/support/SPWProgressHUDDouble.h"

#include <mutex>

#include "sdk/SPWProgressHUD.h"

namespace testing {
namespace {
std::mutex gMutex;
std::vector<HUDCall> gCalls;

void record(HUDCall call) {
  std::lock_guard lock(gMutex);
  gCalls.push_back(std::move(call));
}
}  // namespace

std::vector<HUDCall> SPWProgressHUDDouble::calls() {
  std::lock_guard lock(gMutex);
  // The copy is made under the lock, so readers never see a list that another thread is still
  // appending to.
  return gCalls;
}

std::vector<std::string> SPWProgressHUDDouble::errors() {
  std::vector<std::string> out;
  for (const auto& c : calls())
    if (c.operation == "showErrorWithStatus" && c.status) out.push_back(*c.status);
  return out;
}

void SPWProgressHUDDouble::reset() {
  std::lock_guard lock(gMutex);
  gCalls.clear();
}

}  // namespace testing

void SPWProgressHUD::setDefaultStyle(SPWHUDStyle style) {
  // The enum is stored as its integer; operations that take no number store 0.
  testing::record({"setDefaultStyle", std::nullopt, static_cast<long>(style)});
}
void SPWProgressHUD::setDefaultMaskType(SPWHUDMaskType maskType) {
  testing::record({"setDefaultMaskType", std::nullopt, static_cast<long>(maskType)});
}
void SPWProgressHUD::showWithStatus(const std::optional<std::string>& status) {
  testing::record({"showWithStatus", status, 0});
}
void SPWProgressHUD::showInfoWithStatus(const std::string& status) { testing::record({"showInfoWithStatus", status, 0}); }
void SPWProgressHUD::showSuccessWithStatus(const std::string& status) {
  testing::record({"showSuccessWithStatus", status, 0});
}
void SPWProgressHUD::showErrorWithStatus(const std::string& status) {
  testing::record({"showErrorWithStatus", status, 0});
}
void SPWProgressHUD::dismiss() { testing::record({"dismiss", std::nullopt, 0}); }
