// ns::PropertyListSerialization reads and writes property lists (the XML and binary forms)
// to and from ns::Value trees: settings files, bundle information and archives. Both codecs
// are our own so that 64-bit dates, unsigned integers and hostile input are all handled; the
// file helpers write atomically (a temporary file in the same folder, then a rename).
//
// Values: dictionaries (string keys, order kept), arrays, strings, numbers (booleans, signed
// and unsigned integers, reals), dates (ns::Value dates count from 1970; the files count from
// 2001 and are converted) and data. A keyed-archive reference (binary "UID") reads as the
// dictionary {"CF$UID": n}, as the XML form writes it, and that dictionary writes back as a
// UID in the binary form.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace ns {

enum NSPropertyListFormat : unsigned {
  NSPropertyListOpenStepFormat = 1,
  NSPropertyListXMLFormat_v1_0 = 100,
  NSPropertyListBinaryFormat_v1_0 = 200,
};

using NSPropertyListMutabilityOptions = unsigned;
inline constexpr NSPropertyListMutabilityOptions NSPropertyListImmutable = 0;
inline constexpr NSPropertyListMutabilityOptions NSPropertyListMutableContainers = 1;
inline constexpr NSPropertyListMutabilityOptions NSPropertyListMutableContainersAndLeaves = 2;

using NSPropertyListWriteOptions = unsigned;

// The most objects one property list may make: every value and every dictionary key counts one,
// an object the binary form shares counts, with all it holds, at every reference. Far beyond any
// settings file or archive we keep, yet a few MB of "<true/>" would otherwise expand to
// gigabytes. The readers refuse beyond it and the writers refuse to make such a list, so nothing
// we write is refused when it is read back.
inline constexpr std::size_t kPropertyListMaxObjects = std::size_t{1} << 18;

// The most bytes of text and data (strings, dictionary keys, data) one property list may make,
// an object the binary form shares counted again at every reference: a few KB of references to
// one long string would otherwise make gigabytes for whoever reads the strings. As much as the
// longest file the readers take holds.
inline constexpr std::size_t kPropertyListMaxBytes = std::size_t{64} << 20;

// What one read may make, and one write may hold: objects counted as for kPropertyListMaxObjects,
// bytes as for kPropertyListMaxBytes. A reader of a stored file names what its writer could have
// written; beyond it the whole read fails with NSPropertyListReadCorruptError.
struct PropertyListBudget {
  std::size_t objects = kPropertyListMaxObjects;
  std::size_t bytes = kPropertyListMaxBytes;
};

// What one read has made so far, held to its budget. Every reader (the property lists' and the
// keyed archives') counts through one, and a reader that shares what it decoded once charges its
// whole cost again at each later reference, so the count is what the reader's caller would make
// by walking the result.
class PropertyListMeter {
 public:
  struct Cost {
    std::size_t objects = 0;
    std::size_t bytes = 0;  // of strings, keys and data
  };

  explicit PropertyListMeter(const PropertyListBudget& budget) : budget_(budget) {}

  // Adds the cost; false, with *reason ("more than N objects"), when it would pass the budget.
  bool charge(Cost cost, std::string* reason);
  // Whether bytes more would still fit: checked before a long string or data is made.
  bool hasRoomFor(std::size_t bytes) const { return bytes <= budget_.bytes - spent_.bytes; }
  Cost spent() const { return spent_; }
  // What was charged since `before`: a shared object's cost, to charge again at its next reference.
  Cost since(Cost before) const { return {spent_.objects - before.objects, spent_.bytes - before.bytes}; }

 private:
  PropertyListBudget budget_;
  Cost spent_;
};

// Malformed data (NSCocoaErrorDomain; the reason under NSDebugDescription).
inline constexpr long NSPropertyListReadCorruptError = 3840;
// A value that a property list cannot hold.
inline constexpr long NSPropertyListWriteStreamError = 3851;

class PropertyListSerialization {
 public:
  // Reads either form (told apart by the "bplist00" header); nil and *error on malformed data or
  // on data that makes more than the budget. *format, when given, receives the form that was read.
  static Value propertyListWithData(const Bytes& data, NSPropertyListMutabilityOptions options = NSPropertyListImmutable,
                                    NSPropertyListFormat* format = nullptr, ErrorRef* error = nullptr,
                                    const PropertyListBudget& budget = {});

  // Writes the XML or the binary form; empty and *error (NSPropertyListWriteStreamError) when the
  // value holds something a property list cannot (nil, null, objects, non-string keys), or more
  // than the budget (objects and bytes counted as the readers count them), or when the written
  // form would be longer than kMaximumFileReadLength: what the readers would refuse under the same
  // budget is never written.
  static Bytes dataWithPropertyList(const Value& plist, NSPropertyListFormat format,
                                    NSPropertyListWriteOptions options = 0, ErrorRef* error = nullptr,
                                    const PropertyListBudget& budget = {});

  // Whether dataWithPropertyList would write the value, by its own checks and with its *error; a
  // store judges a value by this before it takes it, so that its next save cannot be refused. The
  // written form is made only when its length could come near kMaximumFileReadLength (the objects
  // and bytes counted tell otherwise). `depth` places the value that many arrays and dictionaries
  // deep in a larger list (a stored dictionary's member is at 1), where the nesting limit meets it
  // sooner; its objects, bytes and length are counted as the value's own.
  static bool propertyListIsValidForFormat(const Value& plist, NSPropertyListFormat format, ErrorRef* error = nullptr,
                                           int depth = 0, const PropertyListBudget& budget = {});

  // The whole file read as a property list; nil and *error when it is missing (file errors as
  // FileManager reports them), malformed or beyond the budget.
  static Value readFromFile(const std::string& path, NSPropertyListMutabilityOptions options = NSPropertyListImmutable,
                            NSPropertyListFormat* format = nullptr, ErrorRef* error = nullptr,
                            const PropertyListBudget& budget = {});

  // Writes the property list to path. Atomically: into a temporary file in the same folder,
  // flushed, then renamed over path, so readers see the old or the new file, never a mix.
  static bool writeToFile(const Value& plist, const std::string& path, bool atomically,
                          NSPropertyListFormat format = NSPropertyListXMLFormat_v1_0, ErrorRef* error = nullptr);
};

}  // namespace ns
