#include "platform/dyld/Image.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/dyld/Loader.h"

namespace dyld {

bool Image::contains(std::uintptr_t address) const {
  for (ElfW(Half) i = 0; i < phnum; ++i) {
    const ElfW(Phdr)& ph = phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    std::uintptr_t start = slide + ph.p_vaddr;
    if (address >= start && address - start < ph.p_memsz) return true;
  }
  return false;
}

const ElfW(Dyn)* Image::dynamic() const {
  for (ElfW(Half) i = 0; i < phnum; ++i)
    if (phdr[i].p_type == PT_DYNAMIC) return reinterpret_cast<const ElfW(Dyn)*>(slide + phdr[i].p_vaddr);
  return nullptr;
}

std::string Image::displayName() const {
  if (!isMainProgram) return name;
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("(program)");
}

namespace {

// An image of another namespace (opened with dlmopen), as its loader record gives it.
struct ForeignRecord {
  std::uintptr_t slide;
  std::string name;
  const void* dynamic;
};

struct Collected {
  std::vector<Image> images;
  std::vector<ForeignRecord> foreign;
  LoadCounts counts;
};

// dl_iterate_phdr lists only its caller's namespace. The other namespaces are found through the
// debugger rendezvous that the program's DT_DEBUG entry points at (a chain of namespaces since
// glibc 2.35); their lists are read while dl_iterate_phdr holds the loader's list lock, so no
// image is linked in or out meanwhile.
void collectForeign(const struct dl_phdr_info* program, Collected* out) {
  const ElfW(Dyn)* dyn = nullptr;
  for (ElfW(Half) i = 0; i < program->dlpi_phnum; ++i)
    if (program->dlpi_phdr[i].p_type == PT_DYNAMIC)
      dyn = reinterpret_cast<const ElfW(Dyn)*>(program->dlpi_addr + program->dlpi_phdr[i].p_vaddr);
  if (!dyn) return;
  const struct r_debug_extended* debug = nullptr;
  for (; dyn->d_tag != DT_NULL; ++dyn)
    if (dyn->d_tag == DT_DEBUG) debug = reinterpret_cast<const struct r_debug_extended*>(dyn->d_un.d_ptr);
  if (!debug || debug->base.r_version < 2) return;
  for (auto* ns = debug->r_next; ns; ns = ns->r_next)
    for (const struct link_map* l = ns->base.r_map; l; l = l->l_next)
      out->foreign.push_back({l->l_addr, l->l_name ? l->l_name : "", l->l_ld});
}

int collect(struct dl_phdr_info* info, size_t size, void* data) {
  auto* out = static_cast<Collected*>(data);
  bool first = out->images.empty();
  Image image;
  image.name = info->dlpi_name ? info->dlpi_name : "";
  image.isMainProgram = first && image.name.empty();
  image.slide = info->dlpi_addr;
  image.phdr = info->dlpi_phdr;
  image.phnum = info->dlpi_phnum;
  out->images.push_back(std::move(image));
  if (size >= offsetof(struct dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) {
    out->counts.adds = info->dlpi_adds;
    out->counts.subs = info->dlpi_subs;
  }
  if (first && out->images.back().isMainProgram) collectForeign(info, out);
  return 0;
}

// The program headers of a foreign image, read from its ELF header while a reference on the
// image keeps it mapped.
bool completeForeign(const ForeignRecord& record, Image& image) {
  Dl_info info;
  struct link_map* map = nullptr;
  if (!dladdr1(record.dynamic, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map || !info.dli_fbase)
    return false;
  detail::ImagePin pin(record.dynamic, false);
  if (!pin.ok()) return false;
  auto* header = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
  if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_phentsize != sizeof(ElfW(Phdr))) return false;
  image.name = record.name;
  image.slide = record.slide;
  image.phdr = reinterpret_cast<const ElfW(Phdr)*>(static_cast<const char*>(info.dli_fbase) + header->e_phoff);
  image.phnum = header->e_phnum;
  return image.dynamic() == record.dynamic;
}

}  // namespace

LoadCounts loadCounts() {
  LoadCounts counts;
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t size, void* data) {
        if (size >= offsetof(struct dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs)
          *static_cast<LoadCounts*>(data) = {info->dlpi_adds, info->dlpi_subs};
        return 1;  // the counts are the same in every entry
      },
      &counts);
  return counts;
}

std::vector<Image> loadedImages(LoadCounts* counts) {
  Collected c;
  dl_iterate_phdr(collect, &c);
  if (counts) *counts = c.counts;
  for (const ForeignRecord& record : c.foreign) {
    bool known = false;  // the loader itself is shared by every namespace
    for (const Image& image : c.images) known = known || image.dynamic() == record.dynamic;
    Image image;
    if (!known && completeForeign(record, image)) c.images.push_back(std::move(image));
  }
  return std::move(c.images);
}

Lmid_t namespaceOf(const void* address) { return detail::namespaceOf(detail::linkMapOf(address)); }

void forEachLoadedImage(const std::function<void(const Image&)>& fn) {
  // The walk happens after dl_iterate_phdr has returned: the loader's lock is not held while
  // `fn` rewrites memory or calls back into the loader.
  for (const Image& image : loadedImages()) {
    detail::ImagePin pin(image.phdr, image.isMainProgram);
    if (pin.ok()) fn(image);
  }
}

}  // namespace dyld
