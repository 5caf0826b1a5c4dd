// The images loaded into this process, as the dynamic loader reports them: the program, its
// libraries, the vDSO and everything opened later. An image is an ELF object mapped at a slide
// (the load bias); its program headers say where its segments and dynamic tables are.
#pragma once

#include <link.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dyld {

struct Image {
  // The path the loader knows it by; empty for the program itself.
  std::string name;
  bool isMainProgram = false;
  // Load bias: what the image's virtual addresses are offset by.
  std::uintptr_t slide = 0;
  const ElfW(Phdr)* phdr = nullptr;
  ElfW(Half) phnum = 0;

  // Whether `address` lies inside one of the image's loaded segments.
  bool contains(std::uintptr_t address) const;
  // The loaded address of the dynamic section, or nullptr when it has none.
  const ElfW(Dyn)* dynamic() const;
  // A name for messages: the program's own path for the program.
  std::string displayName() const;

  bool operator==(const Image& other) const {
    return slide == other.slide && phdr == other.phdr && name == other.name;
  }
};

// The loader's running counts of images added and removed since the process started.
struct LoadCounts {
  unsigned long long adds = 0;
  unsigned long long subs = 0;
};

// The counts of this moment, without listing the images.
LoadCounts loadCounts();

// Every image loaded right now, in the loader's order (the program first); `counts`, when
// given, receives the load counts of the same moment.
std::vector<Image> loadedImages(LoadCounts* counts = nullptr);

// The namespace of the image holding `address` (LM_ID_BASE when it lies in no image).
Lmid_t namespaceOf(const void* address);

// Calls `fn` for every loaded image, holding a reference on each library while `fn` runs so a
// concurrent dlclose cannot unmap it underneath. Images already unloaded are left out.
void forEachLoadedImage(const std::function<void(const Image&)>& fn);

}  // namespace dyld
