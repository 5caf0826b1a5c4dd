/*
 * Holds a payment's record as six text fields filled once at creation (time, order, app, SDK, ids,
 * device) plus an error list that grows. description renders the record for upload with the
 * current time appended. archive and unarchive move the fields through a one-object JSON form,
 * which the crash handler writes and storeCrashNote reads back.
 */
#include "payclient/track/MQPTrackModel.h"

#include <sys/time.h>

#include <ctime>
#include <string_view>

#include "dvid/DVDevice.h"
#include "payclient/NSStringAPEX.h"
#include "payclient/device/UIDeviceAPEX.h"
#include "payclient/track/MQPErrorTrack.h"
#include "payclient/track/MQPTrackUtil.h"
#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/system/Device.h"
#include "platform/system/DeviceProfile.h"

OBJC_REGISTER(MQPTrackModel, NSObject) {}

namespace {

using Util = MQPTrackUtil;

std::optional<std::string> infoText(const char* key) {
  const std::string* text = ns::Bundle::mainBundle()->objectForInfoDictionaryKey(key).string();
  // Gives nullopt when the key is absent or its value is not a string.
  return text ? std::optional(*text) : std::nullopt;
}

// An empty field becomes "(-)" in the upload text.
std::string group(const std::string& text) { return text.empty() ? "(-)" : text; }

// Order matters: the first six pair with the value arrays in archive and unarchive, and the
// seventh is the error list.
const char* kKeys[] = {"logTime", "orderInfo", "appInfo", "sdkInfo", "tidInfo", "devInfo", "errorTrack"};

// A record is one object of its seven text fields: 15 values with the keys. A stored copy that
// could make more was not written by archive() and is not parsed.
constexpr std::size_t kRecordJSONValues = 1 + 2 * (sizeof kKeys / sizeof kKeys[0]);

}  // namespace

// The error list starts unset, so archive leaves it out until addErrorTrack runs.
std::shared_ptr<MQPTrackModel> MQPTrackModel::initWithOrderInfo(const std::string& order) {
  auto model = std::make_shared<MQPTrackModel>();
  model->logTime_ = date();
  model->orderInfo_ = fetchOrderInfo(order);
  model->appInfo_ = fetchAppInfo();
  model->sdkInfo_ = fetchSdkInfo();
  model->tidInfo_ = fetchTidInfo();
  model->devInfo_ = fetchDevInfo();
  return model;
}

std::string MQPTrackModel::date() {
  double wall = core::Clock::current().wallTime();
  std::time_t seconds = static_cast<std::time_t>(wall);
  // The fraction of a second becomes truncated milliseconds: a wall time ending in .0421 gives 42,
  // written as ":042" after the seconds.
  int millis = static_cast<int>((wall - static_cast<double>(seconds)) * 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return ns::format("%s:%03d", text, millis);
}

std::string MQPTrackModel::fetchOrderInfo(const std::string& order) {
  ns::Dictionary fields = NSStringAPEX::parseOrder(order);
  auto field = [&](const char* key) {
    const std::string* text = fields[key].string();
    return Util::safeString(text ? std::optional(*text) : std::nullopt);
  };
  // Each missing order field passes through safeString; the two "-" slots are fixed.
  return ns::format("(%@,%@,%@,%@,-,%@,-)", field("trade_no"), field("out_trade_no"), field("user_id"),
                    field("partner"), field("biz_type"));
}

std::string MQPTrackModel::fetchAppInfo() {
  return ns::format("(%@,%@,-,-,-)", Util::safeString(infoText("CFBundleIdentifier")),
                    Util::safeString(infoText("CFBundleVersion")));
}

std::string MQPTrackModel::fetchSdkInfo() {
  const char* idiom = sys::Device::currentDevice()->userInterfaceIdiom() == sys::Idiom::Pad ? "ipad" : "iphone";
  return ns::format("(%@,%d,%@,-,%@,%@,-,-,-)", idiom, 3, UIDeviceAPEX::currentVersion(), "com.apay.mcpay", "5.0.0");
}

std::string MQPTrackModel::fetchTidInfo() {
  return ns::format("(%@,%@,-,-,-)", Util::safeString(UIDeviceAPEX::tid()), Util::safeString(dvid::DVDevice::dvid()));
}

std::string MQPTrackModel::fetchDevInfo() {
  std::string locale = sys::DeviceProfile::current()->localeIdentifier;
  auto underscore = locale.find('_');
  std::optional<std::string> country;
  // The country is what follows the first underscore of the locale, so "en_US" gives "US"; a
  // locale with no underscore gives none.
  if (underscore != std::string::npos) country = locale.substr(underscore + 1);
  return ns::format("(%@,ios,%@,%@,false,-,%@,-,-,-)", Util::safeString(country),
                    Util::safeString(sys::Device::currentDevice()->systemVersion()),
                    Util::safeString(UIDeviceAPEX::getPlatform()), Util::safeString(UIDeviceAPEX::networkType()));
}

std::string MQPTrackModel::appendTracks(const std::optional<std::string>& tracks, const MQPErrorTrack& error) {
  if (!tracks) return error.description();
  // Errors are joined with "^", oldest first.
  return *tracks + "^" + error.description();
}

void MQPTrackModel::addErrorTrack(const MQPErrorTrack& error) { errorTrack_ = appendTracks(errorTrack_, error); }

std::string MQPTrackModel::description() const {
  auto plain = [](const std::optional<std::string>& t) { return t && !t->empty() ? *t : std::string("-"); };
  // The last field is the time of this call, so two renderings of the same record differ.
  return ns::format("[(-,%@),%@,%@,%@,%@,%@,(-),(-),(%@),(-),(%@)]", plain(logTime_), group(orderInfo_),
                    group(appInfo_), group(sdkInfo_), group(tidInfo_), group(devInfo_), plain(errorTrack_),
                    plain(date()));
}

std::optional<ns::Bytes> MQPTrackModel::getTrackLogData() const {
  std::string text = description();
  if (text.empty()) return std::nullopt;
  return ns::Bytes(text.begin(), text.end());
}

ns::Bytes MQPTrackModel::archive() const {
  ns::Dictionary fields;
  const std::string* values[] = {&logTime_, &orderInfo_, &appInfo_, &sdkInfo_, &tidInfo_, &devInfo_};
  for (int i = 0; i < 6; ++i) fields.setObject(*values[i], kKeys[i]);
  // The error list is written only when one was added, and it is read back as optional.
  if (errorTrack_) fields.setObject(*errorTrack_, kKeys[6]);
  return ns::JSONSerialization::dataWithJSONObject(fields);
}

std::shared_ptr<MQPTrackModel> MQPTrackModel::unarchive(const ns::Bytes& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Values are counted before parsing, and a text with more than the 15 a record holds is refused.
  if (ns::jsonValueBound(text) > kRecordJSONValues) return nullptr;
  auto fields = ns::JSONSerialization::JSONObjectWithData(bytes).dictionary();
  if (!fields) return nullptr;
  auto model = std::make_shared<MQPTrackModel>();
  std::string* values[] = {&model->logTime_, &model->orderInfo_, &model->appInfo_, &model->sdkInfo_,
                           &model->tidInfo_, &model->devInfo_};
  for (int i = 0; i < 6; ++i) {
    const std::string* text = (*fields)[kKeys[i]].string();
    // A record missing any of the six fields, or holding a non-string in one of them, is refused
    // whole.
    if (!text) return nullptr;
    *values[i] = *text;
  }
  if (const std::string* tracks = (*fields)[kKeys[6]].string()) model->errorTrack_ = *tracks;
  return model;
}
