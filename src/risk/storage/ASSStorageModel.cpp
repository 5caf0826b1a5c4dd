/*
 * Builds the stored identity from a report answer and writes it as a four-field JSON object. Its
 * keys are the same ones loadStorageModelFromKeychain reads back.
 */
#include "risk/storage/ASSStorageModel.h"

#include "risk/storage/ASSJsonWrapper.h"

namespace risk {

namespace {
// Only a string value counts; a number or an absent key gives nullopt.
std::optional<std::string> text(const ns::Dictionary& d, const char* key) {
  ns::Value v = d.objectForKey(key);
  if (v.string()) return *v.string();
  return std::nullopt;
}
}  // namespace

ASSStorageModelRef ASSStorageModel::storageModelWithResponse(const ns::Dictionary& answer, const std::string& hash) {
  auto model = std::make_shared<ASSStorageModel>();
  model->apdid = text(answer, "apdid");
  model->timeStamp = text(answer, "time");
  model->localToken = text(answer, "token");
  // The hash comes from the caller, not from the answer, so it records what was sent.
  model->staticInfoHash = hash;
  return model;
}

ns::Dictionary ASSStorageModel::dictionaryDescription() const {
  return ns::Dictionary{{"apdid", apdid.value_or("")},
                        {"statichash", staticInfoHash.value_or("")},
                        {"token", localToken.value_or("")},
                        {"time", timeStamp.value_or("")}};
}

std::optional<std::string> ASSStorageModel::jsonDescription() const {
  return ASSJsonWrapper::convertToJsonStringWithDictionary(ns::Value(dictionaryDescription()));
}

}  // namespace risk
