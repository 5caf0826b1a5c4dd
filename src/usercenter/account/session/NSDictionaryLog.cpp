/*
 * Makes descriptionWithLocale the process's collection describer. It writes one tab-indented line
 * per entry or element and then removes the final comma. A static initializer installs it when the
 * library loads.
 */
#include "usercenter/account/session/NSDictionaryLog.h"

#include "platform/core/Description.h"

namespace {

void dropLastComma(std::string& text) {
  // Only the closing bracket follows the last entry's comma, so "{\n\ta : 1,\n}" becomes "{\n\ta :
  // 1\n}". An empty collection has no comma to drop.
  std::size_t comma = text.rfind(',');
  if (comma != std::string::npos) text.erase(comma, 1);
}

// Installed with the library, as the categories are attached when the program is loaded.
[[maybe_unused]] const bool kInstalled = (NSDictionaryLog::install(), true);

}  // namespace

std::string NSDictionaryLog::descriptionWithLocale(const ns::Value& collection) {
  if (auto dictionary = collection.dictionary()) {
    std::string text = "{\n";
    for (const auto& [key, value] : dictionary->entries()) {
      text += "\t" + key.description() + " : " + value.description() + ",\n";
    }
    text += "}";
    dropLastComma(text);
    return text;
  }
  if (auto array = collection.array()) {
    std::string text = "[\n";
    for (const ns::Value& element : array->values()) text += "\t" + element.description() + ",\n";
    text += "]";
    dropLastComma(text);
    return text;
  }
  return collection.description();
}

void NSDictionaryLog::install() {
  // The describer's int argument is not used.
  ns::setCollectionDescriber([](const ns::Value& collection, int) { return descriptionWithLocale(collection); });
}
