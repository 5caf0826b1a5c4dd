/*
 * Four setters that put a request parameter into a dictionary and differ only in what a nil value
 * becomes: the empty text, null, the number 0, or no entry at all, which leaves whatever the key
 * already held.
 */
#include "usercenter/account/session/RequestParameters.h"

void NSMutableDictionaryHTTP::setObjectForField(ns::Dictionary& dictionary, const ns::Value& value,
                                                const ns::Value& key) {
  dictionary.setObject(value.isNil() ? ns::Value("") : value, key);
}

void NSMutableDictionaryHTTP::setObjectForFKField(ns::Dictionary& dictionary, const ns::Value& value,
                                                  const ns::Value& key) {
  dictionary.setObject(value.isNil() ? ns::Value::null() : value, key);
}

void NSMutableDictionaryHTTP::setObjectForTMField(ns::Dictionary& dictionary, const ns::Value& value,
                                                  const ns::Value& key) {
  dictionary.setObject(value.isNil() ? ns::Value(0) : value, key);
}

void NSMutableDictionaryHTTP::setObjectForOPField(ns::Dictionary& dictionary, const ns::Value& value,
                                                  const ns::Value& key) {
  if (!value.isNil()) dictionary.setObject(value, key);
}
