/*
 * Turns each raw answer body into a UserCenterDecodedAnswer wrapped in a Value, which
 * NetWorkManager's completion unwraps through decodedAnswer. The serializer's Forms setting and
 * the body's first bytes decide between the coded decoder and the plain JSON decoder. The answer
 * kind looked up from the response address sets the budgets for either.
 */
#include "usercenter/account/net/UserCenterAnswerSerializer.h"

#include "platform/net/AnswerDecoding.h"
#include "platform/net/URLResponse.h"
#include "usercenter/account/net/DecodeGzipBase64.h"
#include "usercenter/account/net/UserCenterEndpoints.h"

bool UserCenterDecodedAnswer::tooLarge() const { return ns::isAnswerTooLargeError(error); }

std::shared_ptr<UserCenterAnswerSerializer> UserCenterAnswerSerializer::serializer(Forms forms) {
  auto serializer = std::make_shared<UserCenterAnswerSerializer>(forms);
  serializer->setAcceptableContentTypes(std::nullopt);
  serializer->setAcceptableStatusCodes(std::nullopt);
  return serializer;
}

ns::Value UserCenterAnswerSerializer::responseObjectForResponse(const ns::URLResponseRef& response,
                                                                const std::optional<ns::Bytes>& data,
                                                                ns::ErrorRef* error) {
  // Decoding goes on whatever the validation finds; its verdict is left only in *error.
  validateResponse(response, data, error);
  auto answer = std::make_shared<UserCenterDecodedAnswer>();
  // A missing body keeps form None, which NetWorkManager treats as a failure.
  if (!data) return ns::Value(answer);
  answer->emptyBody = data->empty();
  // The bytes 0x1f 0x8b open every gzip member, so in CodedOrJSON mode a gzip body is taken as
  // coded.
  const bool gzip = data->size() >= 2 && (*data)[0] == 0x1f && (*data)[1] == 0x8b;
  const std::string address = response && response->URL() ? response->URL()->absoluteString() : std::string();
  const ns::AnswerKind kind = UserCenterEndpoints::answerKind(address);
  if (forms_ == Forms::Coded || gzip) {
    answer->form = UserCenterDecodedAnswer::Form::Coded;
    answer->reply = DecodeGzipBase64::decodingJSON(*data, kind, &answer->error);
  } else {
    answer->form = UserCenterDecodedAnswer::Form::JSON;
    ns::AnswerForm form;
    form.kind = kind;
    ns::DecodedAnswer decoded = ns::decodeAnswerBody(*data, form);
    answer->reply = decoded.json;
    answer->error = decoded.error;
  }
  // An oversized answer gets a fresh answer-limit error that names the response URL, replacing the
  // decoder's error.
  if (answer->tooLarge()) answer->error = ns::inflatedAnswerTooLargeError(response ? response->URL() : nullptr);
  return ns::Value(answer);
}

std::shared_ptr<UserCenterDecodedAnswer> UserCenterAnswerSerializer::decodedAnswer(const ns::Value& responseObject) {
  // Returns nullptr when the response object holds anything other than a UserCenterDecodedAnswer.
  return std::dynamic_pointer_cast<UserCenterDecodedAnswer>(responseObject.object());
}
