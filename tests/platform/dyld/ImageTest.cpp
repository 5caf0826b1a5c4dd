/*
 * Tests dyld::loadedImages and dyld::forEachLoadedImage. The list must start with the main
 * program, and each fixture library's range must hold its own functions only. The callback walk
 * must match the list in order, leaving the vDSO out.
 */
#include <gtest/gtest.h>

#include <set>

#include "Fixtures.h"
#include "platform/dyld/Image.h"

using namespace dyldtest;

namespace {
// Defined in the test program itself, so its address must fall inside the first image's range.
int functionInTheProgram() { return 7; }
}  // namespace

TEST(Images, ListTheProgramFirstAndEveryLinkedLibrary) {
  auto images = dyld::loadedImages();
  ASSERT_GT(images.size(), 3u);
  EXPECT_TRUE(images[0].isMainProgram);
  EXPECT_TRUE(images[0].contains(reinterpret_cast<std::uintptr_t>(&functionInTheProgram)));
  EXPECT_FALSE(images[0].displayName().empty());
  for (std::size_t i = 1; i < images.size(); ++i) EXPECT_FALSE(images[i].isMainProgram) << images[i].name;

  auto lazy = imageNamed("libdyld_fixture_lazy.so");
  auto now = imageNamed("libdyld_fixture_now.so");
  ASSERT_TRUE(lazy && now);
  EXPECT_TRUE(lazy->contains(reinterpret_cast<std::uintptr_t>(&dyldFixtureLazyCall)));
  // A function of the other fixture library must fall outside this one's range, showing the ranges
  // are per library.
  EXPECT_FALSE(lazy->contains(reinterpret_cast<std::uintptr_t>(&dyldFixtureNowCall)));
  EXPECT_TRUE(now->contains(reinterpret_cast<std::uintptr_t>(&dyldFixtureNowCall)));
  EXPECT_NE(lazy->dynamic(), nullptr);
}

TEST(Images, ForEachLoadedImageVisitsEachOnceInLoaderOrder) {
  // The vDSO may be left out (there is no library to hold a reference on); every other image is
  // visited once, in the loader's order.
  auto notVdso = [](const std::string& name) { return name.find("vdso") == std::string::npos; };
  std::vector<std::string> visited, listed;
  dyld::forEachLoadedImage([&](const dyld::Image& image) {
    // Both sides are filtered through displayName in the same way, so a vDSO entry is dropped from
    // each before the two lists are compared.
    if (notVdso(image.displayName())) visited.push_back(image.displayName());
  });
  for (auto& image : dyld::loadedImages())
    if (notVdso(image.displayName())) listed.push_back(image.displayName());
  EXPECT_EQ(visited, listed);
}
