// Writes the gateway's JSON text from arrays, dictionaries and model objects by walking their
// declared properties, without hand-written mapping code. The text is compact, members appear in
// declaration (or insertion) order, booleans are written as 1 and 0, and nil or null model
// properties are left out. One encoder writes one value.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class DTJsonEncoder : public objc::Object {
 public:
  static std::shared_ptr<DTJsonEncoder> encoder();
  DTJsonEncoder();

  // Appends the object's JSON and returns the whole text. nil and dates append nothing; arrays
  // and dictionaries are written as such; anything else (texts and numbers included) as a model
  // object of its own class.
  const std::string& encodeObject(const ns::Value& object);
  void encodeArray(const ns::Array& array);
  void encodeDictionary(const ns::Dictionary& dictionary);
  // The object's properties as declared by `cls` and its ancestors (inherited ones first). With
  // `recursive` set no braces are written: the members go into an object already open.
  void encodeObject(const ns::Value& object, const objc::ClassRef& cls, bool recursive);

  // The text's JSON string followed by ",": control characters, the double quote and the
  // backslash escaped; the slash and non-ASCII characters as they are.
  std::string jsonValueFrom(std::string_view text) const;
  // "isHidden" -> "hidden"; other names unchanged.
  static std::string normalizePropertyName(const std::string& name);

  const std::string& JSONRepresentation() const { return json_; }
  void setJSONRepresentation(std::string text) { json_ = std::move(text); }

  std::string className() const override { return "DTJsonEncoder"; }

 private:
  enum class Place { InArray, InDictionary, AsProperty };
  void writeValue(const ns::Value& value, Place place);
  void appendJSONValue(std::string_view text);
  void trimTrailingComma();

  std::string json_;
};

// Removes a trailing "," from the text, before a closing bracket or brace.
void DTJsonTrimTrailingComma(std::string& text);
