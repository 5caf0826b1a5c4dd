/*
 * Builds compact JSON text in one growing buffer, json_, by walking arrays, dictionaries and the
 * properties registered for model classes. encodeObject picks the container writer or the property
 * walk. Each of these hands every member to writeValue, which appends the member's text followed
 * by a comma; the closer then drops that last comma before its bracket or brace. Strings pass
 * through appendJSONValue, which copies unescaped runs whole and escapes only the bytes marked in
 * a shared lookup table. Nothing clears json_, so a second encodeObject call appends to the first
 * text.
 */
#include "rpc/DTJsonEncoder.h"

#include <cmath>
#include <cstdio>

#include "platform/core/Exception.h"
#include "rpc/DTNumber.h"

namespace {

// The characters written escaped: U+0000 to U+001F, the double quote and the backslash. Built
// once, read-only afterwards.
struct EscapeSet {
  // Indexed by byte value, so lookups need an unsigned char index. Bytes from 0x80 up stay false,
  // which leaves UTF-8 sequences as they are.
  bool member[256] = {};
  EscapeSet() {
    for (int c = 0; c < 0x20; ++c) member[c] = true;
    member[static_cast<unsigned char>('"')] = true;
    member[static_cast<unsigned char>('\\')] = true;
  }
};

// A function-local static is built on first use (C++11 makes that initialisation thread-safe) and
// only read afterwards.
const EscapeSet& escapeSet() {
  static const EscapeSet set;
  return set;
}

// Dates travel as milliseconds since 1970, the form the decoder reads back.
std::string dateJSONText(double secondsSince1970) {
  // Rounds to the nearest millisecond: 1.5 s gives 1500 and 0.0004 s gives 0.
  return std::to_string(static_cast<long long>(std::llround(secondsSince1970 * 1000.0)));
}

}  // namespace

void DTJsonTrimTrailingComma(std::string& text) {
  // Does nothing on empty text. After an empty array the last character is '[', so the text closes
  // as [].
  if (!text.empty() && text.back() == ',') text.pop_back();
}

std::shared_ptr<DTJsonEncoder> DTJsonEncoder::encoder() { return std::make_shared<DTJsonEncoder>(); }

DTJsonEncoder::DTJsonEncoder() { json_.reserve(128); }

void DTJsonEncoder::trimTrailingComma() { DTJsonTrimTrailingComma(json_); }

const std::string& DTJsonEncoder::encodeObject(const ns::Value& object) {
  switch (object.kind()) {
    case ns::Value::Kind::Nil:
    case ns::Value::Kind::Date:
      break;
    case ns::Value::Kind::Array:
      encodeArray(*object.array());
      break;
    case ns::Value::Kind::Dictionary:
      encodeDictionary(*object.dictionary());
      break;
    default:
      encodeObject(object, objc::classOf(object), false);
      break;
  }
  return json_;
}

void DTJsonEncoder::encodeArray(const ns::Array& array) {
  json_ += '[';
  // Each item ends with a comma from writeValue. A nil item appends nothing, so it drops out of
  // the array instead of becoming null.
  for (const ns::Value& item : array.values()) writeValue(item, Place::InArray);
  trimTrailingComma();
  json_ += ']';
}

void DTJsonEncoder::encodeDictionary(const ns::Dictionary& dictionary) {
  json_ += '{';
  for (const auto& [key, value] : dictionary.entries()) {
    json_ += '"';
    // A key that is not text is written as its description.
    if (const std::string* s = key.string()) json_ += *s;
    else json_ += key.description();
    json_ += "\":";
    writeValue(value, Place::InDictionary);
  }
  trimTrailingComma();
  json_ += '}';
}

void DTJsonEncoder::encodeObject(const ns::Value& object, const objc::ClassRef& cls, bool recursive) {
  if (!recursive) json_ += '{';
  if (cls) {
    objc::ClassRef super = cls->superclass();
    // Ancestors are walked first, so inherited properties come before the class's own. recursive
    // is true so the ancestor opens no braces of its own. The climb stops below NSObject and
    // NSDate, whose properties are never written.
    if (super && super->name() != "NSObject" && super->name() != "NSDate") encodeObject(object, super, true);
    // With no underlying object the braces are still written, giving {}.
    if (objc::ObjectRef target = object.object()) {
      for (const objc::Property* property : cls->properties()) {
        ns::Value value;
        try {
          value = property->get(*target);
        } catch (const objc::Exception&) {
          continue;  // a property that cannot be read is left out
        }
        // Nil and null property values are skipped entirely rather than written as null.
        if (value.isNil() || value.isNull()) continue;
        json_ += '"';
        json_ += property->name();
        json_ += "\":";
        writeValue(value, Place::AsProperty);
      }
    }
  }
  if (!recursive) {
    trimTrailingComma();
    json_ += '}';
  }
}

void DTJsonEncoder::writeValue(const ns::Value& value, Place place) {
  // Every branch except nil and string falls through to the trailing comma. Strings return early
  // because appendJSONValue writes its own closing quote and comma.
  switch (value.kind()) {
    case ns::Value::Kind::Nil:
      return;  // cannot stand in a container; a property holding it was left out
    case ns::Value::Kind::String:
      appendJSONValue(*value.string());
      return;
    case ns::Value::Kind::Number:
      // As it was written, when its reader kept that (a number from an answer sent on).
      json_ += value.description();
      break;
    case ns::Value::Kind::Date:
      json_ += dateJSONText(*value.dateValue());
      break;
    case ns::Value::Kind::Null:
      // Only inside an array is null written as the literal null. Elsewhere it goes to the
      // model-object walk with its own class.
      if (place == Place::InArray) json_ += "null";
      else encodeObject(value, objc::classOf(value), false);
      break;
    case ns::Value::Kind::Object:
      // A number box is written as its bare number in arrays and as a property. Inside a
      // dictionary it is walked as a model instead, so it appears as an object with a number
      // member.
      if (auto box = std::dynamic_pointer_cast<DTNumber>(value.object()); box && place != Place::InDictionary) {
        json_ += box->description();
        break;
      }
      encodeObject(value);
      break;
    default:
      encodeObject(value);
      break;
  }
  json_ += ',';
}

void DTJsonEncoder::appendJSONValue(std::string_view text) {
  const EscapeSet& escapes = escapeSet();
  json_ += '"';
  // run marks where the stretch not yet copied begins. For a"b: at i=1, "a" is copied and run
  // becomes 2; the closing append then copies "b".
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!escapes.member[c]) continue;
    json_.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '\b': json_ += "\\b"; break;
      case '\t': json_ += "\\t"; break;
      case '\n': json_ += "\\n"; break;
      case '\f': json_ += "\\f"; break;
      case '\r': json_ += "\\r"; break;
      case '"': json_ += "\\\""; break;
      case '\\': json_ += "\\\\"; break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        json_ += buf;
      }
    }
  }
  json_.append(text.data() + run, text.size() - run);
  json_ += "\",";
}

std::string DTJsonEncoder::jsonValueFrom(std::string_view text) const {
  DTJsonEncoder scratch;
  scratch.json_.clear();
  scratch.json_.reserve(100);
  scratch.appendJSONValue(text);
  // The text is built in a separate encoder, so this encoder's own json_ is left untouched.
  return std::move(scratch.json_);
}

std::string DTJsonEncoder::normalizePropertyName(const std::string& name) {
  // Applies only when the third character is an upper-case ASCII letter: isHidden becomes hidden,
  // while island and is stay as they are.
  if (name.size() > 2 && name[0] == 'i' && name[1] == 's' && name[2] >= 'A' && name[2] <= 'Z')
    return std::string(1, static_cast<char>(name[2] - 'A' + 'a')) + name.substr(3);
  return name;
}
