/*
 * Tests dyld::registerFuncForAddImage against the real dynamic loader. Each test makes a Reports
 * counter, installs its callback, then loads and unloads fixture libraries with dlopen or dlmopen
 * and checks the per-file counts. Installing a callback replays the images already loaded. Each
 * later load is reported once, including loads made from inside another library, loads into a
 * second namespace, reloads after an unload and loads racing on several threads. Every test gets a
 * fresh counter, so callbacks from earlier tests never touch the counts a test reads.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "Fixtures.h"
#include "platform/dyld/AddImage.h"
#include "support/platform/BuildPaths.h"

using namespace dyldtest;

namespace {

using OpenFn = void* (*)(const char*);

// Counts the reports the add-image callback receives, by file name. Registrations last for the
// life of the process, so every Reports is made with newReports() and never destroyed.
class Reports {
 public:
  void install() {
    // The callback can run on whichever thread loads a library (the concurrent test loads from
    // eight), so each update of counts_ holds mutex_. The main program is counted under the fixed
    // key "(program)" instead of its file name, so tests can look it up without knowing the
    // executable's path.
    dyld::registerFuncForAddImage([this](const dyld::Image& image) {
      std::lock_guard lock(mutex_);
      ++counts_[image.isMainProgram ? std::string("(program)") : baseName(image.name)];
    });
  }
  // Returns 0 for a file never reported, and uses find so that asking does not insert an entry.
  int count(const std::string& file) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(file);
    return it == counts_.end() ? 0 : it->second;
  }
  // Returns a copy taken under the lock, so the caller can iterate it while other threads still
  // report.
  std::map<std::string, int> all() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
};

// Allocated and never freed, because the registered lambda captures this and may be called for the
// rest of the process.
Reports& newReports() { return *new Reports; }

// Reports keys images by file name, so the fixture paths are cut to their base names before
// lookups.
const std::string kLate = baseName(DYLD_FIXTURE_LATE);
const std::string kPlugin = baseName(DYLD_FIXTURE_PLUGIN);

}  // namespace

TEST(AddImage, ReportsLoadedImagesAtOnceAndEachLaterLoadOnce) {
  Reports& reports = newReports();
  reports.install();
  // Install alone, with no dlopen yet, must already report the program and both linked fixture
  // libraries once each.
  EXPECT_EQ(reports.count("(program)"), 1);
  EXPECT_EQ(reports.count("libdyld_fixture_lazy.so"), 1);
  EXPECT_EQ(reports.count("libdyld_fixture_now.so"), 1);
  // The late fixture is not linked into the program, so it is not reported until the dlopen below.
  EXPECT_EQ(reports.count(kLate), 0);

  void* late = dlopen(DYLD_FIXTURE_LATE, RTLD_NOW);
  ASSERT_NE(late, nullptr) << dlerror();
  EXPECT_EQ(reports.count(kLate), 1);
  // Opening an already loaded library returns the same handle and is not a new load; the loop
  // below then checks that no file was reported twice.
  void* again = dlopen(DYLD_FIXTURE_LATE, RTLD_NOW);
  EXPECT_EQ(again, late);
  for (auto& [file, n] : reports.all()) EXPECT_EQ(n, 1) << file;
  dlclose(again);
  dlclose(late);
}

TEST(AddImage, ALaterCallbackHearsOfImagesLoadedBeforeIt) {
  Reports& first = newReports();
  Reports& second = newReports();
  first.install();
  void* late = dlopen(DYLD_FIXTURE_LATE, RTLD_NOW);
  ASSERT_NE(late, nullptr);
  // The second counter is installed only after the late library is loaded, so it can learn of it
  // only through the replay; both counters must end with identical maps.
  second.install();
  EXPECT_EQ(first.count(kLate), 1);
  EXPECT_EQ(second.count(kLate), 1);
  EXPECT_EQ(first.all(), second.all());
  dlclose(late);
}

TEST(AddImage, LoadsFromALaterImageAreCaughtAndUseItsOwnSearchPath) {
  // The plugin lies only on the late library's run path; the program cannot find it itself.
  EXPECT_EQ(dlopen(kPlugin.c_str(), RTLD_NOW), nullptr);
  Reports& reports = newReports();
  reports.install();
  void* late = dlopen(DYLD_FIXTURE_LATE, RTLD_NOW);
  ASSERT_NE(late, nullptr) << dlerror();
  // The plugin is opened through a function inside the late library, so the loader resolves it
  // with that library's run path and $ORIGIN rather than the program's.
  auto open = reinterpret_cast<OpenFn>(dlsym(late, "dyldFixtureLateOpen"));
  ASSERT_NE(open, nullptr);

  void* plugin = open(kPlugin.c_str());
  ASSERT_NE(plugin, nullptr) << dlerror();
  EXPECT_EQ(reports.count(kPlugin), 1);
  auto pluginFn = reinterpret_cast<int (*)()>(dlsym(plugin, "dyldFixturePlugin"));
  ASSERT_NE(pluginFn, nullptr);
  EXPECT_EQ(pluginFn(), 41);

  // $ORIGIN expands to the late library's directory, so this path names the plugin already loaded
  // and yields the same handle; each of the three dlclose calls balances one open.
  void* byOrigin = open("$ORIGIN/plugins/libdyld_fixture_plugin.so");
  EXPECT_EQ(byOrigin, plugin);
  dlclose(byOrigin);
  dlclose(plugin);
  dlclose(late);
}

TEST(AddImage, LoadsStayInTheOpenersNamespace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer runtimes cannot load into a second namespace";
#endif
  Reports& reports = newReports();
  reports.install();
  // LM_ID_NEWLM loads the late library into a fresh link-map namespace; the callback must still
  // hear of it once.
  void* late = dlmopen(LM_ID_NEWLM, DYLD_FIXTURE_LATE, RTLD_NOW);
  ASSERT_NE(late, nullptr) << dlerror();
  EXPECT_EQ(reports.count(kLate), 1);
  Lmid_t lateSpace = LM_ID_BASE;
  // dlinfo writes the handle's namespace id; because lateSpace starts at LM_ID_BASE, a write that
  // never happens also fails the check below.
  ASSERT_EQ(dlinfo(late, RTLD_DI_LMID, &lateSpace), 0);
  EXPECT_NE(lateSpace, LM_ID_BASE);

  auto open = reinterpret_cast<OpenFn>(dlsym(late, "dyldFixtureLateOpen"));
  ASSERT_NE(open, nullptr);
  void* plugin = open(kPlugin.c_str());
  ASSERT_NE(plugin, nullptr);
  Lmid_t pluginSpace = LM_ID_BASE;
  ASSERT_EQ(dlinfo(plugin, RTLD_DI_LMID, &pluginSpace), 0);
  // A library opened from code in the second namespace must land in that same namespace.
  EXPECT_EQ(pluginSpace, lateSpace);
  EXPECT_EQ(reports.count(kPlugin), 1);
  // Nothing leaked into the first namespace.
  EXPECT_EQ(dlopen(kPlugin.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  dlclose(plugin);
  dlclose(late);
}

TEST(AddImage, AFailedLoadKeepsTheLoadersMessage) {
  Reports& reports = newReports();
  reports.install();
  // Clears any error left pending by earlier calls, so the message read below belongs to this
  // failed load.
  dlerror();
  EXPECT_EQ(dlopen("/nonexistent/libnothing-here.so", RTLD_NOW), nullptr);
  const char* message = dlerror();
  ASSERT_NE(message, nullptr);
  // With the callback installed, the loader's own message must still name the missing file.
  EXPECT_NE(std::string(message).find("libnothing-here.so"), std::string::npos);
}

TEST(AddImage, AnImageLoadedAgainAfterAnUnloadIsReportedAgain) {
  Reports& reports = newReports();
  reports.install();
  void* late = dlopen(DYLD_FIXTURE_LATE, RTLD_NOW);
  ASSERT_NE(late, nullptr);
  ASSERT_EQ(dlclose(late), 0);
  // RTLD_NOLOAD returns null only if the library is really gone; otherwise the next dlopen would
  // not be a fresh load and the count of 2 would prove nothing.
  ASSERT_EQ(dlopen(DYLD_FIXTURE_LATE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
  late = dlopen(DYLD_FIXTURE_LATE, RTLD_NOW);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(reports.count(kLate), 2);
  dlclose(late);
}

TEST(AddImage, ConcurrentLoadsReportEachImageOnce) {
  Reports& reports = newReports();
  reports.install();
  std::vector<std::thread> threads;
  std::vector<void*> handles(8);
  // Odd indices open the late library and even ones the plugin by its full path, so four threads
  // race on each file; each thread writes only its own slot of handles.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { handles[i] = dlopen(i % 2 ? DYLD_FIXTURE_LATE : DYLD_FIXTURE_PLUGIN, RTLD_NOW); });
  for (auto& t : threads) t.join();
  for (void* h : handles) EXPECT_NE(h, nullptr);
  // Four opens per file, yet each file is reported once.
  EXPECT_EQ(reports.count(kLate), 1);
  EXPECT_EQ(reports.count(kPlugin), 1);
  for (void* h : handles) dlclose(h);
}
