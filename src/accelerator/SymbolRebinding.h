// A small symbol-rebinding facility: the imports of a named C function in every loaded image
// (the program, its libraries, and every image loaded later) are pointed at a replacement, and
// the previous binding is handed back so the replacement can call on to it. Built on the
// loader's import slots (platform/dyld), which also says what no import rewrite can reach.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/dyld/Image.h"
#include "platform/dyld/SymbolSlots.h"

namespace accelerator {

// One requested rebinding.
struct SymbolRebinding {
  const char* name = nullptr;       // the imported symbol, "gettimeofday"
  void* replacement = nullptr;      // what the import slots are to hold
  std::atomic<void*>* replaced = nullptr;  // receives the previous binding; may be null
};

// One node of the process-wide list; nodes are never freed.
struct RebindingEntry {
  SymbolRebinding* rebindings = nullptr;
  std::uint64_t count = 0;
  RebindingEntry* next = nullptr;  // the node added before this one
};

// The newest node first.
extern std::atomic<RebindingEntry*> rebindingList;

// Copies `count` records into a new node in front of the list. 0, or -1 when out of memory
// (the list is then unchanged).
std::int32_t addRebindings(std::atomic<RebindingEntry*>& head, const SymbolRebinding* rebindings, std::size_t count);

// Applies every rebinding of the list to one image; images without import tables are skipped.
void rebindImageSymbols(const RebindingEntry* list, const dyld::Image& image);

// Rewrites the slots of one kind (lazy: JUMP_SLOT, non-lazy: GLOB_DAT) of one image. Per slot
// the newest matching record wins.
void rebindPointerSection(const RebindingEntry* list, const dyld::ImageSymbols& symbols, dyld::SlotKind kind);

// The add-image callback: rebinds the image with the whole current list.
void onImageAdded(const dyld::Image& image);

// Adds the records and rebinds every image loaded now; the first call also registers the
// add-image callback, so images loaded later are rebound with the list of that moment.
// 0, or the negative code of addRebindings.
std::int32_t installRebindings(const SymbolRebinding* rebindings, std::size_t count);

}  // namespace accelerator
