// The payment's stored transaction records read back: the first byte picks a log file left in
// the tracking folder (read and sent by the upload of every log file, as a payment's start does)
// or the note a process that crashed during a payment left (turned into a log file by the next
// payment's start); the rest is the file. The log upload is a stand-in that answers after the
// upload call has returned, as the gateway does, taking the log or not as the first byte says.
// Whatever the files hold, nothing throws, the upload only ever sends the text form of a record,
// and no upload is left waiting once answered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FuzzEnvironment.h"
#include "payclient/track/MQPCrashHandler.h"
#include "payclient/track/MQPTrackManager.h"
#include "payclient/track/MQPTrackModel.h"
#include "payclient/track/MQPTrackUtil.h"
#include "platform/dispatch/WorkerPool.h"

namespace {

std::vector<std::function<void(const ns::Value&)>> answers;

bool sendLog(const ns::Dictionary& request, std::function<void(const ns::Value&)> callback) {
  const ns::Bytes* log = request.objectForKey("param_data").bytes();
  if (!log || log->empty() || log->front() != '[' || log->back() != ']') __builtin_trap();
  answers.push_back(std::move(callback));
  return true;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

// The tracking work a payment's start and end hand to the global queues has run.
void settle() {
  // A hang shows as the fuzzer's time-out, not as a fault of its own here.
  while (!dispatch::WorkerPool::shared().waitFor(
      [](const dispatch::WorkerPool::Stats& s) { return s.queued == 0 && s.idle == s.threads; }, 60)) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  installFuzzEnvironment();
  MQPTrackManager::processLog().exchange(sendLog);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto manager = MQPTrackManager::shared();
  const auto folder = MQPTrackUtil::trackCachePath();
  if (!folder) __builtin_trap();
  if (data[0] & 1) {
    const auto note = MQPCrashHandler::notePath();
    if (!note) __builtin_trap();
    writeFile(*note, data + 1, size - 1);
    manager->transactionWillStart("partner=2088&out_trade_no=fuzz");
    settle();
    manager->transactionDidFinish();
    settle();
    if (manager->currentLog() || MQPCrashHandler::isTracking()) __builtin_trap();
  } else {
    writeFile(*folder + "/" + MQPTrackUtil::kFilePrefix + "fuzz.log", data + 1, size - 1);
    manager->uploadLogAll();
  }
  const bool taken = data[0] & 2;
  auto waiting = std::move(answers);
  answers.clear();
  for (auto& answer : waiting) answer(ns::Dictionary{{"result", taken}});
  if (!manager->uploadTasks().empty()) __builtin_trap();
  // What was not taken stays for the next start; the next input starts from an empty folder.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(*folder, ec)) std::filesystem::remove(entry.path(), ec);
  return 0;
}
