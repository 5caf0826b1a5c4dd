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
// an object the binary form shares counts once per reference. Far beyond any settings file or
// archive we keep, yet a few MB of "<true/>" would otherwise expand to gigabytes. The readers
// refuse beyond it and the writers refuse to make such a list, so nothing we write is refused
// when it is read back.
inline constexpr std::size_t kPropertyListMaxObjects = std::size_t{1} << 18;

// Malformed data (NSCocoaErrorDomain; the reason under NSDebugDescription).
inline constexpr long NSPropertyListReadCorruptError = 3840;
// A value that a property list cannot hold.
inline constexpr long NSPropertyListWriteStreamError = 3851;

class PropertyListSerialization {
 public:
  // Reads either form (told apart by the "bplist00" header); nil and *error on malformed data.
  // *format, when given, receives the form that was read.
  static Value propertyListWithData(const Bytes& data, NSPropertyListMutabilityOptions options = NSPropertyListImmutable,
                                    NSPropertyListFormat* format = nullptr, ErrorRef* error = nullptr);

  // Writes the XML or the binary form; empty and *error (NSPropertyListWriteStreamError) when the
  // value holds something a property list cannot (nil, null, objects, non-string keys), or more
  // than kPropertyListMaxObjects objects, or when the written form would be longer than
  // kMaximumFileReadLength: what the readers would refuse is never written.
  static Bytes dataWithPropertyList(const Value& plist, NSPropertyListFormat format,
                                    NSPropertyListWriteOptions options = 0, ErrorRef* error = nullptr);

  // The whole file read as a property list; nil and *error when it is missing (file errors as
  // FileManager reports them) or malformed.
  static Value readFromFile(const std::string& path, NSPropertyListMutabilityOptions options = NSPropertyListImmutable,
                            NSPropertyListFormat* format = nullptr, ErrorRef* error = nullptr);

  // Writes the property list to path. Atomically: into a temporary file in the same folder,
  // flushed, then renamed over path, so readers see the old or the new file, never a mix.
  static bool writeToFile(const Value& plist, const std::string& path, bool atomically,
                          NSPropertyListFormat format = NSPropertyListXMLFormat_v1_0, ErrorRef* error = nullptr);
};

}  // namespace ns
