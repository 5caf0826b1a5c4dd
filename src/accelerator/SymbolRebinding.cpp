#include "accelerator/SymbolRebinding.h"

#include <cstring>
#include <new>

#include "platform/dyld/AddImage.h"

namespace accelerator {

std::atomic<RebindingEntry*> rebindingList{nullptr};

std::int32_t addRebindings(std::atomic<RebindingEntry*>& head, const SymbolRebinding* rebindings, std::size_t count) {
  auto* entry = new (std::nothrow) RebindingEntry;
  if (!entry) return -1;
  entry->rebindings = new (std::nothrow) SymbolRebinding[count ? count : 1];
  if (!entry->rebindings) {
    delete entry;
    return -1;
  }
  for (std::size_t i = 0; i < count; ++i) entry->rebindings[i] = rebindings[i];
  entry->count = count;
  // Readers walk the list without a lock: a node is complete before it is published.
  RebindingEntry* first = head.load(std::memory_order_acquire);
  do entry->next = first;
  while (!head.compare_exchange_weak(first, entry, std::memory_order_acq_rel, std::memory_order_acquire));
  return 0;
}

void rebindPointerSection(const RebindingEntry* list, const dyld::ImageSymbols& symbols, dyld::SlotKind kind) {
  symbols.forEachSlot(kind, [&](const dyld::SymbolSlot& slot) {
    for (const RebindingEntry* entry = list; entry; entry = entry->next) {
      for (std::uint64_t i = 0; i < entry->count; ++i) {
        const SymbolRebinding& record = entry->rebindings[i];
        if (!record.name || slot.name != record.name) continue;
        void* current = __atomic_load_n(slot.address, __ATOMIC_ACQUIRE);
        if (current != record.replacement) {
          if (record.replaced) {
            // An unused lazy slot still points into the image's PLT; what it stands for is the
            // function the loader would bind, so that is what the replacement calls on to.
            void* previous = symbols.boundTarget(slot);
            // A function of a library opened in another namespace can be unloaded with it; it
            // never takes the place of one already saved.
            bool keepSaved = record.replaced->load(std::memory_order_acquire) != nullptr &&
                             dyld::namespaceOf(previous) != LM_ID_BASE;
            if (previous && previous != record.replacement && !keepSaved)
              record.replaced->store(previous, std::memory_order_release);
          }
          symbols.store(slot, record.replacement);
        }
        return;  // the first match decides the slot
      }
    }
  });
}

void rebindImageSymbols(const RebindingEntry* list, const dyld::Image& image) {
  if (!list) return;
  auto symbols = dyld::ImageSymbols::read(image);
  if (!symbols) return;
  rebindPointerSection(list, *symbols, dyld::SlotKind::Lazy);
  rebindPointerSection(list, *symbols, dyld::SlotKind::NonLazy);
}

void onImageAdded(const dyld::Image& image) { rebindImageSymbols(rebindingList.load(std::memory_order_acquire), image); }

std::int32_t installRebindings(const SymbolRebinding* rebindings, std::size_t count) {
  std::int32_t result = addRebindings(rebindingList, rebindings, count);
  if (result < 0) return result;
  static std::atomic<bool> callbackRegistered{false};
  if (!callbackRegistered.exchange(true)) {
    // Reports every image loaded now at once, and each later one as it is loaded.
    dyld::registerFuncForAddImage(&onImageAdded);
  } else {
    dyld::forEachLoadedImage(&onImageAdded);
  }
  return 0;
}

}  // namespace accelerator
