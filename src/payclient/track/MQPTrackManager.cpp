/*
 * Keeps one record per payment under a recursive mutex, since its methods call each other while
 * locked. transactionWillStart turns any crash note left by a previous process into a log file,
 * creates the record, starts crash capture and uploads pending files. Error reports append to the
 * record and refresh the crash note. transactionDidFinish stores and uploads the record when it
 * should, then clears it. Uploads go through the swappable processLog slot, and a file is deleted
 * once accepted, or at once when it cannot be sent.
 */
#include "payclient/track/MQPTrackManager.h"

#include <algorithm>

#include "payclient/NSStringAPEX.h"
#include "payclient/track/MQPCrashHandler.h"
#include "payclient/track/MQPErrorTrack.h"
#include "payclient/track/MQPTrackModel.h"
#include "payclient/track/MQPTrackUtil.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/foundation/JSONSerialization.h"

OBJC_REGISTER(MQPTrackManager, NSObject) {}

std::shared_ptr<MQPTrackManager> MQPTrackManager::shared() {
  static auto* instance = new std::shared_ptr<MQPTrackManager>(std::make_shared<MQPTrackManager>());
  return *instance;
}

// Until the facade swaps in its own, the default reports false for every upload, so uploadLogFile
// deletes each file.
objc::SwappableFunction<MQPTrackManager::ProcessLog>& MQPTrackManager::processLog() {
  // Never destroyed: the tracking queue calls it until the process's last moment.
  static auto& slot = *new objc::SwappableFunction<ProcessLog>(
      "-[APayProcessor processLog:callback:]",
      [](const ns::Dictionary&, std::function<void(const ns::Value&)>) { return false; });
  return slot;
}

std::shared_ptr<MQPTrackModel> MQPTrackManager::currentLog() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return currentLog_;
}

std::vector<std::string> MQPTrackManager::uploadTasks() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return uploadTasks_;
}

void MQPTrackManager::storeCrashNote() {
  auto note = MQPCrashHandler::takeNote();
  if (!note) return;
  std::size_t lineEnd = note->find('\n');
  // Taking the smaller of the newline position and the size lets a note with no newline be read
  // whole as the record; a first line that does not unarchive drops the note, which takeNote
  // already deleted.
  auto record = MQPTrackModel::unarchive(ns::Bytes(note->begin(), note->begin() + static_cast<long>(
                                                                        std::min(lineEnd, note->size()))));
  if (!record) return;
  std::string rest = lineEnd == std::string::npos ? std::string() : note->substr(lineEnd + 1);
  std::size_t codeEnd = rest.find('\n');
  std::string code = rest.substr(0, codeEnd);
  std::string frames = codeEnd == std::string::npos ? std::string() : rest.substr(codeEnd + 1);
  if (!frames.empty() && frames.back() == '\n') frames.pop_back();
  // For the note "{...}\nSignal Lost 11\nf0\nf1\n" the record comes from "{...}", the code is
  // "Signal Lost 11" and the detail is "(\nf0,\nf1\n)".
  record->addErrorTrack(MQPErrorTrack(MQPErrorTrack::Crash, code, "(\n" + NSStringAPEX::replaceAll(frames, "\n", ",\n") + "\n)"));
  MQPTrackUtil::writeTrackIntoFile(record);
}

void MQPTrackManager::prepareCrashNote() {
  ns::Bytes archive = currentLog_->archive();
  MQPCrashHandler::prepareNote(std::string(archive.begin(), archive.end()));
}

void MQPTrackManager::transactionWillStart(const std::string& order) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A start while a record exists keeps the running payment's record and does nothing else.
    if (currentLog_) return;
    // Must come before beginTrack, which truncates the note file.
    storeCrashNote();
    currentLog_ = MQPTrackModel::initWithOrderInfo(order);
    MQPCrashHandler::beginTrack();
    prepareCrashNote();
  }
  auto self = shared();
  // Pending files are sent off the caller's thread, after the lock is released.
  dispatch::async(dispatch::global(), [self] { self->uploadLogAll(); });
}

void MQPTrackManager::transactionDidFinish() {
  auto self = shared();
  dispatch::async(dispatch::global(), [self] {
    std::lock_guard<std::recursive_mutex> lock(self->mutex_);
    // A record that needs no upload is dropped without being written.
    if (self->currentLog_ && self->currentLog_->shouldUpload()) {
      if (auto name = self->storeToLocal()) self->uploadLogFile(*name);
    }
    // Capture ends before the record goes, so whoever waits for the record to go finds it off.
    MQPCrashHandler::stopTrack();
    self->currentLog_ = nullptr;
  });
}

void MQPTrackManager::onTrackBizError(const std::string& code, const std::optional<std::string>& detail) {
  // A missing detail is recorded as an empty string.
  onErrorTrack(MQPErrorTrack(MQPErrorTrack::Business, code, detail.value_or("")));
}

void MQPTrackManager::onTrackNetError(const std::string& code, const std::optional<std::string>& detail) {
  onErrorTrack(MQPErrorTrack(MQPErrorTrack::Network, code, detail.value_or("")));
}

void MQPTrackManager::onTrackWarn(const std::string& code, const std::optional<std::string>& detail) {
  onErrorTrack(MQPErrorTrack(MQPErrorTrack::Warning, code, detail.value_or("")));
}

void MQPTrackManager::onTrackCraError(const std::string& code, const std::optional<std::string>& detail) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!currentLog_) return;
  currentLog_->addErrorTrack(MQPErrorTrack(MQPErrorTrack::Crash, code, detail));
  // Storing at once clears the record, so errors reported after a crash in the same payment are
  // ignored.
  storeToLocal();
}

void MQPTrackManager::onErrorTrack(const MQPErrorTrack& error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!currentLog_) return;
  currentLog_->addErrorTrack(error);
  // Refreshes the bytes the signal handler would write, so a later crash note includes this error.
  prepareCrashNote();
}

std::optional<std::string> MQPTrackManager::storeToLocal() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!currentLog_) return std::nullopt;
  auto name = MQPTrackUtil::writeTrackIntoFile(currentLog_);
  currentLog_ = nullptr;
  return name;
}

void MQPTrackManager::removeLogFile(const std::string& name) {
  if (auto path = MQPTrackUtil::pathWithFileName(name)) ns::FileManager::defaultManager()->removeItemAtPath(*path);
}

void MQPTrackManager::uploadLogAll() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto folder = MQPTrackUtil::trackCachePath();
  if (!folder) return;
  auto entries = ns::FileManager::defaultManager()->contentsOfDirectoryAtPath(*folder);
  if (!entries) return;
  std::vector<std::string> names;
  for (const ns::Value& entry : *entries)
    if (entry.isString()) names.push_back(entry.str());
  // Names are sorted and then walked from last to first; an entry without the log prefix is
  // deleted.
  std::sort(names.begin(), names.end());
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!it->empty() && NSStringAPEX::hasPrefix(*it, MQPTrackUtil::kFilePrefix))
      uploadLogFile(*it);
    else
      removeLogFile(*it);
  }
}

void MQPTrackManager::uploadLogFile(const std::string& name) {
  if (name.empty() || !NSStringAPEX::hasPrefix(name, MQPTrackUtil::kFilePrefix)) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A name already in flight is ignored, so a file is never sent twice at once.
  if (std::find(uploadTasks_.begin(), uploadTasks_.end(), name) != uploadTasks_.end()) return;
  // With 21 or more in flight, or when the upload cannot be started, the file is deleted rather
  // than kept.
  if (uploadTasks_.size() <= kMaxUploadsInFlight && uploadTrack(name)) {
    uploadTasks_.push_back(name);
  } else {
    removeLogFile(name);
  }
}

bool MQPTrackManager::uploadTrack(const std::string& name) {
  if (!NSStringAPEX::hasPrefix(name, MQPTrackUtil::kFilePrefix)) return false;
  auto record = MQPTrackUtil::readTrackFromFile(name);
  if (!record) return false;
  auto log = record->getTrackLogData();
  if (!log || log->empty()) return false;
  ns::Dictionary proto{
      {"data", ns::Dictionary{{"api_name", "/sdk/log"}, {"api_version", "1.0.0"}, {"params", ns::Dictionary{{"log_v", "1.0"}}}}}};
  ns::Dictionary request{{"proto_data", ns::Value::data(ns::JSONSerialization::dataWithJSONObject(proto))},
                         {"param_data", ns::Value::data(*log)}};
  auto self = shared();
  return processLog()(request, [self, name](const ns::Value& answer) {
    // A yes read wholly as a flag: "yes", "2" or 0.5 keeps the track for another try.
    const bool taken = answer.isDictionary() && ns::answerFlag(answer["result"]).value_or(false);
    self->removeUploadedFiles(name, taken);
  });
}

void MQPTrackManager::removeUploadedFiles(const std::string& name, bool succeeded) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  uploadTasks_.erase(std::remove(uploadTasks_.begin(), uploadTasks_.end(), name), uploadTasks_.end());
  // A failed upload leaves the file on disk, to be sent again by the next uploadLogAll.
  if (succeeded) removeLogFile(name);
}
