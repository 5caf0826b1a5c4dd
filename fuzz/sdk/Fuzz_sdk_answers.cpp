// Answers of the game-service server: JSON text read as the SDK reads it, then through the
// envelope and the entities built from answers (login verification, pay orders), and the
// loosely typed value readers over every member.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/JSONSerialization.h"
#include "sdk/SHttpEntityBase.h"
#include "sdk/SLoginVerify.h"
#include "sdk/SPayOrder.h"
#include "sdk/SValueReaders.h"

namespace {
void readMembers(const ns::Value& v) {
  auto d = v.dictionary();
  if (!d) return;
  for (auto& [key, value] : *d) {
    SIntegerValue(value);
    SIntValue(value);
    SFloatValue(value);
    STextValue(value);
    SDictionaryValue(value);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ns::Value answer = ns::JSONSerialization::JSONObjectWithData(ns::Bytes(data, data + size), 1u | 2u | 4u);
  SHttpEntityBase envelope(answer);
  SLoginVerify login(answer);
  SPayOrder order(answer);
  readMembers(answer);
  readMembers(answer["data"]);
  return 0;
}
