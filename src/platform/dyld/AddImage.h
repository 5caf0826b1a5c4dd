// The loader's add-image callback. Linux has none, so it is built from the import slots: every
// image's dlopen and dlmopen slots are pointed at wrappers that call the real function, then
// report each image not seen before. Loads that do not pass through an import slot (libc's own
// loading of name-service or conversion modules, for one) are reported at the next dlopen or
// scanForNewImages().
#pragma once

#include <functional>

#include "platform/dyld/Image.h"

namespace dyld {

using AddImageCallback = std::function<void(const Image&)>;

// Calls `callback` at once for every image already loaded, then for every image loaded later,
// on the thread that loaded it. Registrations last for the life of the process. After an image
// has been unloaded every image is reported again (the loader may reuse addresses), so callbacks
// must be idempotent. Unlike a loader that reports under its own lock, a thread whose dlopen
// finds its library already being loaded by another thread may return before that thread's
// report of it has finished.
void registerFuncForAddImage(AddImageCallback callback);

// The add-image step the wrappers run after each load: reports images not seen before.
void scanForNewImages();

}  // namespace dyld
