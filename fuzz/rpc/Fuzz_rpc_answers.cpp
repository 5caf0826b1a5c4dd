// Gateway answers as a call reads them: the first byte picks the call's result type (and the
// answer's character set), the rest is the body of a 200 answer. The envelope is read and its
// result decoded into the type as the operation does; the body also goes through the model
// decoder as text and through gzip and back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/AnswerDecoding.h"
#include "platform/net/URLResponse.h"
#include "platform/runtime/LoadHooks.h"
#include "risk/token/TSCENTERModels.h"
#include "rpc/DTGZipUtil.h"
#include "rpc/DTJsonDecoder.h"
#include "rpc/DTRpcOperation.h"

namespace {

// An operation whose answer is the input, as if it had arrived.
class AnsweredOperation : public DTRpcBaseOperation {
 public:
  void answer(const ns::Bytes& body, const char* charset) {
    ns::HTTPHeaderFields fields{{"Content-Type", std::string("application/json; charset=") + charset}};
    setResponse(ns::HTTPURLResponse::create(ns::URL::URLWithString("https://gateway.example/rpc"), 200, "HTTP/1.1", fields),
                body);
  }
};

struct ResultType {
  const char* returnType;
  const char* elementClass;
};
constexpr ResultType kTypes[] = {
    {"@\"NSString\"", nullptr},
    {"B", nullptr},
    {"@\"NSNumber\"", nullptr},
    {"@\"NSDate\"", nullptr},
    {"@\"NSDictionary\"", "TSCENTERAppListResult"},
    {"@\"NSArray\"", "TSCENTERAppListCmdResult"},
    {"@\"TSCENTERDeviceDataReportResult\"", nullptr},
    {"@\"TSCENTERAppListCmdResult\"", nullptr},
    {"@\"TSCENTERAppListResult\"", nullptr},
};
constexpr const char* kCharsets[] = {"utf-8", "gbk", "iso-8859-1", "utf-16"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  objc::runLoadHooks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ResultType& type = kTypes[data[0] % std::size(kTypes)];
  const char* charset = kCharsets[(data[0] / std::size(kTypes)) % std::size(kCharsets)];
  ns::Bytes body(data + 1, data + size);
  objc::ClassRef element = type.elementClass ? objc::getClass(type.elementClass) : nullptr;

  auto operation = std::make_shared<AnsweredOperation>();
  operation->answer(body, charset);
  ns::Value result = operation->resultJSON();
  if (result.isNil() && !operation->error() && operation->responseJSON().isNil()) __builtin_trap();
  if (!result.isNil()) {
    ns::ErrorRef error;
    DTJsonDecoder().decodeWithClassName(type.returnType, element, result, &error);
  }
  std::string text(body.begin(), body.end());
  DTJsonDecoder().decodeWithClassFromJSONString(objc::getClass("TSCENTERDeviceDataReportResult"), nullptr, text);

  // Request bodies are compressed; what inflates back must be the same bytes.
  if (auto packed = DTGZipUtil::compressGZip(body)) {
    ns::AnswerForm form;
    form.compressed = true;
    form.json = false;
    ns::DecodedAnswer back = ns::decodeAnswerBody(*packed, form);
    if (body.size() <= form.maxInflatedLength && (!back.ok() || back.bytes != body)) __builtin_trap();
  }
  return 0;
}
