/*
 * Tests that configuring the Sandbox lays out an app container and a device directory, answers
 * search-path queries for the user domain only, notifies observers around each reconfiguration,
 * and sanitises path components. Each fixture test runs against a fresh directory made by mkdtemp
 * and removed in TearDown.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"

using namespace ns;

namespace {

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array
    // rather than a pointer to a literal.
    char tmpl[] = "/tmp/sandbox-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  static unsigned modeOf(const std::string& path) {
    struct stat st;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits. A failed stat yields 0, so a missing directory fails the 0700 check instead
    // of passing.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  std::string root;
};

TEST_F(SandboxTest, ConfigureLaysOutTheContainerAndDeviceDirectories) {
  Sandbox::configure(root + "/app", root + "/device");
  EXPECT_TRUE(Sandbox::isConfigured());
  EXPECT_EQ(NSHomeDirectory(), root + "/app");
  EXPECT_EQ(Sandbox::deviceDirectory(), root + "/device");
  // The temporary directory carries a trailing slash, while the home directory does not.
  EXPECT_EQ(NSTemporaryDirectory(), root + "/app/tmp/");
  EXPECT_EQ(modeOf(root + "/app"), 0700u);
  EXPECT_EQ(modeOf(root + "/device"), 0700u);
  auto fm = FileManager::defaultManager();
  for (auto sub : {"Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"}) {
    bool isDir = false;
    EXPECT_TRUE(fm->fileExistsAtPath(root + "/app/" + sub, &isDir) && isDir) << sub;
  }
  EXPECT_EQ(Sandbox::documentsDirectory(), root + "/app/Documents");
  EXPECT_EQ(Sandbox::cachesDirectory(), root + "/app/Library/Caches");
  EXPECT_EQ(Sandbox::preferencesDirectory(), root + "/app/Library/Preferences");
}

TEST_F(SandboxTest, SearchPathsListTheUserDomainOnly) {
  Sandbox::configure(root + "/app", root + "/device");
  struct Case {
    NSSearchPathDirectory dir;
    const char* sub;
  };
  for (auto c : {Case{NSDocumentDirectory, "/Documents"}, Case{NSLibraryDirectory, "/Library"},
                 Case{NSCachesDirectory, "/Library/Caches"},
                 Case{NSApplicationSupportDirectory, "/Library/Application Support"}}) {
    SCOPED_TRACE(c.sub);
    // The expanded form gives the absolute path under the app root. The unexpanded form starts
    // with a tilde. The all-domains mask gives the same single entry, and the system domain gives
    // nothing.
    EXPECT_TRUE(NSSearchPathForDirectoriesInDomains(c.dir, NSUserDomainMask, true).isEqual(Array{root + "/app" + c.sub}));
    EXPECT_TRUE(NSSearchPathForDirectoriesInDomains(c.dir, NSUserDomainMask, false).isEqual(Array{std::string("~") + c.sub}));
    EXPECT_TRUE(NSSearchPathForDirectoriesInDomains(c.dir, NSAllDomainsMask, true).isEqual(Array{root + "/app" + c.sub}));
    EXPECT_TRUE(NSSearchPathForDirectoriesInDomains(c.dir, NSSystemDomainMask, true).empty());
  }
  // The tilde form expands back to the same place.
  auto tilde = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, false).at(0).str();
  EXPECT_EQ(stringByExpandingTildeInPath(tilde), root + "/app/Library/Caches");
}

TEST_F(SandboxTest, ReconfiguringTellsObserversBeforeAndAfter) {
  Sandbox::configure(root + "/one", root + "/device");
  std::vector<std::string> events;
  // The will-callback records the old home ("/one") and the did-callback the new one ("/two").
  int token = Sandbox::addObserver([&] { events.push_back("will:" + NSHomeDirectory()); },
                                   [&] { events.push_back("did:" + NSHomeDirectory()); });
  auto generation = Sandbox::generation();
  Sandbox::configure(root + "/two", root + "/device");
  Sandbox::removeObserver(token);
  Sandbox::configure(root + "/three", root + "/device");
  // After removeObserver, the third configure adds no events. The generation still counts both
  // later configures, hence +2.
  EXPECT_EQ(events, (std::vector<std::string>{"will:" + root + "/one", "did:" + root + "/two"}));
  EXPECT_EQ(Sandbox::generation(), generation + 2);
}

TEST_F(SandboxTest, RelativeRootsBecomeAbsolute) {
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root);
  Sandbox::configure("rel-app", "rel-device");
  // The cwd is restored before the checks, so passing proves the roots were made absolute when
  // configure ran.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(NSHomeDirectory(), root + "/rel-app");
  EXPECT_EQ(Sandbox::deviceDirectory(), root + "/rel-device");
}

TEST(SandboxNames, SafeComponentKeepsNamesInsideTheirFolder) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Slashes and spaces become underscores, and dots inside a name stay. "..", "." and the empty
  // name each become "_".
  for (auto c : {Case{"com.example.game", "com.example.game"}, Case{"../../etc", ".._.._etc"}, Case{"..", "_"},
                 Case{".", "_"}, Case{"", "_"}, Case{"a/b c", "a_b_c"}}) {
    EXPECT_EQ(Sandbox::safeComponent(c.in), c.out) << c.in;
  }
}

}  // namespace
