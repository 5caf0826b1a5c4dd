// The import slots of one loaded image: the pointers through which its code reaches functions
// of other images, found from the image's dynamic relocation tables. Rewriting a slot redirects
// every call the image makes through it; this is how a symbol is rebound without touching code.
//
// Lazy slots are the JUMP_SLOT relocations (the PLT's table), non-lazy slots the GLOB_DAT ones
// (addresses loaded through the GOT); x86-64 and AArch64 numbering. Other relocation kinds are
// left alone. What no import rewrite reaches: calls that never pass through an import slot --
// calls inside the defining library itself (libc calling its own gettimeofday, time() or
// clock_gettime), programs and libraries linked statically, code that inlines the vDSO or issues
// the system call directly, and function pointers copied out of a slot before the rewrite.
#pragma once

#include <link.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/dyld/Image.h"

namespace dyld {

enum class SlotKind { Lazy, NonLazy };

struct SymbolSlot {
  std::string_view name;
  void** address = nullptr;
  SlotKind kind = SlotKind::Lazy;
  std::uint32_t symbolIndex = 0;
};

class ImageSymbols {
 public:
  // The tables of `image`, or nothing when it has no dynamic symbols or no relocation tables to
  // rewrite (the vDSO, for one).
  static std::optional<ImageSymbols> read(const Image& image);

  const Image& image() const { return image_; }

  // Every slot of that kind with a named symbol, in table order.
  void forEachSlot(SlotKind kind, const std::function<void(const SymbolSlot&)>& fn) const;

  // What a call through the slot reaches. A lazy slot that has not been used yet still points
  // back into this image's own PLT; its target is then the function the loader would bind it
  // to, looked up by name (and version) in the image's own namespace. Saving the PLT address
  // instead would send the first call through the lazy resolver, which rewrites the slot.
  void* boundTarget(const SymbolSlot& slot) const;

  // Stores `value` into the slot. A slot inside the image's read-only-after-relocation range is
  // made writable around the store and read-only again. False when the page could not be
  // made writable.
  bool store(const SymbolSlot& slot, void* value) const;

  // The version a symbol is imported with ("GLIBC_2.2.5"), or empty.
  std::string_view requiredVersion(std::uint32_t symbolIndex) const;

 private:
  explicit ImageSymbols(const Image& image) : image_(image) {}
  void* resolve(const SymbolSlot& slot) const;

  Image image_;
  const ElfW(Sym)* symtab_ = nullptr;
  const char* strtab_ = nullptr;
  std::size_t strsz_ = 0;
  const ElfW(Rela)* jmprel_ = nullptr;
  std::size_t jmprelCount_ = 0;
  const ElfW(Rela)* rela_ = nullptr;
  std::size_t relaCount_ = 0;
  const ElfW(Half)* versym_ = nullptr;
  const ElfW(Verneed)* verneed_ = nullptr;
  std::size_t verneedCount_ = 0;
  std::uintptr_t relroStart_ = 0;
  std::uintptr_t relroEnd_ = 0;
};

}  // namespace dyld
