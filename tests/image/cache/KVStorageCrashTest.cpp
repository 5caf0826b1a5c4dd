// A child process saves a stream of values and reports each save the storage acknowledged; the
// test kills it with SIGKILL mid-stream and checks what a reopened storage holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "CacheTestSupport.h"
#include "image/cache/ZQKVStorage.h"
#include "saver/SaveStep.h"
#include "support/platform/BuildPaths.h"

extern char** environ;

using namespace cachetest;

namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child spawnSaver(const std::string& folder) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::string program = KV_STORAGE_SAVER_PATH;
  char* argv[] = {program.data(), const_cast<char*>(folder.c_str()), nullptr};
  Child child;
  if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  child.out = fds[0];
  return child;
}

// Reads acknowledged step numbers until `until` of them arrived (or the pipe ends).
long long readAcks(int fd, std::string& pending, long long until) {
  long long last = -1;
  char buffer[4096];
  for (;;) {
    std::size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      last = std::atoll(pending.substr(0, newline).c_str());
      pending.erase(0, newline + 1);
    }
    if (until >= 0 && last + 1 >= until) return last;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return last;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

class KVStorageCrashTest : public CacheTest {};

TEST_F(KVStorageCrashTest, EveryAcknowledgedSaveSurvivesASigkillAndNoRowLosesItsFile) {
  for (long long killAfter : {40LL, 333LL, 1000LL}) {
    SCOPED_TRACE(killAfter);
    std::string folder = root + "/kv" + std::to_string(killAfter);
    Child child = spawnSaver(folder);
    ASSERT_GT(child.pid, 0);
    std::string pending;
    long long acked = readAcks(child.out, pending, killAfter);
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped on its own with status " << WEXITSTATUS(status);
    acked = std::max(acked, readAcks(child.out, pending, -1));
    ::close(child.out);
    ASSERT_GE(acked + 1, killAfter);

    // What each key must hold: the last acknowledged step that wrote it; the step after the last
    // acknowledged one may or may not have landed.
    std::map<std::string, long long> expected;
    for (long long i = 0; i <= acked; ++i) expected[savestep::step(i).key] = i;
    const long long unacked = acked + 1;
    const std::string unackedKey = savestep::step(unacked).key;

    auto storage = ZQKVStorage::initWithPath(folder, ZQKVStorageTypeMixed);
    ASSERT_NE(storage, nullptr);
    for (const auto& [key, step] : expected) {
      auto value = storage->getItemValueForKey(key);
      ASSERT_TRUE(value) << key;
      long long found = savestep::stepOf(*value);
      if (key == unackedKey) {
        EXPECT_TRUE(found == step || found == unacked) << key << " holds step " << found;
      } else {
        EXPECT_EQ(found, step) << key;
      }
    }

    // No row without its file (of the right size), and no file without a row once the
    // leftovers of the interrupted save are swept.
    Manifest manifest(folder);
    std::vector<std::string> named;
    for (const auto& row : manifest.rows()) {
      if (row.filename) {
        named.push_back(*row.filename);
        std::error_code ec;
        EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(folder + "/data/" + *row.filename, ec)), row.size)
            << row.key << " " << ec.message();
      } else {
        EXPECT_EQ(row.inlineLength, row.size) << row.key;
      }
    }
    std::sort(named.begin(), named.end());
    EXPECT_TRUE(eventually([&] {
      auto files = listDirectory(folder + "/data");
      return std::none_of(files.begin(), files.end(), [](const std::string& f) { return f.rfind(".zqkv-tmp-", 0) == 0; });
    }));
    std::vector<std::string> files = listDirectory(folder + "/data");
    std::vector<std::string> orphans;
    std::set_difference(files.begin(), files.end(), named.begin(), named.end(), std::back_inserter(orphans));
    // Only the interrupted step can have left a file behind: its new file renamed into place
    // before its row, or the file its row replaced before that file was deleted.
    std::vector<std::string> allowed = {savestep::step(unacked).filename};
    if (expected.count(unackedKey)) allowed.push_back(savestep::step(expected[unackedKey]).filename);
    for (const auto& orphan : orphans)
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), orphan), allowed.end()) << "orphan file " << orphan;
  }
}

}  // namespace
