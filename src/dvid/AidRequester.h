// Talks to the aid server for one request: builds the request address (the configured https
// server, every value percent-escaped), posts "type=focus-c", and reads the aid out of the
// answer by scanning its text. The synchronous form waits up to 5 s on the calling thread; the
// asynchronous form (30 s) reports to its delegate on the calling thread's run loop and lives
// until its connection ends. Each time-out bounds the whole answer as well as the pause between
// its bytes. An answer longer than the maximum answer length fails its request,
// a redirect may not leave https, and each failed request logs one line without the query (which
// carries the token and the identifier).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/net/URLConnection.h"

namespace dvid {

// Events of an asynchronous aid request.
enum AidEvent : long {
  AidEventStarted = 1000,     // the old aid
  AidEventAvailable = 1001,   // the fresh stored aid, or the one just received
  AidEventFailed = 1002,      // the old aid
  AidEventNotStarted = 1003,  // the old aid
};

class AidProtocolDelegate {
 public:
  virtual ~AidProtocolDelegate() = default;
  virtual void onAidEventChanged(long event, const std::string& aid) = 0;
};

class AidRequester : public objc::Object, public ns::URLConnectionDelegate {
 public:
  static constexpr double kSynchronousTimeout = 5;
  static constexpr double kAsynchronousTimeout = 30;
  static constexpr const char* kBody = "type=focus-c";
  // The error domain of answers that cannot be read.
  static constexpr const char* kErrorDomain = "AidErrorDomain";
  // The most bytes an answer may have (after decoding): the aid comes in a small JSON object, so a
  // longer answer fails the request (-1103) before or while it is read.
  static constexpr std::int64_t kDefaultMaximumAnswerLength = 2 << 20;

  std::int64_t maximumAnswerLength() const { return mMaximumAnswerLength; }
  void setMaximumAnswerLength(std::int64_t bytes) { mMaximumAnswerLength = bytes; }

  // Asks the server and stores what the answer says (also the old aid when the request failed).
  // nullopt and *error when the answer cannot be scanned (nothing is stored then). Without a
  // configured server no request is made: the old aid comes back and nothing is stored.
  std::optional<std::string> postRest(const std::string& appName, const std::string& token, const std::string& dvid,
                                      const std::string& oldAid, ns::ErrorRef* error = nullptr);
  void postRestAsync(const std::string& appName, const std::string& token, const std::string& dvid,
                     const std::string& oldAid, std::shared_ptr<AidProtocolDelegate> delegate);

  // The request address, or nullopt when no https aid server is configured.
  static std::optional<std::string> postUrl(const std::string& appName, const std::string& token,
                                            const std::string& dvid, const std::string& oldAid);
  static bool isContainStr(const std::optional<std::string>& text, const std::optional<std::string>& part);
  // The aid the answer text gives (the old aid unless it says otherwise); nullopt and *error when
  // a key is present without what must follow it.
  static std::optional<std::string> aidFromJson(const std::string& text, const std::string& oldAid,
                                                ns::ErrorRef* error = nullptr);

  void connectionDidReceiveData(ns::URLConnection& connection, const ns::Bytes& data) override;
  void connectionDidFailWithError(ns::URLConnection& connection, const ns::ErrorRef& error) override;

  std::string className() const override { return "AidRequester"; }

 private:
  ns::MutableURLRequestRef makeRequest(const std::string& url, double timeout) const;
  void notify(long event, const std::string& aid);

  std::shared_ptr<AidProtocolDelegate> mAidDelegate;
  std::string mOldAid;
  std::string mAppName;
  std::int64_t mMaximumAnswerLength = kDefaultMaximumAnswerLength;
};

}  // namespace dvid
