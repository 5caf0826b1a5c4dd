/*
 * Reaches the loader's own entry points. The real dlopen and dlmopen come from dlsym and are
 * cached, and a loader record is found from any address inside its image. ImagePin takes a no-load
 * reference on a library by its name in its own namespace and drops it on destruction.
 */
#include "platform/dyld/Loader.h"

#include <atomic>

namespace dyld::detail {

namespace {
template <class Fn>
Fn lookup(std::atomic<void*>& cache, const char* name) {
  void* p = cache.load(std::memory_order_acquire);
  // A null result is cached too, so a name dlsym could not find is looked up again on the next
  // call.
  if (!p) {
    // dlsym answers the definition, never a rewritten slot, so this is the loader's own function.
    p = dlsym(RTLD_DEFAULT, name);
    cache.store(p, std::memory_order_release);
  }
  return reinterpret_cast<Fn>(p);
}
std::atomic<void*> gDlopen{nullptr};
std::atomic<void*> gDlmopen{nullptr};
}  // namespace

DlopenFn realDlopen() { return lookup<DlopenFn>(gDlopen, "dlopen"); }
DlmopenFn realDlmopen() { return lookup<DlmopenFn>(gDlmopen, "dlmopen"); }

struct link_map* linkMapOf(const void* address) {
  Dl_info info;
  struct link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
  return map;
}

Lmid_t namespaceOf(struct link_map* map) {
  Lmid_t lmid = LM_ID_BASE;
  if (map && dlinfo(map, RTLD_DI_LMID, &lmid) != 0) lmid = LM_ID_BASE;
  return lmid;
}

ImagePin::ImagePin(const void* addressInImage, bool isMainProgram) {
  if (isMainProgram) {  // never unloaded
    ok_ = true;
    return;
  }
  struct link_map* map = linkMapOf(addressInImage);
  if (!map || !map->l_name) return;
  Lmid_t lmid = namespaceOf(map);
  // RTLD_NOLOAD only adds a reference to a library still loaded; one already unloaded gives null
  // and ok() false, never a reload.
  int mode = RTLD_LAZY | RTLD_NOLOAD;
  if (lmid == LM_ID_BASE) {
    if (auto open = realDlopen()) handle_ = open(map->l_name, mode);
  } else {
    if (auto open = realDlmopen()) handle_ = open(lmid, map->l_name, mode);
  }
  ok_ = handle_ != nullptr;
}

ImagePin::~ImagePin() {
  if (handle_) dlclose(handle_);
}

}  // namespace dyld::detail
