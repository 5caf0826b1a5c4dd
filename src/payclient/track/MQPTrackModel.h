// The log record of one payment: when it started, the order's identifying fields, the
// application, SDK, identity and device descriptions, and every error the payment met. Its
// text form is what the SDK log endpoint receives.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class MQPErrorTrack;

class MQPTrackModel : public objc::Object {
 public:
  OBJC_CLASS(MQPTrackModel)

  MQPTrackModel() = default;
  // A record made now for the order string, with every description read at once.
  static std::shared_ptr<MQPTrackModel> initWithOrderInfo(const std::string& order);

  void addErrorTrack(const MQPErrorTrack& error);
  static std::string appendTracks(const std::optional<std::string>& tracks, const MQPErrorTrack& error);
  // "[(-,logTime),orderInfo,appInfo,sdkInfo,tidInfo,devInfo,(-),(-),(errors),(-),(now)]".
  std::string description() const override;
  // The UTF-8 bytes of the text form.
  std::optional<ns::Bytes> getTrackLogData() const;
  bool shouldUpload() const { return errorTrack_ && !errorTrack_->empty(); }

  static std::string fetchOrderInfo(const std::string& order);
  static std::string fetchAppInfo();
  static std::string fetchSdkInfo();
  static std::string fetchTidInfo();
  static std::string fetchDevInfo();
  // The current local time as "yyyy-MM-dd HH:mm:ss:SSS".
  static std::string date();

  // The seven fields, keyed by their names (the log file's contents); nullptr for bytes that are
  // not such a record, among them any whose JSON could make more values than the record's 15.
  ns::Bytes archive() const;
  static std::shared_ptr<MQPTrackModel> unarchive(const ns::Bytes& bytes);

  const std::string& logTime() const { return logTime_; }
  const std::optional<std::string>& errorTrack() const { return errorTrack_; }
  void setErrorTrack(std::optional<std::string> tracks) { errorTrack_ = std::move(tracks); }

 private:
  std::string logTime_, orderInfo_, appInfo_, sdkInfo_, tidInfo_, devInfo_;
  std::optional<std::string> errorTrack_;
};
