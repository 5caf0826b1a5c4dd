// A closed folder refuses folder making at itself and anywhere inside it, however the path is
// spelt or reached (relative, through links), and nowhere else; reopening lets it be made again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/core/ClosedFolders.h"

namespace fs = std::filesystem;

namespace {

// Closing is process-wide, so each test relies on `TearDown` to undo it.
class ClosedFoldersTest : public ::testing::Test {
 protected:
  // Every folder is reopened so that closed roots do not carry into later tests. The scratch
  // folder is then removed, and errors are ignored through `ec`.
  void TearDown() override {
    core::reopenFolders();
    std::error_code ec;
    if (!scratch.empty()) fs::remove_all(scratch, ec);
  }

  // Whether making `path` is let through (the maker runs and succeeds).
  static bool mayMake(const std::string& path) {
    // The maker returns 0 for success. `ran` shows whether `makeFoldersUnlessClosed` called it at
    // all.
    bool ran = false;
    core::FolderResult made = core::makeFoldersUnlessClosed(path, [&] {
      ran = true;
      return 0;
    });
    // A refused path must never reach the maker, so the maker runs exactly when the result is ok.
    EXPECT_EQ(made.ok(), ran) << path;
    // A refusal must be kind `Closed` with `EACCES`, which tells it apart from a maker that
    // failed.
    if (!made.ok()) {
      EXPECT_EQ(made.kind(), core::FolderResult::Kind::Closed) << path;
      EXPECT_EQ(made.error(), EACCES) << path;
    }
    return made.ok();
  }

  // A real folder to lay links in.
  std::string makeScratch() {
    // `mkdtemp` fills in the X's in place, so afterwards `pattern` holds the path of the new
    // folder.
    char pattern[] = "/tmp/closed-folders-XXXXXX";
    EXPECT_NE(::mkdtemp(pattern), nullptr);
    scratch = pattern;
    return scratch;
  }

  std::string scratch;
};

TEST_F(ClosedFoldersTest, RefusesTheFolderAndWhatLiesInsideItByAnySpelling) {
  // One root has a trailing slash and the other has none, so both spellings of a closed root are
  // covered.
  core::closeFolders({"/data/run-1/", "/data/other"});
  struct Case {
    const char* path;
    bool allowed;
  };
  // For example, "/data/x/../run-1/device" normalises to inside run-1 and is refused.
  // "/data/run-10" shares the text but not the path component, so it is allowed.
  // "/data/run-1/../run-2" normalises out of run-1 and is allowed.
  const Case cases[] = {
      {"/data/run-1", false},
      {"/data/run-1/", false},
      {"/data/run-1/container/Library/Caches/pictures", false},
      {"/data/run-1/./container//tmp", false},
      {"/data/x/../run-1/device", false},
      {"/data/other/deep/er", false},
      {"/data/run-10", true},
      {"/data/run-1-b/container", true},
      {"/data", true},
      {"/data/run-1/../run-2", true},
      {"/elsewhere/run-1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(mayMake(c.path), c.allowed) << c.path;
}

TEST_F(ClosedFoldersTest, TheResultSaysWhyAndAReopenedFolderIsMadeAgain) {
  core::closeFolders({"/data/run-1"});
  // The maker would succeed, but the refusal comes before it is called.
  core::FolderResult refused = core::makeFoldersUnlessClosed("/data/run-1/container", [] { return 0; });
  EXPECT_EQ(refused.kind(), core::FolderResult::Kind::Closed);
  EXPECT_EQ(refused.error(), EACCES);
  EXPECT_EQ(refused.reason(), "inside a folder the process is removing");
  // Elsewhere the maker's own answer comes back.
  core::FolderResult full = core::makeFoldersUnlessClosed("/data/run-2", [] { return ENOSPC; });
  EXPECT_EQ(full.kind(), core::FolderResult::Kind::Failed);
  EXPECT_EQ(full.error(), ENOSPC);
  EXPECT_FALSE(full.ok());
  core::reopenFolders();
  EXPECT_TRUE(mayMake("/data/run-1/container"));
}

TEST_F(ClosedFoldersTest, ARelativePathIsJudgedFromTheWorkingFolder) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The closed root is absolute, and the relative paths below are resolved against the working
  // folder.
  core::closeFolders({std::string(cwd) + "/closed"});
  EXPECT_FALSE(mayMake("closed/inside"));
  EXPECT_FALSE(mayMake("./closed"));
  EXPECT_TRUE(mayMake("open/inside"));
}

// A host whose temporary folder is given relatively closes a relative data folder; its writers
// name the same folder by its absolute path.
TEST_F(ClosedFoldersTest, ARelativeRootIsClosedWhereItLiesFromTheWorkingFolder) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The root is given relatively and is closed at cwd/tmp-rel/gamehost-1. Absolute spellings of
  // the same place are therefore refused.
  core::closeFolders({"tmp-rel/gamehost-1"});
  EXPECT_FALSE(mayMake(std::string(cwd) + "/tmp-rel/gamehost-1/container/Library"));
  EXPECT_FALSE(mayMake(std::string(cwd) + "/tmp-rel/gamehost-1"));
  EXPECT_FALSE(mayMake("./tmp-rel/gamehost-1/device"));
  EXPECT_TRUE(mayMake(std::string(cwd) + "/tmp-rel/gamehost-2"));
}

TEST_F(ClosedFoldersTest, AFolderReachedThroughALinkIsJudgedWhereItLies) {
  const std::string root = makeScratch();
  fs::create_directories(root + "/data/container/Library");
  fs::create_directories(root + "/elsewhere");
  fs::create_symlink(root + "/data/container", root + "/elsewhere/into-data");
  // A relative link target is resolved from the link's own folder, so elsewhere/../data leads to
  // root/data.
  fs::create_symlink("../data", root + "/elsewhere/relative-into-data");
  fs::create_symlink(root + "/elsewhere", root + "/data/out");
  fs::create_symlink(root + "/data", root + "/data-link");
  struct Case {
    const char* closed;  // below the scratch folder
    const char* path;
    bool allowed;
  };
  // Trace for "elsewhere/into-data/../../elsewhere/x": the link goes to root/data/container, the
  // two ".." steps climb to root, and the path ends at root/elsewhere/x, outside data.
  const Case cases[] = {
      {"data", "elsewhere/into-data/Library/Caches", false},
      {"data", "elsewhere/into-data/new/deeper", false},
      {"data", "elsewhere/into-data", false},
      {"data", "elsewhere/relative-into-data/device", false},
      {"data", "elsewhere/into-data/../../elsewhere/x", true},  // the link's "..": out of the data
      {"data", "data/out/made", true},                          // a link inside leads out
      {"data", "elsewhere/new", true},
      {"data-link", "data/container/Library/Caches", false},    // closed by a link's name
      {"data-link", "data-link/device", false},
  };
  for (const auto& c : cases) {
    // Each case closes only its own folder and reopens it afterwards, so closures do not pile up
    // across cases.
    core::closeFolders({root + "/" + c.closed});
    EXPECT_EQ(mayMake(root + "/" + c.path), c.allowed) << c.closed << ": " << c.path;
    core::reopenFolders();
  }
}

TEST_F(ClosedFoldersTest, CanonicalPathsResolveWhatExistsAndNormaliseTheRest) {
  const std::string root = makeScratch();
  fs::create_directories(root + "/real/a");
  fs::create_symlink(root + "/real", root + "/link");
  // The scratch root may itself lie under a link, so expected paths are built from its canonical
  // form.
  const std::string real = fs::canonical(root).string();
  EXPECT_EQ(core::canonicalPath(root + "/link/a"), real + "/real/a");
  // The existing prefix is resolved through the link. The missing tail is normalised lexically:
  // "." is dropped, "x/.." cancels out, and the trailing slash goes.
  EXPECT_EQ(core::canonicalPath(root + "/link/a/missing/./x/../y/"), real + "/real/a/missing/y");
  // "missing/.." cancels out before the link is resolved.
  EXPECT_EQ(core::canonicalPath(root + "/missing/../link"), real + "/real");
  // With nothing on the path existing, the path comes back unchanged.
  EXPECT_EQ(core::canonicalPath("/no-such-top/x"), "/no-such-top/x");
  EXPECT_EQ(core::canonicalPath("/"), "/");
}

}  // namespace
