// The risk-control SDK's daily error log in Library/errorlog ("ASSErrorLog<yyyyMMdd>.log", at most
// 51,200 bytes a file), and the upload of the last finished day's file to the risk server, only
// over Wi-Fi. Appends and uploads run one at a time on the logger's serial queue.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/foundation/Operation.h"

namespace risk {

inline constexpr const char* kASSErrorLogFolder = "/errorlog";
inline constexpr const char* kASSErrorLogPrefix = "ASSErrorLog";
inline constexpr std::size_t kASSErrorLogMaxBytes = 51200;

// A log line before it is put together: "<time>," + message + ",<caller>,<app>;".
struct ASSLogLineParts {
  std::string head, text, tail;
};

class ASSLogger : public std::enable_shared_from_this<ASSLogger> {
 public:
  static std::shared_ptr<ASSLogger> sharedInstance();
  ASSLogger();

  // The caller's identity for later lines: tid and dvid, each cut to 20 characters.
  void initializeWithArgs(const ns::Value& arguments);
  static std::string limitedLengthString(const std::string& text);
  void addLogWithMessage(const std::string& message);
  void internal_addLog(const std::string& message);
  static std::string getCurrentFileName(double secondsSince1970);
  void addLogWithMessage(const std::string& message, const std::string& fileName);
  // The line's UTF-8 bytes, at most the file cap (invalid bytes replaced, the message cut).
  ns::Bytes generateMessage(const std::string& message) const;
  // Queues an upload when the gateway host is reachable over Wi-Fi.
  void uploadLog();
  void uploadLogCertified();
  static std::optional<std::string> generateJsonMessage(const std::optional<std::string>& text);

  std::optional<std::string> loggerInfo() const;
  const std::shared_ptr<ns::OperationQueue>& queue() const { return queue_; }

 private:
  ASSLogLineParts lineParts(const std::string& message) const;

  mutable std::mutex lock_;
  std::optional<std::string> loggerInfo_;
  std::shared_ptr<ns::OperationQueue> queue_;
};

class ASSLogUpdater {
 public:
  // True only for the answer {"success":true}, exactly.
  bool updateLog(const std::string& payload);
};

}  // namespace risk
