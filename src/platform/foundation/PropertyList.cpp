/*
 * Reads and writes property lists for ns::PropertyListSerialization, choosing the binary or the
 * XML codec and checking values against a PropertyListBudget on both paths. Writing first runs
 * validate, which walks the value, refuses what a property list cannot hold and charges each value
 * and key to a PropertyListMeter. writeChecked then writes and measures the result, so
 * dataWithPropertyList and propertyListIsValidForFormat share one judgement. Reading dispatches on
 * the header and passes the same budget on to the codecs. The file helpers wrap these with a
 * bounded file read and an atomic or direct write, and the date helpers convert between seconds
 * since 1970 and the text form.
 */
#include "platform/foundation/PropertyList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyListCodec.h"

namespace ns {

// All or nothing: when either count would pass the budget nothing is added, so a failed charge
// leaves spent_ as it was. With 10 objects budgeted and 9 spent, a cost of 2 objects fails because
// 2 > 1.
bool PropertyListMeter::charge(Cost cost, std::string* reason) {
  // spent_ never passes the budget, so neither difference wraps.
  if (cost.objects > budget_.objects - spent_.objects) {
    if (reason) *reason = "more than " + std::to_string(budget_.objects) + " objects";
    return false;
  }
  // Objects are checked first, so a cost over both limits reports only the object limit.
  if (cost.bytes > budget_.bytes - spent_.bytes) {
    if (reason) *reason = "more than " + std::to_string(budget_.bytes) + " bytes of text and data";
    return false;
  }
  spent_.objects += cost.objects;
  spent_.bytes += cost.bytes;
  return true;
}

namespace plist {

// Builds the error for input the readers refuse, with the reason stored under
// NSDebugDescriptionErrorKey.
ErrorRef corruptError(const std::string& reason) {
  return Error::make(NSCocoaErrorDomain, NSPropertyListReadCorruptError,
                     Dictionary{{NSDebugDescriptionErrorKey, reason}});
}

// Builds the error for a value the writer refuses; the message carries the format's numeric value,
// such as 100 for XML, and what was wrong.
ErrorRef invalidError(NSPropertyListFormat format, const std::string& what) {
  return Error::make(NSCocoaErrorDomain, NSPropertyListWriteStreamError,
                     Dictionary{{NSDebugDescriptionErrorKey,
                                 "Property list invalid for format: " + std::to_string(static_cast<unsigned>(format)) +
                                     " (" + what + ")"}});
}

namespace {

// Names a kind for error messages in CF type names; the trailing return covers a kind value
// outside the listed enumerators.
const char* typeName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil: return "nil";
    case Value::Kind::Null: return "CFNull";
    case Value::Kind::Number: return "CFNumber";
    case Value::Kind::String: return "CFString";
    case Value::Kind::Data: return "CFData";
    case Value::Kind::Date: return "CFDate";
    case Value::Kind::Array: return "CFArray";
    case Value::Kind::Dictionary: return "CFDictionary";
    case Value::Kind::Object: return "NSObject";
  }
  return "?";
}

// Counts objects (each value and each key) and bytes (each string, key and data, every time it
// occurs) as the readers do, so a list written within a budget is read back within it.
bool validate(const Value& v, NSPropertyListFormat format, int depth, PropertyListMeter& meter, ErrorRef* error) {
  // Every refusal builds its error here. A nested call that fails sets its own error and returns
  // false, and the callers return at once, so the first failing check decides *error.
  auto fail = [&](const std::string& what) {
    if (error) *error = invalidError(format, what);
    return false;
  };
  std::string reason;
  // Each charge writes its refusal into reason, which fail then reports.
  auto counted = [&](std::size_t objects, std::size_t bytes) { return meter.charge({objects, bytes}, &reason); };
  switch (v.kind()) {
    case Value::Kind::String:
      // Strings and data charge one object plus their byte length; numbers and dates charge one
      // object only.
      return counted(1, v.string()->size()) || fail(reason);
    case Value::Kind::Data:
      return counted(1, v.bytes()->size()) || fail(reason);
    case Value::Kind::Number:
    case Value::Kind::Date:
      return counted(1, 0) || fail(reason);
    case Value::Kind::Array:
      // The container is charged before the depth check. With depth starting at 0, a container at
      // depth kMaxDepth is refused, so at most kMaxDepth levels of containers nest, while leaves
      // may sit one level deeper.
      if (!counted(1, 0)) return fail(reason);
      if (depth >= kMaxDepth) return fail("too many nested arrays or dictionaries");
      for (const Value& item : v.array()->values())
        if (!validate(item, format, depth + 1, meter, error)) return false;
      return true;
    case Value::Kind::Dictionary:
      if (!counted(1, 0)) return fail(reason);
      if (depth >= kMaxDepth) return fail("too many nested arrays or dictionaries");
      for (const auto& [key, value] : v.dictionary()->entries()) {
        // Each key is checked and charged, one object plus its bytes, before its value, matching
        // how the readers count keys.
        if (!key.isString())
          return fail(std::string("property list dictionaries may only have keys which are CFStrings, not '") +
                      typeName(key) + "'");
        if (!counted(1, key.string()->size())) return fail(reason);
        if (!validate(value, format, depth + 1, meter, error)) return false;
      }
      return true;
    case Value::Kind::Object:
      // Custom objects and every remaining kind, nil and null included, are refused; Object is
      // handled apart only to name its own class.
      return fail("property lists cannot contain objects of type '" + v.object()->className() + "'");
    default:
      return fail(std::string("property lists cannot contain objects of type '") + typeName(v) + "'");
  }
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the era-based method).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // For 1970-01-01, January moves the year back to 1969 so that years start in March: era 4, yoe
  // 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Floor division for negative years: y = -1 gives era -1, not 0, so yoe stays within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil. z = -1 gives era 4, doe 135079, yoe 369, doy 305, mp 9, and so
// 1969-12-31; the year is found March-based and moved up by one for January and February.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

}  // namespace

// Clamps a negative depth to 0 and starts a fresh meter on each call; *spent is written only when
// the value passes, holding the objects and bytes it was charged.
bool validatePropertyList(const Value& v, NSPropertyListFormat format, const PropertyListBudget& budget,
                          ErrorRef* error, int depth, PropertyListMeter::Cost* spent) {
  PropertyListMeter meter(budget);
  if (!validate(v, format, std::max(depth, 0), meter, error)) return false;
  if (spent) *spent = meter.spent();
  return true;
}

// True only for a dictionary of exactly one entry, keyed "CF$UID", whose number is neither a real
// nor a boolean and, when signed, not negative; unsigned numbers pass at any value.
bool isUIDDictionary(const Dictionary& d, std::uint64_t* uid) {
  if (d.count() != 1) return false;
  const auto& [key, value] = d.entries().front();
  const std::string* k = key.string();
  const Number* n = value.number();
  if (!k || *k != "CF$UID" || !n || n->isFloatingPoint() || n->isBool()) return false;
  if (n->kind() == Number::Kind::Int && n->longLongValue() < 0) return false;
  if (uid) *uid = n->unsignedLongLongValue();
  return true;
}

// Stores values up to INT64_MAX as signed numbers and larger ones as unsigned, so isUIDDictionary
// accepts what this makes; a result that is not mutable is frozen.
Value makeUIDDictionary(std::uint64_t uid, bool mutableContainer) {
  Dictionary d;
  d.setObject(Value(uid <= static_cast<std::uint64_t>(INT64_MAX) ? Number::fromInt(static_cast<std::int64_t>(uid))
                                                                : Number::fromUInt(uid)),
              "CF$UID");
  if (!mutableContainer) freeze(d);
  return Value(d);
}

std::string dateText(double secondsSince1970) {
  // Beyond ten thousand years either way the text form has no meaning; clamp.
  constexpr double kLimit = 315537897600.0;
  // Non-finite input becomes 0, which prints as 1970-01-01T00:00:00Z; the floor drops any fraction
  // of a second.
  double s = std::isfinite(secondsSince1970) ? std::clamp(secondsSince1970, -kLimit, kLimit) : 0.0;
  auto whole = static_cast<std::int64_t>(std::floor(s));
  // Floor division by whole days, so times before 1970 land on the previous day: whole = -1 gives
  // days = -1 and secondOfDay 86399, printed as 1969-12-31T23:59:59Z.
  std::int64_t days = whole >= 0 ? whole / 86400 : -((-whole + 86399) / 86400);
  auto secondOfDay = static_cast<unsigned>(whole - days * 86400);
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[48];
  // Negative years print with a leading minus, which parseDateText reads back as a negative year.
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(y), m, d,
                secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  return buf;
}

// Accepts an optional minus, a year of one to six digits, then optional -MM, -DD, THH, :MM, :SS
// and .fraction in that order, each only after the one before, and an optional Z; anything left
// after that fails. "2001" alone reads as 2001-01-01T00:00:00.
bool parseDateText(std::string_view t, double* secondsSince1970) {
  std::size_t p = 0;
  // Reads up to maxDigits digits at p and fails with fewer than minDigits; p is left after the
  // digits read.
  auto number = [&](int minDigits, int maxDigits, std::int64_t& out) {
    int n = 0;
    out = 0;
    while (p < t.size() && n < maxDigits && t[p] >= '0' && t[p] <= '9') {
      out = out * 10 + (t[p++] - '0');
      ++n;
    }
    return n >= minDigits;
  };
  bool negativeYear = p < t.size() && t[p] == '-';
  if (negativeYear) ++p;
  std::int64_t year, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  if (!number(1, 6, year)) return false;
  if (negativeYear) year = -year;
  // Later parts are optional, as older writers left them out.
  if (p < t.size() && t[p] == '-') {
    ++p;
    if (!number(2, 2, month)) return false;
    if (p < t.size() && t[p] == '-') {
      ++p;
      if (!number(2, 2, day)) return false;
    }
  }
  double fraction = 0;
  if (p < t.size() && t[p] == 'T') {
    ++p;
    if (!number(2, 2, hour)) return false;
    if (p < t.size() && t[p] == ':') {
      ++p;
      if (!number(2, 2, minute)) return false;
      if (p < t.size() && t[p] == ':') {
        ++p;
        if (!number(2, 2, second)) return false;
        if (p < t.size() && t[p] == '.') {
          ++p;
          double scale = 0.1;
          std::size_t start = p;
          while (p < t.size() && t[p] >= '0' && t[p] <= '9') {
            fraction += (t[p++] - '0') * scale;
            scale /= 10;
          }
          // A dot must be followed by at least one digit.
          if (p == start) return false;
        }
      }
    }
  }
  if (p < t.size() && t[p] == 'Z') ++p;
  if (p != t.size()) return false;
  // Ranges are checked only after the whole text is read; day is checked against 31 whatever the
  // month, and a second of 60 is let through.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  *secondsSince1970 = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second) + fraction;
  return true;
}

}  // namespace plist

// Any options value other than NSPropertyListImmutable gives mutable containers. Data starting
// with "bplist" goes to the binary reader and everything else to the XML reader; *format is set
// only when a value comes back.
Value PropertyListSerialization::propertyListWithData(const Bytes& data, NSPropertyListMutabilityOptions options,
                                                      NSPropertyListFormat* format, ErrorRef* error,
                                                      const PropertyListBudget& budget) {
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  bool mutableContainers = options != NSPropertyListImmutable;
  // Empty data is refused here, before either codec sees it.
  if (data.empty()) {
    if (error) *error = plist::corruptError("Cannot parse a NULL or zero-length data");
    return Value();
  }
  if (plist::isBinary(text)) {
    Value v = plist::readBinary(text, mutableContainers, budget, error);
    if (!v.isNil() && format) *format = NSPropertyListBinaryFormat_v1_0;
    return v;
  }
  Value v = plist::readXML(text, mutableContainers, budget, error);
  if (!v.isNil() && format) *format = NSPropertyListXMLFormat_v1_0;
  return v;
}

namespace {

// The writer's checks, and the writing: the one path by which dataWithPropertyList writes and
// propertyListIsValidForFormat judges. Without `data` the list is written only to be measured, and
// only when what validation counted leaves room for a form longer than a file reader takes.
bool writeChecked(const Value& plist, NSPropertyListFormat format, int depth, const PropertyListBudget& budget,
                  Bytes* data, ErrorRef* error) {
  // Only the XML and binary forms are written; OpenStep and any other value fail here, before
  // validation.
  if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) {
    if (error)
      *error = Error::make(NSCocoaErrorDomain, NSPropertyListWriteStreamError,
                           Dictionary{{NSDebugDescriptionErrorKey, "Unsupported property list format: " +
                                                                       std::to_string(static_cast<unsigned>(format))}});
    return false;
  }
  PropertyListMeter::Cost cost;
  // depth is passed through so that a member checked on its own meets the nesting limit as it
  // would in place.
  if (!plist::validatePropertyList(plist, format, budget, error, depth, &cost)) return false;
  // Measures without writing: when binaryLengthBound of the counted cost already fits
  // kMaximumFileReadLength, the binary form cannot be too long. The XML form is always written in
  // order to measure it.
  if (!data && format == NSPropertyListBinaryFormat_v1_0 && plist::binaryLengthBound(cost) <= kMaximumFileReadLength)
    return true;
  Bytes written;
  if (format == NSPropertyListBinaryFormat_v1_0) {
    written = plist::writeBinary(plist);
  } else {
    std::string text = plist::writeXML(plist);
    written.assign(text.begin(), text.end());
  }
  // A file longer than the file reader takes would lose everything in it at the next start.
  if (written.size() > kMaximumFileReadLength) {
    // kMaximumFileReadLength >> 20 gives the limit in MB for the message.
    if (error)
      *error = plist::invalidError(format, "the written form is longer than " +
                                               std::to_string(kMaximumFileReadLength >> 20) + " MB");
    return false;
  }
  // *data is set only on success, so a failed write leaves dataWithPropertyList's result empty.
  if (data) *data = std::move(written);
  return true;
}

}  // namespace

// The options are ignored; any refusal returns empty Bytes, with *error set by writeChecked.
Bytes PropertyListSerialization::dataWithPropertyList(const Value& plist, NSPropertyListFormat format,
                                                      NSPropertyListWriteOptions, ErrorRef* error,
                                                      const PropertyListBudget& budget) {
  Bytes data;
  if (!writeChecked(plist, format, 0, budget, &data, error)) return Bytes();
  return data;
}

// Runs the same checks as dataWithPropertyList with no output buffer and the caller's depth; only
// writeChecked's measuring shortcut and the nesting start differ.
bool PropertyListSerialization::propertyListIsValidForFormat(const Value& plist, NSPropertyListFormat format,
                                                             ErrorRef* error, int depth,
                                                             const PropertyListBudget& budget) {
  return writeChecked(plist, format, depth, budget, nullptr, error);
}

// The file is read only up to kMaximumFileReadLength, the same limit the writer keeps written
// forms under; on failure the errno from FileManager becomes a read file error.
Value PropertyListSerialization::readFromFile(const std::string& path, NSPropertyListMutabilityOptions options,
                                              NSPropertyListFormat* format, ErrorRef* error,
                                              const PropertyListBudget& budget) {
  int e = 0;
  std::optional<Bytes> data = FileManager::readRegularFile(path, kMaximumFileReadLength, &e);
  if (!data) {
    if (error) *error = fileError(e, path, false);
    return Value();
  }
  return propertyListWithData(*data, options, format, error, budget);
}

// Writes with the default budget; an empty result from dataWithPropertyList means refusal, with
// *error already set.
bool PropertyListSerialization::writeToFile(const Value& plist, const std::string& path, bool atomically,
                                            NSPropertyListFormat format, ErrorRef* error) {
  Bytes data = dataWithPropertyList(plist, format, 0, error);
  if (data.empty()) return false;
  if (atomically) return FileManager::writeAtomically(path, data, error);
  // The direct path truncates the file first, so a failed write can leave a partial file; mode
  // 0644 applies only when the file is created, subject to the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = fileError(errno, path, true);
    return false;
  }
  std::size_t done = 0;
  // Loops because write may store fewer bytes than asked; on EINTR the same range is retried.
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may change it.
      int e = errno;
      ::close(fd);
      if (error) *error = fileError(e, path, true);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // A failing close is reported too, since it can be the first sign that the data was not stored.
  if (::close(fd) != 0) {
    if (error) *error = fileError(errno, path, true);
    return false;
  }
  return true;
}

}  // namespace ns
