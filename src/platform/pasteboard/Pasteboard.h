// Pasteboards: the general pasteboard and named pasteboards, places where apps leave items
// (dictionaries of type -> value) for themselves and for other apps of the same device.
//
// Every pasteboard is a file in the device directory ("Pasteboards/", mode 0700; files 0600), so
// all app containers of the emulated device, in any process, share them, and each read sees the
// latest write of any process. A persistent pasteboard stays until it is removed; one that is not
// persistent disappears when the process that made it (or last marked it) ends.
//
// Values must be property-list values (text, data, numbers, dates, arrays, dictionaries).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace ui {

// The name under which the general pasteboard is kept.
inline constexpr const char* UIPasteboardNameGeneral = "gamehost.pasteboard.general";
// Uniform type identifiers of text.
inline constexpr const char* kUTTypeUTF8PlainText = "public.utf8-plain-text";
inline constexpr const char* kUTTypePlainText = "public.plain-text";
inline constexpr const char* kUTTypeText = "public.text";

class Pasteboard : public objc::Object {
 public:
  // The device-wide pasteboard that copy and paste use; always there and persistent.
  static std::shared_ptr<Pasteboard> generalPasteboard();
  // The named pasteboard; when it does not exist, a new empty one if `create`, else nullptr. An
  // empty name gives nullptr. Names may hold any characters: they never reach a path unescaped.
  // Within a process one name gives one object.
  static std::shared_ptr<Pasteboard> pasteboardWithName(const std::string& name, bool create);
  // A new pasteboard under a fresh unique name.
  static std::shared_ptr<Pasteboard> pasteboardWithUniqueName();
  // Deletes the named pasteboard with its items (the general pasteboard only loses its items).
  // Objects already held for it read as empty; writing through them makes it again.
  static void removePasteboardWithName(const std::string& name);

  const std::string& name() const { return name_; }
  bool isPersistent() const;
  // Not persistent: the pasteboard ends with the calling process. Ignored for the general one.
  void setPersistent(bool persistent);
  // Goes up by one with every change of the items, in whichever process made it.
  long changeCount() const;

  // Every item; each a dictionary of type -> value.
  ns::Array items() const;
  long numberOfItems() const;
  // Replaces / extends the items. Items must be dictionaries with text keys and property-list
  // values; false (and nothing changes) otherwise, or when the file cannot be written.
  bool setItems(const ns::Array& items);
  bool addItems(const ns::Array& items);
  // Types of the first item.
  std::vector<std::string> pasteboardTypes() const;
  bool containsPasteboardTypes(const std::vector<std::string>& types) const;

  // The first item holding `type`: its value, or its value as data (text as its UTF-8 bytes).
  ns::Value valueForPasteboardType(const std::string& type) const;
  std::optional<ns::Bytes> dataForPasteboardType(const std::string& type) const;
  // Replace all items with one item holding the value under `type`.
  bool setValue(const ns::Value& value, const std::string& type);
  bool setData(const ns::Bytes& data, const std::string& type);

  // The first item's text (under a text type, as text or UTF-8 data); nullopt when none.
  std::optional<std::string> string() const;
  bool setString(const std::string& text);
  // The text of every item that has one.
  std::vector<std::string> strings() const;
  bool setStrings(const std::vector<std::string>& texts);

  std::string className() const override { return "UIPasteboard"; }
  std::string description() const override;

  explicit Pasteboard(std::string name);

 private:
  struct Snapshot;
  Snapshot read() const;
  // The file that holds the snapshot, as update() writes it.
  ns::Value fileFor(const Snapshot& snap) const;
  bool update(const std::function<bool(Snapshot&)>& change);
  std::string path() const;

  std::string name_;
  bool general_ = false;
  // Whether the pasteboard was persistent when this object last saw it: what it is made again
  // with after a removal. Any thread that reads or writes the pasteboard sets it.
  mutable std::atomic<bool> persistent_{false};
};

}  // namespace ui
