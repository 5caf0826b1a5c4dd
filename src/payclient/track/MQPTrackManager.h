// The transaction log of the running payment: one record from the start of a payment to its
// result, the errors reported into it from any thread, its log file when it met an error, and
// the upload of log files to the provider's SDK log endpoint (files whose upload failed are sent
// again when the next payment starts).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/SwappableFunction.h"

class MQPErrorTrack;
class MQPTrackModel;

class MQPTrackManager : public objc::Object {
 public:
  OBJC_CLASS(MQPTrackManager)

  // At most this many uploads run at once (21: the check is "20 or fewer in flight").
  static constexpr std::size_t kMaxUploadsInFlight = 20;

  static std::shared_ptr<MQPTrackManager> shared();

  // The log upload of the gateway processor: ({"proto_data", "param_data"}, callback with the
  // endpoint's answer or {"error"}) -> false when there is no processor to send it. The payment
  // facade installs it.
  using ProcessLog = bool(const ns::Dictionary& request, std::function<void(const ns::Value& answer)> callback);
  static objc::SwappableFunction<ProcessLog>& processLog();

  void transactionWillStart(const std::string& order);
  void transactionDidFinish();

  void onTrackBizError(const std::string& code, const std::optional<std::string>& detail);
  void onTrackNetError(const std::string& code, const std::optional<std::string>& detail);
  void onTrackWarn(const std::string& code, const std::optional<std::string>& detail);
  // A crash: added and the record stored at once.
  void onTrackCraError(const std::string& code, const std::optional<std::string>& detail);
  void onErrorTrack(const MQPErrorTrack& error);

  void uploadLogAll();
  void uploadLogFile(const std::string& name);
  bool uploadTrack(const std::string& name);
  void removeUploadedFiles(const std::string& name, bool succeeded);
  std::optional<std::string> storeToLocal();
  void removeLogFile(const std::string& name);

  std::shared_ptr<MQPTrackModel> currentLog() const;
  std::vector<std::string> uploadTasks() const;

 private:
  // A note left by a process that crashed during a payment becomes a log file.
  void storeCrashNote();
  // Hands the record so far to the crash handler (under the lock).
  void prepareCrashNote();
  mutable std::recursive_mutex mutex_;
  std::shared_ptr<MQPTrackModel> currentLog_;
  std::vector<std::string> uploadTasks_;
};
