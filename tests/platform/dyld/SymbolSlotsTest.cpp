/*
 * Tests dyld::ImageSymbols against the two linked fixture libraries, one bound lazily and one with
 * full RELRO. The tests find lazy and non-lazy slots by symbol name, read what a slot is bound to,
 * read the version a symbol import requires, and rewrite slots with store. Each test finds the
 * library with imageNamed, parses it with ImageSymbols::read and looks slots up with slotNamed.
 * Slots a test rewrites are stored back to their original targets before it ends.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "Fixtures.h"
#include "platform/dyld/SymbolSlots.h"

using namespace dyldtest;
using dyld::ImageSymbols;
using dyld::SlotKind;

namespace {
// Returns a value the fixture calls do not (they return 1), so a call answering 99 shows the slot
// was rewritten.
int replacementTarget() { return 99; }

// One row per linked fixture: call goes through the library's slot for dyldFixtureTarget, address
// returns what it holds for dyldFixtureAddressed, and fullRelro selects the expected page
// protection.
struct LinkedLibrary {
  const char* file;
  int (*call)();
  void* (*address)();
  bool fullRelro;
};
const LinkedLibrary kLinked[] = {
    {"libdyld_fixture_lazy.so", &dyldFixtureLazyCall, &dyldFixtureLazyAddress, false},
    {"libdyld_fixture_now.so", &dyldFixtureNowCall, &dyldFixtureNowAddress, true},
};
}  // namespace

TEST(SymbolSlots, FindLazyAndNonLazySlotsBoundToTheDefinition) {
  // The definitions found through RTLD_DEFAULT are what the slots must report as their bound
  // targets.
  void* real = dlsym(RTLD_DEFAULT, "dyldFixtureTarget");
  void* addressed = dlsym(RTLD_DEFAULT, "dyldFixtureAddressed");
  ASSERT_TRUE(real && addressed);
  for (const auto& lib : kLinked) {
    SCOPED_TRACE(lib.file);
    auto image = imageNamed(lib.file);
    ASSERT_TRUE(image);
    auto symbols = ImageSymbols::read(*image);
    ASSERT_TRUE(symbols);
    EXPECT_EQ(lib.call(), 1);  // binds the lazy slot, if it is lazy
    auto lazy = slotNamed(*symbols, SlotKind::Lazy, "dyldFixtureTarget");
    auto nonLazy = slotNamed(*symbols, SlotKind::NonLazy, "dyldFixtureAddressed");
    ASSERT_TRUE(lazy && nonLazy);
    EXPECT_TRUE(image->contains(reinterpret_cast<std::uintptr_t>(lazy->address)));
    EXPECT_EQ(symbols->boundTarget(*lazy), real);
    EXPECT_EQ(symbols->boundTarget(*nonLazy), addressed);
    // A non-lazy slot is filled at load, so its memory already holds the definition's address.
    EXPECT_EQ(*nonLazy->address, addressed);
    EXPECT_EQ(lib.address(), addressed);
    // The relocation kinds are not mixed up.
    EXPECT_FALSE(slotNamed(*symbols, SlotKind::NonLazy, "dyldFixtureTarget"));
    EXPECT_FALSE(slotNamed(*symbols, SlotKind::Lazy, "dyldFixtureAddressed"));
  }
}

TEST(SymbolSlots, UnusedLazySlotAnswersTheRealFunctionNotThePlt) {
  if (std::getenv("LD_BIND_NOW")) GTEST_SKIP() << "LD_BIND_NOW binds every slot at load";
  auto image = imageNamed("libdyld_fixture_lazy.so");
  ASSERT_TRUE(image);
  auto symbols = ImageSymbols::read(*image);
  ASSERT_TRUE(symbols);
  auto slot = slotNamed(*symbols, SlotKind::Lazy, "dyldFixtureLazyOnly");
  ASSERT_TRUE(slot);
  // Read before dyldFixtureLazyCallLazyOnly is ever called, while the slot still points at a stub
  // inside the library, as the next line checks.
  void* before = *slot->address;
  ASSERT_TRUE(image->contains(reinterpret_cast<std::uintptr_t>(before))) << "slot should still point into the PLT";
  void* real = dlsym(RTLD_DEFAULT, "dyldFixtureLazyOnly");
  // boundTarget must resolve the symbol itself rather than return the slot's current contents,
  // which still point into the stub.
  EXPECT_EQ(symbols->boundTarget(*slot), real);
  EXPECT_EQ(dyldFixtureLazyCallLazyOnly(), 2);
  EXPECT_EQ(*slot->address, real);  // what the lazy resolver bound is what we answered
}

TEST(SymbolSlots, ImportedVersionsComeFromTheVersionNeeds) {
  auto image = imageNamed("libdyld_fixture_lazy.so");
  ASSERT_TRUE(image);
  auto symbols = ImageSymbols::read(*image);
  ASSERT_TRUE(symbols);
  // Every shared library imports __cxa_finalize from the C library, with a version.
  auto finalize = slotNamed(*symbols, SlotKind::NonLazy, "__cxa_finalize");
  ASSERT_TRUE(finalize);
  // requiredVersion is looked up by the slot's symbol index; the C library's import must carry a
  // version name beginning "GLIBC_".
  EXPECT_EQ(symbols->requiredVersion(finalize->symbolIndex).substr(0, 6), "GLIBC_");
  auto own = slotNamed(*symbols, SlotKind::Lazy, "dyldFixtureTarget");
  ASSERT_TRUE(own);
  // An import with no version requirement gives an empty string.
  EXPECT_EQ(symbols->requiredVersion(own->symbolIndex), "");  // the fixture library has no versions
}

TEST(SymbolSlots, StoreRewritesSlotsAndKeepsReadOnlyPagesReadOnly) {
  void* replacement = reinterpret_cast<void*>(&replacementTarget);
  for (const auto& lib : kLinked) {
    SCOPED_TRACE(lib.file);
    auto image = imageNamed(lib.file);
    ASSERT_TRUE(image);
    auto symbols = ImageSymbols::read(*image);
    ASSERT_TRUE(symbols);
    ASSERT_EQ(lib.call(), 1);
    for (SlotKind kind : {SlotKind::Lazy, SlotKind::NonLazy}) {
      auto slot = slotNamed(*symbols, kind, kind == SlotKind::Lazy ? "dyldFixtureTarget" : "dyldFixtureAddressed");
      ASSERT_TRUE(slot);
      // Recorded before store, so the later check can confirm that store puts the page protection
      // back as it found it.
      std::string protection = protectionAt(slot->address);
      // With full RELRO both slots sit on read-only pages; with lazy binding the PLT's slot
      // stays writable while the GOT's is read-only.
      bool expectReadOnly = lib.fullRelro || kind == SlotKind::NonLazy;
      // Only the read and write bits are compared, as "r-" or "rw".
      EXPECT_EQ(protection.substr(0, 2), expectReadOnly ? "r-" : "rw");
      // Kept so the slot can be restored; otherwise later iterations and tests would call
      // replacementTarget.
      void* original = symbols->boundTarget(*slot);
      ASSERT_TRUE(symbols->store(*slot, replacement));
      EXPECT_EQ(protectionAt(slot->address), protection);
      // A rewritten lazy slot is seen through a call answering 99, a non-lazy one through the
      // address it returns.
      if (kind == SlotKind::Lazy) EXPECT_EQ(lib.call(), 99);
      else EXPECT_EQ(lib.address(), replacement);
      ASSERT_TRUE(symbols->store(*slot, original));
      // Both checks run after each restore, confirming that neither slot was left rewritten.
      EXPECT_EQ(lib.call(), 1);
      EXPECT_EQ(lib.address(), dlsym(RTLD_DEFAULT, "dyldFixtureAddressed"));
    }
  }
}

TEST(SymbolSlots, TheVdsoHasNothingToRewrite) {
  for (auto& image : dyld::loadedImages()) {
    if (image.name.find("vdso") == std::string::npos) continue;
    // read must fail for the vDSO; the return stops at the first vDSO found, so the skip below
    // runs only when none is listed.
    EXPECT_FALSE(ImageSymbols::read(image)) << image.name;
    return;
  }
  GTEST_SKIP() << "no vDSO in this process";
}
