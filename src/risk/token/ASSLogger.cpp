#include "risk/token/ASSLogger.h"

#include <algorithm>
#include <cctype>

#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "platform/core/Utf16.h"
#include "platform/core/Utf8.h"
#include "platform/system/LocalTime.h"
#include "risk/readers/APSecXDeviceInfoMXXTIY.h"
#include "risk/storage/APSecXLocalStorage.h"
#include "risk/storage/ASSCommonUtils.h"
#include "risk/storage/ASSJsonWrapper.h"
#include "risk/token/ASSCommon.h"
#include "risk/token/ASSRPCUpdater.h"
#include "risk/token/TSCENTERModels.h"

namespace risk {

std::shared_ptr<ASSLogger> ASSLogger::sharedInstance() {
  // Never destroyed: the risk workers log until the process's last moment.
  static const auto* logger = new std::shared_ptr<ASSLogger>(std::make_shared<ASSLogger>());
  return *logger;
}

ASSLogger::ASSLogger() : queue_(std::make_shared<ns::OperationQueue>()) { queue_->setMaxConcurrentOperationCount(1); }

std::string ASSLogger::limitedLengthString(const std::string& text) {
  if (ns::utf16Length(text) <= 20) return text;
  return ns::substringToUTF16(text, 20);
}

void ASSLogger::initializeWithArgs(const ns::Value& arguments) {
  std::string tid = limitedLengthString(ASSCommonUtils::getValueFromDictionary(arguments, "tid", ""));
  std::string dvid = limitedLengthString(ASSCommonUtils::getValueFromDictionary(arguments, "dvid", ""));
  std::lock_guard<std::mutex> guard(lock_);
  loggerInfo_ = ns::format("%@,%@", tid, dvid);
}

std::optional<std::string> ASSLogger::loggerInfo() const {
  std::lock_guard<std::mutex> guard(lock_);
  return loggerInfo_;
}

void ASSLogger::addLogWithMessage(const std::string& message) {
  std::weak_ptr<ASSLogger> weak = weak_from_this();
  queue_->addOperationWithBlock([weak, message] {
    if (auto self = weak.lock()) self->internal_addLog(message);
  });
}

void ASSLogger::internal_addLog(const std::string& message) {
  addLogWithMessage(message, getCurrentFileName(core::Clock::current().wallTime()));
}

std::string ASSLogger::getCurrentFileName(double secondsSince1970) {
  sys::LocalTime t = sys::localTimeAt(secondsSince1970);
  return ns::format("%@%@.log", std::string(kASSErrorLogPrefix), ns::format("%04d%02d%02d", t.year, t.month, t.day));
}

namespace {

// A line of the log: time stamp, message and caller, with the message cut (at a character
// boundary) so the line takes at most maxBytes.
ns::Bytes composeLine(const ASSLogLineParts& parts, std::size_t maxBytes) {
  const std::size_t frame = parts.head.size() + parts.tail.size();
  std::size_t room = maxBytes > frame ? maxBytes - frame : 0;
  std::string_view text = ns::utf8::prefixWithin(parts.text, room);
  ns::Bytes line(parts.head.begin(), parts.head.end());
  line.insert(line.end(), text.begin(), text.end());
  line.insert(line.end(), parts.tail.begin(), parts.tail.end());
  return line;
}

}  // namespace

ASSLogLineParts ASSLogger::lineParts(const std::string& message) const {
  sys::LocalTime t = sys::localTimeAt(core::Clock::current().wallTime());
  // "yyyyMMdHHmmss": the day of the month without a leading zero.
  std::string stamp = ns::format("%04d%02d%d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  ns::Value info = loggerInfo() ? ns::Value(*loggerInfo()) : ns::Value();
  // The day's file is sent as text: invalid bytes in one message must not make the whole file
  // unreadable, so they are replaced here.
  return ASSLogLineParts{ns::format("%@,", stamp), ns::sanitizeUTF8(message),
                         ns::format(",%@,%@;", info, APSecXDeviceInfoMXXTIY::bundleId().value_or(""))};
}

ns::Bytes ASSLogger::generateMessage(const std::string& message) const {
  return composeLine(lineParts(message), kASSErrorLogMaxBytes);
}

void ASSLogger::addLogWithMessage(const std::string& message, const std::string& fileName) {
  ASSLogLineParts parts = lineParts(message);
  const int folder = kAPSecXLibraryFolder;
  if (!APSecXLocalStorage::isFileExist(fileName, folder, kASSErrorLogFolder) &&
      !APSecXLocalStorage::createFile(fileName, folder, kASSErrorLogFolder))
    return;
  ns::ErrorRef error;
  std::uint64_t size = APSecXLocalStorage::getFileSize(fileName, folder, kASSErrorLogFolder, &error);
  if (error) return;
  // A line that does not fit starts the day's file again: the newest line is the one kept.
  ns::Bytes line = composeLine(parts, kASSErrorLogMaxBytes);
  if (size + line.size() > kASSErrorLogMaxBytes) {
    APSecXLocalStorage::saveDataToFile(fileName, line, folder, kASSErrorLogFolder);
    return;
  }
  ns::Bytes content =
      APSecXLocalStorage::loadDataFromFile(fileName, folder, kASSErrorLogFolder, kASSErrorLogMaxBytes).value_or(ns::Bytes());
  content.insert(content.end(), line.begin(), line.end());
  APSecXLocalStorage::saveDataToFile(fileName, content, folder, kASSErrorLogFolder);
}

void ASSLogger::uploadLog() {
  if (APSecXDeviceInfoMXXTIY::networkStatusForHost(ASSCommon::getServerHost()) != 1) return;
  std::weak_ptr<ASSLogger> weak = weak_from_this();
  queue_->addOperationWithBlock([weak] {
    if (auto self = weak.lock()) self->uploadLogCertified();
  });
}

std::optional<std::string> ASSLogger::generateJsonMessage(const std::optional<std::string>& text) {
  ns::Dictionary object{{"type", ""}};
  object.setValue(text ? ns::Value(*text) : ns::Value(), "error");
  return ASSJsonWrapper::convertToJsonStringWithDictionary(ns::Value(object));
}

void ASSLogger::uploadLogCertified() {
  const int folder = kAPSecXLibraryFolder;
  ns::ErrorRef error;
  auto names = APSecXLocalStorage::getDocumentsFolderFileListFromFolder(folder, kASSErrorLogFolder, &error);
  if (!names || error) return;
  std::vector<std::string> logs;
  for (const auto& name : *names)
    if (name.rfind(kASSErrorLogPrefix, 0) == 0) logs.push_back(name);
  if (logs.empty()) return;
  auto folded = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  std::stable_sort(logs.begin(), logs.end(), [&](const auto& a, const auto& b) { return folded(a) < folded(b); });
  std::string today = getCurrentFileName(core::Clock::current().wallTime());
  std::size_t chosen;
  if (logs.back() != today) {
    chosen = logs.size() - 1;
  } else {
    if (logs.size() < 2) return;
    chosen = logs.size() - 2;
  }
  // Older days are dropped unsent; only the last finished day goes to the server.
  for (std::size_t i = 0; i < chosen; ++i) APSecXLocalStorage::removeFile(logs[i], folder, kASSErrorLogFolder);
  // A day's file is never written past the cap: a longer one is not the logger's and goes unsent.
  if (APSecXLocalStorage::getFileSize(logs[chosen], folder, kASSErrorLogFolder) > kASSErrorLogMaxBytes) {
    APSecXLocalStorage::removeFile(logs[chosen], folder, kASSErrorLogFolder);
    return;
  }
  auto data = APSecXLocalStorage::loadDataFromFile(logs[chosen], folder, kASSErrorLogFolder, kASSErrorLogMaxBytes);
  std::optional<std::string> text;
  // A file written before lines were cleaned may hold invalid bytes; they are replaced rather
  // than losing the day's other entries.
  if (data) text = ns::sanitizeUTF8(std::string(data->begin(), data->end()));
  auto json = generateJsonMessage(text);
  auto payload = json ? ASSCommonUtils::gzipAndBase64String(*json) : std::nullopt;
  if (!payload) return;
  if (ASSLogUpdater().updateLog(*payload)) APSecXLocalStorage::removeFile(logs[chosen], folder, kASSErrorLogFolder);
}

bool ASSLogUpdater::updateLog(const std::string& payload) {
  ns::Value result = ASSRPCUpdater::callOverWorker(kLogCollectOperationType, false, false, ns::Value(), [payload] {
    auto answer = TSCENTERBugTrackMessageService().logCollect(payload);
    return answer ? ns::Value(*answer) : ns::Value();
  });
  return result.string() && *result.string() == "{\"success\":true}";
}

}  // namespace risk
