// Private to platform/dyld: the loader's own entry points, reached without going through any
// import slot (the add-image facility rewrites the dlopen slots of every image, ours included).
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstdint>

namespace dyld::detail {

using DlopenFn = void* (*)(const char*, int);
using DlmopenFn = void* (*)(Lmid_t, const char*, int);

DlopenFn realDlopen();
DlmopenFn realDlmopen();

// The loader's record of the image that contains `address` (in glibc the record doubles as a
// handle for dlsym and dlinfo), or nullptr.
struct link_map* linkMapOf(const void* address);
// The namespace of an image's loader record (LM_ID_BASE when unknown).
Lmid_t namespaceOf(struct link_map* map);

// A reference on one library, taken by name in its own namespace, dropped on destruction.
class ImagePin {
 public:
  // `ok()` is false when the image has already been unloaded.
  explicit ImagePin(const void* addressInImage, bool isMainProgram);
  ~ImagePin();
  ImagePin(const ImagePin&) = delete;
  ImagePin& operator=(const ImagePin&) = delete;
  bool ok() const { return ok_; }

 private:
  void* handle_ = nullptr;
  bool ok_ = false;
};

}  // namespace dyld::detail
