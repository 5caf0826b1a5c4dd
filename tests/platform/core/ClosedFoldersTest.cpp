// A closed folder refuses folder making at itself and anywhere inside it, however the path is
// spelt, and nowhere else; reopening lets it be made again.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <unistd.h>

#include "platform/core/ClosedFolders.h"

namespace {

class ClosedFoldersTest : public ::testing::Test {
 protected:
  void TearDown() override { core::reopenFolders(); }

  // Whether making `path` is let through (the maker runs and succeeds).
  static bool mayMake(const std::string& path) {
    bool ran = false;
    bool made = core::makeFoldersUnlessClosed(path, [&] {
      ran = true;
      return true;
    });
    EXPECT_EQ(made, ran) << path;
    return made;
  }
};

TEST_F(ClosedFoldersTest, RefusesTheFolderAndWhatLiesInsideItByAnySpelling) {
  core::closeFolders({"/data/run-1/", "/data/other"});
  struct Case {
    const char* path;
    bool allowed;
  };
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

TEST_F(ClosedFoldersTest, ARefusalSaysPermissionDeniedAndAReopenedFolderIsMadeAgain) {
  core::closeFolders({"/data/run-1"});
  errno = 0;
  EXPECT_FALSE(mayMake("/data/run-1/container"));
  EXPECT_EQ(errno, EACCES);
  core::reopenFolders();
  EXPECT_TRUE(mayMake("/data/run-1/container"));
}

TEST_F(ClosedFoldersTest, ARelativePathIsJudgedFromTheWorkingFolder) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  core::closeFolders({std::string(cwd) + "/closed"});
  EXPECT_FALSE(mayMake("closed/inside"));
  EXPECT_FALSE(mayMake("./closed"));
  EXPECT_TRUE(mayMake("open/inside"));
}

}  // namespace
