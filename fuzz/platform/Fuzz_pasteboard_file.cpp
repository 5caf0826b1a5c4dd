// A pasteboard's file as any process of the device (or anything else with the device folder) may
// have left it, read back through every reading call and then written through: the first byte
// picks the general pasteboard or a named one, the rest is the file. Whatever the file holds, the
// items handed out are dictionaries, what was read is written back (a change adding nothing is
// taken), an added item is one more item, and nothing throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzEnvironment.h"
#include "platform/foundation/Sandbox.h"
#include "platform/pasteboard/Pasteboard.h"

namespace {

constexpr const char* kNamed = "fuzzboard";

void putFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  // Names of letters, digits and inner dots are their own file names.
  const std::string folder = ns::Sandbox::deviceDirectory() + "/Pasteboards";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::ofstream out(folder + "/" + name + ".pasteboard", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

void readAll(const ui::Pasteboard& board) {
  const ns::Array items = board.items();
  for (const auto& item : items.values())
    if (!item.dictionary()) __builtin_trap();
  board.changeCount();
  board.isPersistent();
  board.pasteboardTypes();
  board.containsPasteboardTypes({ui::kUTTypeUTF8PlainText, "public.data"});
  board.valueForPasteboardType(ui::kUTTypeUTF8PlainText);
  board.dataForPasteboardType("public.data");
  board.string();
  board.strings();
  board.description();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  installFuzzEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool general = data[0] & 1;
  const std::string name = general ? ui::UIPasteboardNameGeneral : kNamed;
  putFile(name, data + 1, size - 1);
  auto board = general ? ui::Pasteboard::generalPasteboard() : ui::Pasteboard::pasteboardWithName(name, false);
  if (!board) return 0;  // not a pasteboard of this name (damaged, or its owner has gone)
  readAll(*board);
  const long before = board->numberOfItems();
  if (!board->addItems(ns::Array())) __builtin_trap();
  if (board->addItems(ns::Array{ns::Value(ns::Dictionary{{ui::kUTTypeUTF8PlainText, "added"}})})) {
    if (board->numberOfItems() != before + 1) __builtin_trap();
    readAll(*board);
  }
  ui::Pasteboard::removePasteboardWithName(name);
  return 0;
}
