// Reads the user center's answers on the session's processing queue, so the main thread is handed
// them decoded: a coded answer through DecodeGzipBase64::decodingJSON, a JSON one parsed, each
// within the answer budgets (inflated size and JSON values, by the address's answer kind). What
// it hands over is a UserCenterDecodedAnswer; the status and content checks are the raw
// serializer's.
#pragma once

#include <memory>
#include <string>

#include "net/http/SDPURLResponseSerialization.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class UserCenterDecodedAnswer : public objc::Object {
 public:
  enum class Form { None, Coded, JSON };
  Form form = Form::None;  // None: the answer brought no body
  bool emptyBody = true;
  ns::Value reply;         // the decoded object, or nil
  // The answer-limit error (-1103) when the body inflated past its cap, else the reason it did
  // not decode (if any).
  ns::ErrorRef error;

  bool tooLarge() const;
  std::string className() const override { return "UserCenterDecodedAnswer"; }
};

class UserCenterAnswerSerializer : public SDPHTTPResponseSerializer {
 public:
  // Coded: every body is a CodedBody. CodedOrJSON: a gzip body is a CodedBody, any other JSON
  // (for a client whose requests expect either; the form decoded is on the result).
  enum class Forms { Coded, CodedOrJSON };

  // No content-type or status restriction unless the caller sets one.
  static std::shared_ptr<UserCenterAnswerSerializer> serializer(Forms forms);
  explicit UserCenterAnswerSerializer(Forms forms) : forms_(forms) {}

  ns::Value responseObjectForResponse(const ns::URLResponseRef& response, const std::optional<ns::Bytes>& data,
                                      ns::ErrorRef* error) override;
  std::string className() const override { return "UserCenterAnswerSerializer"; }

  // The answer as the serializer hands it over (nullptr for anything else).
  static std::shared_ptr<UserCenterDecodedAnswer> decodedAnswer(const ns::Value& responseObject);

 private:
  Forms forms_;
};
