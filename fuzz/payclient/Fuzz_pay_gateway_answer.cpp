// A gateway answer of any bytes, read as each answer kind (plain JSON, enveloped, gzip-marked),
// and its onload command text through the command reader. Must never crash, hang or grow
// without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzEnvironment.h"
#include "payclient/gateway/APayCommandParser.h"
#include "payclient/gateway/APayProcessor.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  installFuzzEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ns::Value bytes = ns::Value::data(data, size);
  APayRequestKey key;
  for (std::size_t i = 0; i < APayRequestKey::kLength; ++i) key.bytes[i] = 'a' + static_cast<char>(i % 26);
  for (APayZipType zip : {APayZipTypeNone, APayZipTypePlain, APayZipTypeGzip}) {
    ns::Value answer = APayProcessor::processRepData(bytes, zip, key, true);
    if (auto dict = answer.dictionary()) APayProcessor::processDataWithJson(*dict);
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  APayCommandParser::analyseJSCommand(text);
  return 0;
}
