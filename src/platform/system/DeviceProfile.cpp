#include "platform/system/DeviceProfile.h"

#include <cmath>
#include <map>
#include <mutex>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/foundation/UserDefaults.h"

namespace sys {

namespace {

struct ProfileState {
  std::mutex mutex;
  std::shared_ptr<const DeviceProfile> current;
  std::map<int, std::function<void()>> observers;
  int nextToken = 1;
  bool published = false;
};

ProfileState& state() {
  static auto* s = new ProfileState;
  return *s;
}

void publish(const DeviceProfile& p) {
  ns::Array languages;
  for (auto& l : p.preferredLanguages) languages.addObject(ns::Value(l));
  ns::UserDefaults::setGlobalDomain(ns::Dictionary{{"AppleLanguages", languages.copy()},
                                                   {"AppleLocale", p.localeIdentifier}});
}

const char* idiomName(Idiom i) {
  switch (i) {
    case Idiom::Pad:
      return "pad";
    case Idiom::TV:
      return "tv";
    default:
      return "phone";
  }
}

// Reads members of one JSON object into fields, collecting the first error.
class Reader {
 public:
  Reader(const ns::Dictionary& d, std::string where) : d_(d), where_(std::move(where)) {}

  bool has(const char* key) const { return d_.contains(ns::Value(key)); }
  bool isNull(const char* key) const { return d_[key].isNull(); }

  void string(const char* key, std::string& out) {
    if (!has(key)) return;
    seen(key);
    ns::Value v = d_[key];
    if (auto s = v.string())
      out = *s;
    else
      fail(key, "a string");
  }
  void optionalString(const char* key, std::optional<std::string>& out) {
    if (!has(key)) return;
    seen(key);
    ns::Value v = d_[key];
    if (v.isNull())
      out.reset();
    else if (auto s = v.string())
      out = *s;
    else
      fail(key, "a string or null");
  }
  void boolean(const char* key, bool& out) {
    if (!has(key)) return;
    seen(key);
    ns::Value v = d_[key];
    if (v.number() && v.number()->isBool())
      out = v.number()->boolValue();
    else
      fail(key, "true or false");
  }
  void number(const char* key, double& out, double min, double max) {
    if (!has(key)) return;
    seen(key);
    ns::Value v = d_[key];
    if (v.number() && !v.number()->isBool() && std::isfinite(v.number()->doubleValue()) &&
        v.number()->doubleValue() >= min && v.number()->doubleValue() <= max)
      out = v.number()->doubleValue();
    else
      fail(key, format("a number from %g to %g", min, max));
  }
  template <class Int>
  void integer(const char* key, std::optional<Int>& out, long long min) {
    if (!has(key)) return;
    seen(key);
    ns::Value v = d_[key];
    if (v.isNull()) {
      out.reset();
    } else if (v.number() && !v.number()->isBool() && !v.number()->isFloatingPoint() &&
               v.number()->longLongValue() >= min) {
      out = static_cast<Int>(v.number()->longLongValue());
    } else {
      fail(key, "a whole number or null");
    }
  }
  void strings(const char* key, std::vector<std::string>& out) {
    if (!has(key)) return;
    seen(key);
    auto a = d_[key].array();
    if (!a) return fail(key, "an array of strings");
    std::vector<std::string> v;
    for (auto& e : *a) {
      if (!e.string()) return fail(key, "an array of strings");
      v.push_back(*e.string());
    }
    out = std::move(v);
  }
  std::optional<ns::Dictionary> object(const char* key) {
    if (!has(key)) return std::nullopt;
    seen(key);
    auto o = d_[key].dictionary();  // a handle, safe past the temporary
    if (!o && !d_[key].isNull()) fail(key, "an object");
    return o;
  }

  void fail(const std::string& key, const std::string& expected) {
    if (error_.empty()) error_ = format("%@%@ must be %@", where_, key, expected);
  }
  // Unknown members are mistakes in the profile, reported like wrong types.
  void finish() {
    for (auto& [k, v] : d_) {
      const std::string* name = k.string();
      if (!name || !seen_.count(*name)) {
        if (error_.empty()) error_ = format("%@%@ is not a profile member", where_, name ? *name : k.description());
        return;
      }
    }
  }
  const std::string& error() const { return error_; }
  void adopt(const Reader& inner) {
    if (error_.empty()) error_ = inner.error_;
  }

 private:
  template <class... A>
  static std::string format(std::string_view f, const A&... a) {
    return ns::format(f, a...);
  }
  void seen(const char* key) { seen_[key] = true; }
  ns::Dictionary d_;
  std::string where_;
  std::map<std::string, bool> seen_;
  std::string error_;
};

ns::ErrorRef makeError(const std::string& reason) {
  return ns::Error::make(DeviceProfileErrorDomain, 1, "Invalid device profile: " + reason);
}

}  // namespace

DeviceProfile DeviceProfile::pinned() { return DeviceProfile(); }

bool DeviceProfile::screenIsDrawable() const {
  double width = std::ceil(screenWidth * screenScale - 1e-9);
  double height = std::ceil(screenHeight * screenScale - 1e-9);
  if (!(width > 0 && height > 0)) return false;
  return width <= kMaxScreenPixelsPerSide && height <= kMaxScreenPixelsPerSide && width * height <= kMaxScreenPixels;
}

std::shared_ptr<const DeviceProfile> DeviceProfile::current() {
  std::shared_ptr<const DeviceProfile> p;
  bool publishNow = false;
  {
    std::lock_guard lock(state().mutex);
    if (!state().current) state().current = std::make_shared<const DeviceProfile>();
    p = state().current;
    if (!state().published) {
      state().published = true;
      publishNow = true;
    }
  }
  if (publishNow) publish(*p);
  return p;
}

void DeviceProfile::setCurrent(const DeviceProfile& profile) {
  std::vector<std::function<void()>> observers;
  auto p = std::make_shared<const DeviceProfile>(profile);
  {
    std::lock_guard lock(state().mutex);
    state().current = p;
    state().published = true;
    for (auto& [t, o] : state().observers) observers.push_back(o);
  }
  publish(*p);
  for (auto& o : observers) o();
}

int DeviceProfile::addObserver(std::function<void()> observer) {
  std::lock_guard lock(state().mutex);
  int token = state().nextToken++;
  state().observers.emplace(token, std::move(observer));
  return token;
}

void DeviceProfile::removeObserver(int token) {
  std::lock_guard lock(state().mutex);
  state().observers.erase(token);
}

std::optional<DeviceProfile> DeviceProfile::fromJSON(const ns::Bytes& json, ns::ErrorRef* error,
                                                     const std::string& baseDirectory) {
  // Values take far more room than their text: a profile too large to be one is not parsed.
  if (ns::jsonValueBound(std::string_view(reinterpret_cast<const char*>(json.data()), json.size())) > kMaxJSONValues) {
    if (error) *error = makeError("more than " + std::to_string(kMaxJSONValues) + " JSON values");
    return std::nullopt;
  }
  ns::ErrorRef parseError;
  ns::Value root = ns::JSONSerialization::JSONObjectWithData(json, 0, &parseError);
  auto dict = root.dictionary();
  if (!dict) {
    if (error) *error = makeError(parseError ? parseError->userInfo()[ns::NSDebugDescriptionErrorKey].str("not JSON")
                                             : std::string("the top level must be an object"));
    return std::nullopt;
  }
  DeviceProfile p;
  Reader r(*dict, "");
  r.string("model", p.model);
  r.string("deviceName", p.deviceName);
  r.string("systemName", p.systemName);
  r.string("systemVersion", p.systemVersion);
  if (r.has("idiom")) {
    std::string idiom;
    r.string("idiom", idiom);
    if (idiom == "phone")
      p.idiom = Idiom::Phone;
    else if (idiom == "pad")
      p.idiom = Idiom::Pad;
    else if (idiom == "tv")
      p.idiom = Idiom::TV;
    else
      r.fail("idiom", "\"phone\", \"pad\" or \"tv\"");
  }
  r.string("identifierForVendor", p.identifierForVendor);
  r.string("advertisingIdentifier", p.advertisingIdentifier);
  r.boolean("advertisingTrackingEnabled", p.advertisingTrackingEnabled);
  r.string("machine", p.machine);
  r.string("hardwareModel", p.hardwareModel);
  r.string("osBuild", p.osBuild);
  r.string("kernelRelease", p.kernelRelease);
  r.string("kernelVersion", p.kernelVersion);
  r.string("hostName", p.hostName);
  r.integer("cpuCount", p.cpuCount, 1);
  r.integer("memorySize", p.memorySize, 1);
  r.integer("cpuFrequency", p.cpuFrequency, 1);
  r.integer("bootTime", p.bootTime, 1);
  if (auto screen = r.object("screen")) {
    Reader s(*screen, "screen.");
    s.number("width", p.screenWidth, 1, 100000);
    s.number("height", p.screenHeight, 1, 100000);
    s.number("scale", p.screenScale, 1, 4);
    s.finish();
    r.adopt(s);
    if (!p.screenIsDrawable())
      r.fail("screen", "at most " + std::to_string(static_cast<long>(DeviceProfile::kMaxScreenPixelsPerSide)) +
                           " pixels a side and " + std::to_string(static_cast<long>(DeviceProfile::kMaxScreenPixels)) +
                           " pixels in all (width and height times scale)");
  } else if (r.has("screen")) {
    r.fail("screen", "an object");
  }
  if (r.has("carrier")) {
    if (r.isNull("carrier")) {
      r.object("carrier");
      p.carrier.reset();
    } else if (auto c = r.object("carrier")) {
      CarrierInfo info;
      Reader s(*c, "carrier.");
      s.optionalString("name", info.name);
      s.string("mobileCountryCode", info.mobileCountryCode);
      s.string("mobileNetworkCode", info.mobileNetworkCode);
      s.string("isoCountryCode", info.isoCountryCode);
      s.boolean("allowsVOIP", info.allowsVOIP);
      s.finish();
      r.adopt(s);
      p.carrier = info;
    }
  }
  r.optionalString("radioAccessTechnology", p.radioAccessTechnology);
  if (r.has("wifi")) {
    if (r.isNull("wifi")) {
      r.object("wifi");
      p.wifi.reset();
    } else if (auto w = r.object("wifi")) {
      WiFiInfo info;
      Reader s(*w, "wifi.");
      s.string("ssid", info.ssid);
      s.string("bssid", info.bssid);
      s.finish();
      r.adopt(s);
      p.wifi = info;
    }
  }
  r.string("primaryInterface", p.primaryInterface);
  r.optionalString("macAddress", p.macAddress);
  r.optionalString("ipv4Address", p.ipv4Address);
  r.strings("preferredLanguages", p.preferredLanguages);
  r.string("timeZone", p.timeZone);
  r.string("localeIdentifier", p.localeIdentifier);
  r.strings("trustAnchors", p.trustAnchors);
  if (auto b = r.object("battery")) {
    Reader s(*b, "battery.");
    double level = p.batteryLevel, st = p.batteryState;
    s.number("level", level, 0, 1);
    s.number("state", st, 0, 3);
    s.finish();
    r.adopt(s);
    p.batteryLevel = static_cast<float>(level);
    p.batteryState = static_cast<int>(st);
  }
  if (auto sn = r.object("sensors")) {
    Reader s(*sn, "sensors.");
    s.boolean("accelerometer", p.hasAccelerometer);
    s.boolean("gyro", p.hasGyro);
    s.boolean("magnetometer", p.hasMagnetometer);
    s.finish();
    r.adopt(s);
  }
  r.finish();
  if (!r.error().empty()) {
    if (error) *error = makeError(r.error());
    return std::nullopt;
  }
  if (!baseDirectory.empty()) {
    for (auto& a : p.trustAnchors) {
      if (a.rfind("-----BEGIN", 0) != 0 && !a.empty() && a[0] != '/') a = ns::stringByAppendingPathComponent(baseDirectory, a);
    }
  }
  return p;
}

std::optional<DeviceProfile> DeviceProfile::fromFile(const std::string& path, ns::ErrorRef* error) {
  auto bytes = ns::FileManager::defaultManager()->contentsAtPath(path);
  if (!bytes) {
    if (error) *error = ns::fileError(ENOENT, path, false);
    return std::nullopt;
  }
  return fromJSON(*bytes, error, ns::stringByDeletingLastPathComponent(path));
}

ns::Dictionary DeviceProfile::toDictionary() const {
  auto opt = [](const std::optional<std::string>& s) { return s ? ns::Value(*s) : ns::Value::null(); };
  ns::Array languages, anchors;
  for (auto& l : preferredLanguages) languages.addObject(ns::Value(l));
  for (auto& a : trustAnchors) anchors.addObject(ns::Value(a));
  ns::Dictionary d;
  d.setObject(model, "model");
  d.setObject(deviceName, "deviceName");
  d.setObject(systemName, "systemName");
  d.setObject(systemVersion, "systemVersion");
  d.setObject(idiomName(idiom), "idiom");
  d.setObject(identifierForVendor, "identifierForVendor");
  d.setObject(advertisingIdentifier, "advertisingIdentifier");
  d.setObject(advertisingTrackingEnabled, "advertisingTrackingEnabled");
  d.setObject(machine, "machine");
  d.setObject(hardwareModel, "hardwareModel");
  d.setObject(osBuild, "osBuild");
  d.setObject(kernelRelease, "kernelRelease");
  d.setObject(kernelVersion, "kernelVersion");
  d.setObject(hostName, "hostName");
  d.setObject(cpuCount ? ns::Value(*cpuCount) : ns::Value::null(), "cpuCount");
  d.setObject(memorySize ? ns::Value(static_cast<unsigned long long>(*memorySize)) : ns::Value::null(), "memorySize");
  d.setObject(cpuFrequency ? ns::Value(static_cast<long long>(*cpuFrequency)) : ns::Value::null(), "cpuFrequency");
  d.setObject(bootTime ? ns::Value(static_cast<long long>(*bootTime)) : ns::Value::null(), "bootTime");
  d.setObject(ns::Dictionary{{"width", screenWidth}, {"height", screenHeight}, {"scale", screenScale}}, "screen");
  if (carrier) {
    d.setObject(ns::Dictionary{{"name", opt(carrier->name)},
                               {"mobileCountryCode", carrier->mobileCountryCode},
                               {"mobileNetworkCode", carrier->mobileNetworkCode},
                               {"isoCountryCode", carrier->isoCountryCode},
                               {"allowsVOIP", carrier->allowsVOIP}},
                "carrier");
  } else {
    d.setObject(ns::Value::null(), "carrier");
  }
  d.setObject(opt(radioAccessTechnology), "radioAccessTechnology");
  if (wifi)
    d.setObject(ns::Dictionary{{"ssid", wifi->ssid}, {"bssid", wifi->bssid}}, "wifi");
  else
    d.setObject(ns::Value::null(), "wifi");
  d.setObject(primaryInterface, "primaryInterface");
  d.setObject(opt(macAddress), "macAddress");
  d.setObject(opt(ipv4Address), "ipv4Address");
  d.setObject(languages, "preferredLanguages");
  d.setObject(timeZone, "timeZone");
  d.setObject(localeIdentifier, "localeIdentifier");
  d.setObject(anchors, "trustAnchors");
  d.setObject(ns::Dictionary{{"level", static_cast<double>(batteryLevel)}, {"state", batteryState}}, "battery");
  d.setObject(ns::Dictionary{{"accelerometer", hasAccelerometer}, {"gyro", hasGyro}, {"magnetometer", hasMagnetometer}},
              "sensors");
  return d;
}

std::vector<std::string> DeviceProfile::trustAnchorPEMs() const {
  std::vector<std::string> out;
  for (auto& a : trustAnchors) {
    if (a.rfind("-----BEGIN", 0) == 0) {
      out.push_back(a);
      continue;
    }
    auto bytes = ns::FileManager::defaultManager()->contentsAtPath(a);
    if (!bytes) {
      ns::Log("Device profile: cannot read trust anchor %@", a);
      continue;
    }
    out.emplace_back(bytes->begin(), bytes->end());
  }
  return out;
}

}  // namespace sys
