/*
 * Finds an image's symbol, string, relocation and version tables from its dynamic section, then
 * hands out its JUMP_SLOT and GLOB_DAT relocations as named pointer slots. Everything starts from
 * read(): the other methods index the tables it found, and slot names point into the image's
 * string table. boundTarget() reads a slot, resolving a lazy slot that still points into its own
 * image by name and version. store() writes a slot, making a read-only-after-relocation page
 * briefly writable under one process-wide mutex.
 */
#include "platform/dyld/SymbolSlots.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>

#include "platform/dyld/Loader.h"

namespace dyld {

static_assert(sizeof(void*) == 8, "64-bit images only");

namespace {

#if defined(__x86_64__)
constexpr unsigned kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr unsigned kGlobDat = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr unsigned kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr unsigned kGlobDat = R_AARCH64_GLOB_DAT;
#else
#error "import slots are read for x86-64 and AArch64 only"
#endif

// Stores into read-only-after-relocation pages are serialised: two threads must never have one
// page writable while the other puts it back to read-only.
std::mutex& storeMutex() {
  // Allocated and never freed, so stores made while the process exits still find a live mutex.
  static auto* m = new std::mutex;
  return *m;
}

std::uintptr_t pageSize() {
  static const std::uintptr_t size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

std::optional<ImageSymbols> ImageSymbols::read(const Image& image) {
  const ElfW(Dyn)* dyn = image.dynamic();
  if (!dyn) return std::nullopt;

  // glibc relocates most dynamic entries in place on these targets; the vDSO's and other
  // loaders' are left as offsets. Accept either, as long as the result lies in the image.
  auto address = [&](ElfW(Addr) p) -> std::uintptr_t {
    // Zero marks an absent entry. A value already inside a loaded segment is taken as relocated;
    // otherwise it is an offset: with slide 0x7f0000000000 and p = 0x3e8, q = 0x7f00000003e8 is
    // used if a segment holds it, and 0 makes the table count as missing.
    if (p == 0) return 0;
    if (image.contains(p)) return p;
    std::uintptr_t q = image.slide + p;
    return image.contains(q) ? q : 0;
  };

  ImageSymbols t(image);
  // Defaults to the Rela size so an image without DT_RELAENT keeps its table; a different entry
  // size drops DT_RELA below, since slots are stepped at sizeof(Rela).
  std::size_t jmprelSize = 0, relaSize = 0, relaEnt = sizeof(ElfW(Rela));
  ElfW(Sxword) pltRel = DT_RELA;
  for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB: t.symtab_ = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr)); break;
      case DT_STRTAB: t.strtab_ = reinterpret_cast<const char*>(address(d->d_un.d_ptr)); break;
      case DT_STRSZ: t.strsz_ = d->d_un.d_val; break;
      case DT_JMPREL: t.jmprel_ = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
      case DT_PLTRELSZ: jmprelSize = d->d_un.d_val; break;
      case DT_PLTREL: pltRel = static_cast<ElfW(Sxword)>(d->d_un.d_val); break;
      case DT_RELA: t.rela_ = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
      case DT_RELASZ: relaSize = d->d_un.d_val; break;
      case DT_RELAENT: relaEnt = d->d_un.d_val; break;
      case DT_VERSYM: t.versym_ = reinterpret_cast<const ElfW(Half)*>(address(d->d_un.d_ptr)); break;
      case DT_VERNEED: t.verneed_ = reinterpret_cast<const ElfW(Verneed)*>(address(d->d_un.d_ptr)); break;
      case DT_VERNEEDNUM: t.verneedCount_ = d->d_un.d_val; break;
      default: break;
    }
  }
  if (!t.symtab_ || !t.strtab_ || t.strsz_ == 0) return std::nullopt;
  if (relaEnt != sizeof(ElfW(Rela))) t.rela_ = nullptr;
  if (pltRel != DT_RELA) t.jmprel_ = nullptr;  // REL tables do not occur on these targets
  // Table sizes are in bytes: a DT_PLTRELSZ of 384 gives 384 / 24 = 16 entries.
  t.jmprelCount_ = t.jmprel_ ? jmprelSize / sizeof(ElfW(Rela)) : 0;
  t.relaCount_ = t.rela_ ? relaSize / sizeof(ElfW(Rela)) : 0;
  if (t.jmprelCount_ == 0 && t.relaCount_ == 0) return std::nullopt;
  // Without the need records a version index cannot be turned into a name, so the version table is
  // dropped and every import reads as unversioned.
  if (!t.verneed_) t.versym_ = nullptr;

  for (ElfW(Half) i = 0; i < image.phnum; ++i) {
    const ElfW(Phdr)& ph = image.phdr[i];
    if (ph.p_type == PT_GNU_RELRO) {
      t.relroStart_ = image.slide + ph.p_vaddr;
      t.relroEnd_ = t.relroStart_ + ph.p_memsz;
    }
  }
  return t;
}

void ImageSymbols::forEachSlot(SlotKind kind, const std::function<void(const SymbolSlot&)>& fn) const {
  const ElfW(Rela)* table = kind == SlotKind::Lazy ? jmprel_ : rela_;
  std::size_t count = kind == SlotKind::Lazy ? jmprelCount_ : relaCount_;
  unsigned wanted = kind == SlotKind::Lazy ? kJumpSlot : kGlobDat;
  for (std::size_t i = 0; i < count; ++i) {
    const ElfW(Rela)& r = table[i];
    // Relocations of the other kind in the same table are skipped, so each call sees only its own
    // type; symbol index 0 is the null entry and has no name.
    if (ELF64_R_TYPE(r.r_info) != wanted) continue;
    std::uint32_t index = static_cast<std::uint32_t>(ELF64_R_SYM(r.r_info));
    if (index == 0) continue;
    const ElfW(Sym)& sym = symtab_[index];
    if (sym.st_name == 0 || sym.st_name >= strsz_) continue;
    std::uintptr_t where = image_.slide + r.r_offset;
    // Slots outside the image's segments or not pointer-aligned are skipped, so every slot handed
    // out lies in the image and holds one whole aligned pointer.
    if (!image_.contains(where) || where % alignof(void*) != 0) continue;
    SymbolSlot slot;
    slot.name = std::string_view(strtab_ + sym.st_name);
    slot.address = reinterpret_cast<void**>(where);
    slot.kind = kind;
    slot.symbolIndex = index;
    fn(slot);
  }
}

std::string_view ImageSymbols::requiredVersion(std::uint32_t symbolIndex) const {
  if (!versym_) return {};
  // The high bit of a version index is the hidden flag and is masked off: 0x8003 gives 3, which is
  // matched below against each aux entry's vna_other.
  ElfW(Half) wanted = versym_[symbolIndex] & 0x7fff;
  if (wanted < 2) return {};  // local or global: unversioned
  const char* need = reinterpret_cast<const char*>(verneed_);
  for (std::size_t i = 0; i < verneedCount_ && need; ++i) {
    auto* vn = reinterpret_cast<const ElfW(Verneed)*>(need);
    const char* aux = need + vn->vn_aux;
    for (ElfW(Half) j = 0; j < vn->vn_cnt; ++j) {
      auto* va = reinterpret_cast<const ElfW(Vernaux)*>(aux);
      if (va->vna_other == wanted) return va->vna_name < strsz_ ? std::string_view(strtab_ + va->vna_name) : std::string_view();
      if (va->vna_next == 0) break;
      aux += va->vna_next;
    }
    need = vn->vn_next ? need + vn->vn_next : nullptr;
  }
  return {};
}

void* ImageSymbols::resolve(const SymbolSlot& slot) const {
  std::string_view version = requiredVersion(slot.symbolIndex);
  struct link_map* map = detail::linkMapOf(image_.phdr);
  // In the first namespace the global scope decides (as it did for the loader); an image opened
  // with dlmopen binds within its own namespace, starting from its own record.
  void* scope = detail::namespaceOf(map) == LM_ID_BASE || !map ? RTLD_DEFAULT : static_cast<void*>(map);
  std::string name(slot.name);
  void* target = nullptr;
  if (!version.empty()) target = dlvsym(scope, name.c_str(), std::string(version).c_str());
  if (!target) target = dlsym(scope, name.c_str());
  // A lookup that lands on the slot's current in-image value gives no other target, so null is
  // returned in its place.
  if (target && image_.contains(reinterpret_cast<std::uintptr_t>(target)) &&
      target == __atomic_load_n(slot.address, __ATOMIC_ACQUIRE))
    return nullptr;
  return target;
}

void* ImageSymbols::boundTarget(const SymbolSlot& slot) const {
  void* value = __atomic_load_n(slot.address, __ATOMIC_ACQUIRE);
  if (slot.kind == SlotKind::Lazy && value && image_.contains(reinterpret_cast<std::uintptr_t>(value)))
    return resolve(slot);
  return value;
}

bool ImageSymbols::store(const SymbolSlot& slot, void* value) const {
  std::uintptr_t where = reinterpret_cast<std::uintptr_t>(slot.address);
  std::uintptr_t mask = ~(pageSize() - 1);
  std::uintptr_t page = where & mask;
  // The loader makes read-only exactly the whole pages of the range (its tail page stays
  // writable); mirror that so a writable page is never turned read-only.
  bool readOnly = relroEnd_ > relroStart_ && page >= (relroStart_ & mask) && page < (relroEnd_ & mask);
  std::lock_guard lock(storeMutex());
  // If the page cannot be made writable, nothing is stored.
  if (readOnly && ::mprotect(reinterpret_cast<void*>(page), pageSize(), PROT_READ | PROT_WRITE) != 0) return false;
  __atomic_store_n(slot.address, value, __ATOMIC_RELEASE);
  if (readOnly) ::mprotect(reinterpret_cast<void*>(page), pageSize(), PROT_READ);
  return true;
}

}  // namespace dyld
