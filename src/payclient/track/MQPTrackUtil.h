// Text cleaning for the log record and the log folder "MQP_DIR" under the caches directory.
#pragma once

#include <memory>
#include <optional>
#include <string>

class MQPTrackModel;

class MQPTrackUtil {
 public:
  static constexpr const char* kFolderName = "MQP_DIR";
  static constexpr const char* kFilePrefix = "mqpsdklog_";

  // The record read from a log file; a file that does not decode is deleted.
  static std::shared_ptr<MQPTrackModel> readTrackFromFile(const std::optional<std::string>& name);
  // Writes the record as "mqpsdklog_<logTime>.log" and gives the name.
  static std::optional<std::string> writeTrackIntoFile(const std::shared_ptr<MQPTrackModel>& track);
  // "-" for nothing; "," becomes "，", "^" and "#" go, brackets and parentheses become full-width.
  static std::string safeString(const std::optional<std::string>& text);
  // Caches/MQP_DIR, made when missing; nullopt when it cannot be.
  static std::optional<std::string> trackCachePath();
  static std::optional<std::string> pathWithFileName(const std::string& name);
};
