// Reader of localisation tables (".strings" files): the text form `"key" = "value";` with
// comments and escapes, in UTF-8 or UTF-16 (byte-order mark or not), and tables stored as XML or
// binary property lists. Bundles use it to answer localizedStringForKey.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace ns {

class StringsTable {
 public:
  // The table's key -> value dictionary (string keys, string values, in file order; a later
  // duplicate key wins). nullopt, with a reason in *error (Cocoa domain, 3840 "property list
  // parse error"), when the text does not parse.
  static std::optional<Dictionary> parse(const Bytes& bytes, ErrorRef* error = nullptr);

  // The text form only (already decoded to UTF-16).
  static std::optional<Dictionary> parseText(std::u16string_view text, std::string* reason = nullptr);
};

}  // namespace ns
