// The app's preferences store. Lookups go through three domains, first match wins: the app's own
// persistent domain (a property-list file Library/Preferences/<bundle id>.plist in the container),
// the device's global domain (languages and locale of the device profile), and the registration
// domain (defaults the app registers at start, never saved). Values must be property-list types.
// Changes are written atomically a moment after they are made (however many come in that
// moment, one write), on synchronize(), before the process exits through sys::exit, at normal
// exit, and before the sandbox switches containers; storing the value a key already has is no
// change and writes nothing. A write that fails is logged, synchronize() answers false, and it is
// tried again later (kRetryDelay, doubling while it keeps failing) until it lands: changes never
// stay in memory alone unsaid. A file the store could not write back whole (a null, nesting or
// size its writer refuses) is unreadable: read as one, its first failed save would keep every
// later change from the file. For the same reason a setter takes no value the file could not hold
// beside the others (nesting, objects, text and the written form's length, judged by the writer's
// own check): that key keeps what it had, one log line names it and the reason, and every other
// key goes on being saved. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace ns {

inline constexpr const char* NSUserDefaultsDidChangeNotification = "NSUserDefaultsDidChangeNotification";
inline constexpr const char* NSGlobalDomain = "NSGlobalDomain";
inline constexpr const char* NSRegistrationDomain = "NSRegistrationDomain";

class UserDefaults : public objc::Object {
 public:
  // The shared instance, made (and its file read) on first use.
  static std::shared_ptr<UserDefaults> standardUserDefaults();
  // Writes out and forgets the shared instance; the next standardUserDefaults() starts afresh
  // from the file (the registration domain is gone too, as in a new process).
  static void resetStandardUserDefaults();
  // Writes the shared instance out if it exists and has unsaved changes.
  static void flushStandardUserDefaults();
  // Writes the shared instance out and stops it writing: later changes stay in memory. For the
  // end of the process, before its data folder is removed.
  static void closeStandardUserDefaults();
  // The device-wide domain: "AppleLanguages", "AppleLocale" (set from the device profile).
  static void setGlobalDomain(const Dictionary& domain);
  static Dictionary globalDomain();
  // How long after a change the file is written without a synchronize() (platform clock).
  static constexpr double kWriteDelay = 0.5;
  // After a failed write, the next try; the wait doubles with each failure up to kRetryDelayLimit.
  static constexpr double kRetryDelay = 5;
  static constexpr double kRetryDelayLimit = 300;

  Value objectForKey(const std::string& key) const;
  // Stores an immutable deep copy. nil removes the key. A value that is not a property list
  // (null, a platform object, a dictionary with non-string keys, at any depth) is a programming
  // error: objc::Exception "NSInvalidArgumentException". One the file could not hold (too deep,
  // too large for it beside the other keys) is refused: the key keeps its value, and one log line
  // ("UserDefaults: not storing KEY: reason") says so.
  void setObject(const Value& value, const std::string& key);
  // As setObject, for values from outside (a server's answer, a page, a file): whatever the file
  // could not hold, kind included, is refused in the same way, never raised. Whether the key now
  // holds the value (nil removes the key).
  bool setObjectIfStorable(const Value& value, const std::string& key);
  // Whether the file could hold the value under a key (or `inside` arrays and dictionaries deep
  // within a key's value), by its writer's check; the other keys' values are not counted here, as
  // the setters count them. *error says why not.
  static bool canHoldObject(const Value& value, int inside = 0, ErrorRef* error = nullptr);
  void removeObjectForKey(const std::string& key);

  // Typed readers, converting as the platform does.
  // A string, or a number's text; nullopt otherwise.
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<Array> arrayForKey(const std::string& key) const;
  std::optional<Dictionary> dictionaryForKey(const std::string& key) const;
  std::optional<Bytes> dataForKey(const std::string& key) const;
  // An array whose elements are all strings.
  std::optional<std::vector<std::string>> stringArrayForKey(const std::string& key) const;
  // From numbers, or from texts by the string class's number readers; 0 / NO otherwise.
  long integerForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  float floatForKey(const std::string& key) const;

  void setInteger(long value, const std::string& key);
  void setBool(bool value, const std::string& key);
  void setDouble(double value, const std::string& key);
  void setFloat(float value, const std::string& key);

  // Adds to the registration domain (values validated as for setObject).
  void registerDefaults(const Dictionary& defaults);
  // Writes unsaved changes now. false when the file could not be written (it is tried again later).
  bool synchronize();
  // Every key of every domain with the value a lookup would give.
  Dictionary dictionaryRepresentation() const;
  // The app domain alone.
  Dictionary persistentDomain() const;

  // Where the app domain is kept.
  std::string filePath() const;
  // How many times this store has written its file.
  std::uint64_t fileWrites() const;

  std::string className() const override { return "NSUserDefaults"; }

  UserDefaults();
  ~UserDefaults() override;

 private:
  // Flushes before the sandbox switches containers and reloads after.
  void followSandbox();
  void ensureLoaded() const;  // with mutex_ held
  void loadLocked() const;
  // Takes a property-list copy when the file, with it, can still be written; logs a refusal.
  bool storeCopy(const Value& copy, const std::string& key);
  void changed();
  void scheduleWrite();
  void scheduleWriteLocked(double delay);
  bool writeLocked();
  void willSwitchContainer();
  void didSwitchContainer();

  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable std::string path_;
  mutable Dictionary app_;
  Dictionary registration_;
  bool dirty_ = false;
  bool writeScheduled_ = false;
  std::uint64_t writeGeneration_ = 0;
  std::uint64_t fileWrites_ = 0;
  double retryDelay_ = kRetryDelay;
  bool closed_ = false;
  int sandboxToken_ = 0;
};

}  // namespace ns
