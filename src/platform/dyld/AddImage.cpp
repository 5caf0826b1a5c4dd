#include "platform/dyld/AddImage.h"

#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dyld/Loader.h"
#include "platform/dyld/SymbolSlots.h"

namespace dyld {

namespace {

struct State {
  std::mutex mutex;
  bool installed = false;
  bool walked = false;
  unsigned long long lastAdds = 0;
  unsigned long long lastSubs = 0;
  // Images reported so far, in the order they were first seen.
  std::set<std::pair<std::uintptr_t, const void*>> seenKeys;
  std::vector<Image> seen;
  std::vector<AddImageCallback> callbacks;
};

// Never destroyed: loads can happen while the process exits.
State& state() {
  static auto* s = new State;
  return *s;
}

void* wrappedDlopen(const char* file, int mode);
void* wrappedDlmopen(Lmid_t lmid, const char* file, int mode);

struct link_map* ownImage() {
  static struct link_map* self = detail::linkMapOf(reinterpret_cast<const void*>(&wrappedDlopen));
  return self;
}

// Points the image's dlopen and dlmopen slots at the wrappers, so its later loads are seen.
void hookLoads(const Image& image) {
  auto tables = ImageSymbols::read(image);
  if (!tables) return;
  for (SlotKind kind : {SlotKind::Lazy, SlotKind::NonLazy}) {
    tables->forEachSlot(kind, [&](const SymbolSlot& slot) {
      void* wrapper = nullptr;
      if (slot.name == "dlopen") wrapper = reinterpret_cast<void*>(&wrappedDlopen);
      else if (slot.name == "dlmopen") wrapper = reinterpret_cast<void*>(&wrappedDlmopen);
      if (wrapper && __atomic_load_n(slot.address, __ATOMIC_ACQUIRE) != wrapper) tables->store(slot, wrapper);
    });
  }
}

void reportNewImages() {
  {
    // Nothing loaded or unloaded since the last full walk (a dlopen of a library already
    // loaded): nothing to report.
    LoadCounts quick = loadCounts();
    std::lock_guard lock(state().mutex);
    if (!state().installed) return;
    if (state().walked && quick.adds == state().lastAdds && quick.subs == state().lastSubs) return;
  }
  LoadCounts counts;
  std::vector<Image> current = loadedImages(&counts);
  std::vector<Image> fresh;
  std::vector<AddImageCallback> callbacks;
  {
    std::lock_guard lock(state().mutex);
    if (!state().installed) return;
    if (counts.subs != state().lastSubs) {
      // Something was unloaded: a new image may now sit at an old one's address.
      state().seen.clear();
      state().seenKeys.clear();
      state().lastSubs = counts.subs;
    }
    state().lastAdds = counts.adds;
    state().walked = true;
    for (const Image& image : current) {
      auto key = std::make_pair(image.slide, static_cast<const void*>(image.phdr));
      if (!state().seenKeys.insert(key).second) continue;
      state().seen.push_back(image);
      fresh.push_back(image);
    }
    callbacks = state().callbacks;
  }
  // No lock of ours is held from here on: callbacks call into the loader, which may be busy
  // in another thread's dlopen whose constructors come back here.
  for (const Image& image : fresh) {
    detail::ImagePin pin(image.phdr, image.isMainProgram);
    if (!pin.ok()) continue;
    hookLoads(image);
    for (auto& cb : callbacks) cb(image);
  }
}

// --- opening on behalf of the original caller -----------------------------------------------
// The loader looks at the caller of dlopen: its namespace, the directory that "$ORIGIN" means
// and its library search path. Behind a wrapper the caller would be this library, so those
// three are taken from the real caller's image and applied here.

bool secureMode() { return ::getauxval(AT_SECURE) != 0; }

std::string originOf(struct link_map* map) {
  std::string path;
  if (map->l_name && map->l_name[0]) {
    path = map->l_name;
  } else {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) path.assign(buf, static_cast<std::size_t>(n));
  }
  if (path.empty() || path[0] != '/') {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    path = real;
    std::free(real);
  }
  auto slash = path.rfind('/');
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string expandOrigin(const char* file, struct link_map* caller) {
  std::string out(file);
  std::string origin;
  for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
    std::size_t at;
    while ((at = out.find(token)) != std::string::npos) {
      if (origin.empty()) origin = originOf(caller);
      if (origin.empty()) return file;
      out.replace(at, std::string(token).size(), origin);
    }
  }
  return out;
}

std::vector<std::string> searchPathsOf(struct link_map* caller) {
  std::vector<std::string> dirs;
  Dl_serinfo size;
  if (dlinfo(caller, RTLD_DI_SERINFOSIZE, &size) != 0) return dirs;
  auto* info = static_cast<Dl_serinfo*>(std::malloc(size.dls_size));
  if (!info) return dirs;
  info->dls_size = size.dls_size;
  info->dls_cnt = size.dls_cnt;
  if (dlinfo(caller, RTLD_DI_SERINFO, info) == 0)
    for (unsigned i = 0; i < info->dls_cnt; ++i)
      if (info->dls_serpath[i].dls_name && info->dls_serpath[i].dls_name[0]) dirs.emplace_back(info->dls_serpath[i].dls_name);
  std::free(info);
  return dirs;
}

void* openIn(bool explicitNamespace, Lmid_t lmid, const char* file, int mode) {
  if (!explicitNamespace && lmid == LM_ID_BASE) {
    auto open = detail::realDlopen();
    return open ? open(file, mode) : nullptr;
  }
  auto open = detail::realDlmopen();
  return open ? open(lmid, file, mode) : nullptr;
}

void* openForCaller(bool explicitNamespace, Lmid_t lmid, const char* file, int mode, const void* callerAddress) {
  struct link_map* caller = file && !secureMode() ? detail::linkMapOf(callerAddress) : nullptr;
  if (!caller || caller == ownImage()) return openIn(explicitNamespace, lmid, file, mode);
  if (!explicitNamespace) {
    lmid = detail::namespaceOf(caller);
    explicitNamespace = lmid != LM_ID_BASE;
  }
  std::string path = expandOrigin(file, caller);
  if (path.find('/') != std::string::npos) return openIn(explicitNamespace, lmid, path.c_str(), mode);

  // A bare name: already loaded under it, or found along the caller's own search path.
  if (lmid != LM_ID_NEWLM) {
    if (void* loaded = openIn(explicitNamespace, lmid, path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      dlclose(loaded);
      return openIn(explicitNamespace, lmid, path.c_str(), mode);
    }
  }
  for (const std::string& dir : searchPathsOf(caller)) {
    std::string candidate = dir + "/" + path;
    if (::access(candidate.c_str(), F_OK) != 0) continue;
    if (void* handle = openIn(explicitNamespace, lmid, candidate.c_str(), mode)) return handle;
  }
  return openIn(explicitNamespace, lmid, path.c_str(), mode);
}

void afterLoad() {
  int savedErrno = errno;
  reportNewImages();
  dlerror();  // lookups made while reporting must not leave an error for the caller to find
  errno = savedErrno;
}

void* wrappedDlopen(const char* file, int mode) {
  void* handle = openForCaller(false, LM_ID_BASE, file, mode, __builtin_return_address(0));
  // A failed load leaves nothing new behind, and the caller's dlerror() must still explain it.
  if (handle) afterLoad();
  return handle;
}

void* wrappedDlmopen(Lmid_t lmid, const char* file, int mode) {
  void* handle = openForCaller(true, lmid, file, mode, __builtin_return_address(0));
  if (handle) afterLoad();
  return handle;
}

}  // namespace

void scanForNewImages() { reportNewImages(); }

void registerFuncForAddImage(AddImageCallback callback) {
  {
    std::lock_guard lock(state().mutex);
    state().installed = true;
  }
  reportNewImages();
  std::vector<Image> current;
  {
    std::lock_guard lock(state().mutex);
    state().callbacks.push_back(callback);
    current = state().seen;
  }
  for (const Image& image : current) {
    detail::ImagePin pin(image.phdr, image.isMainProgram);
    if (pin.ok()) callback(image);
  }
}

}  // namespace dyld
