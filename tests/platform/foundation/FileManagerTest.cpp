/*
 * Exercises the default FileManager against a fresh temporary directory for each test: creating
 * directories and files, atomic replacement, error reporting, the limits on whole-file reads,
 * moving, copying and removing, listing, attributes, and the path string helpers. SetUp makes the
 * directory with mkdtemp, and TearDown removes the whole tree, so each test starts empty and
 * counts of entries under root are exact. The helpers build paths under root, turn strings into
 * Bytes, read a file back and take the permission bits from stat.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <functional>
#include <thread>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "support/files/PipeFeeder.h"

using namespace ns;

namespace {

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array; a
    // null return stops SetUp before root is set.
    char tmpl[] = "/tmp/fm-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    fm = FileManager::defaultManager();
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::string p(const std::string& rel) const { return root + "/" + rel; }
  static Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
  std::string read(const std::string& path) const {
    auto b = fm->contentsAtPath(path);
    return b ? std::string(b->begin(), b->end()) : std::string("<none>");
  }
  static unsigned modeOf(const std::string& path) {
    struct stat st;
    // Masking with 07777 drops the file-type bits and keeps only permission, setuid, setgid and
    // sticky bits; a failed stat gives 0, which no expected mode here equals.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  std::string root;
  std::shared_ptr<FileManager> fm;
};

TEST_F(FileManagerTest, CreatesDirectoriesWithAndWithoutIntermediates) {
  ErrorRef error;
  // Without intermediates, the missing parents a and a/b make the call fail with the no-such-file
  // code rather than the write-exists code.
  EXPECT_FALSE(fm->createDirectoryAtPath(p("a/b/c"), false, Dictionary(), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
  EXPECT_EQ(error->code(), NSFileNoSuchFileError);

  // The permissions in the attributes dictionary are checked on the deepest directory, a/b/c.
  EXPECT_TRUE(fm->createDirectoryAtPath(p("a/b/c"), true, Dictionary{{NSFilePosixPermissions, 0700}}, nullptr));
  bool isDir = false;
  EXPECT_TRUE(fm->fileExistsAtPath(p("a/b/c"), &isDir));
  EXPECT_TRUE(isDir);
  EXPECT_EQ(modeOf(p("a/b/c")), 0700u);

  // Existing directory: fine with intermediates, "file exists" without.
  EXPECT_TRUE(fm->createDirectoryAtPath(p("a/b"), true));
  error.reset();
  EXPECT_FALSE(fm->createDirectoryAtPath(p("a/b"), false, Dictionary(), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSFileWriteFileExistsError);

  // A file in the way is an error either way.
  ASSERT_TRUE(fm->createFileAtPath(p("file"), bytes("x")));
  error.reset();
  EXPECT_FALSE(fm->createDirectoryAtPath(p("file"), true, Dictionary(), &error));
  EXPECT_TRUE(error);
  // Fails because the intermediate component "file" is a regular file, so no parent chain can be
  // made through it.
  EXPECT_FALSE(fm->createDirectoryAtPath(p("file/sub"), true, Dictionary(), nullptr));
}

TEST_F(FileManagerTest, FilesRoundTripAndReplaceAtomically) {
  EXPECT_TRUE(fm->createFileAtPath(p("f.txt"), bytes("hello"), Dictionary{{NSFilePosixPermissions, 0600}}));
  EXPECT_EQ(read(p("f.txt")), "hello");
  EXPECT_EQ(modeOf(p("f.txt")), 0600u);
  // Passing nullopt as contents still creates the file, with zero bytes.
  EXPECT_TRUE(fm->createFileAtPath(p("empty"), std::nullopt));
  EXPECT_EQ(read(p("empty")), "");
  EXPECT_FALSE(fm->contentsAtPath(p("missing")));
  EXPECT_FALSE(fm->contentsAtPath(root));  // a directory has no contents
  EXPECT_FALSE(fm->createFileAtPath(p("no/such/dir/f"), bytes("x")));

  ErrorRef error;
  // The last argument sets the mode of the replacement, so the file moves from the 0600 it was
  // created with to 0640.
  EXPECT_TRUE(FileManager::writeAtomically(p("f.txt"), bytes("replaced"), &error, 0640));
  EXPECT_EQ(read(p("f.txt")), "replaced");
  EXPECT_EQ(modeOf(p("f.txt")), 0640u);
  // No temporary file is left behind.
  EXPECT_EQ(fm->contentsOfDirectoryAtPath(root)->count(), 2u);

  // A failed write leaves nothing half-written.
  EXPECT_FALSE(FileManager::writeAtomically(p("gone/f.txt"), bytes("x"), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSFileNoSuchFileError);
}

TEST_F(FileManagerTest, ConcurrentAtomicWritersNeverExposeAPartialFile) {
  std::string big1(65536, 'a'), big2(65536, 'b');
  ASSERT_TRUE(FileManager::writeAtomically(p("shared"), bytes(big1)));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      std::string s = read(p("shared"));
      if (s != big1 && s != big2) ++bad;
    }
  });
  // Even iterations write big2 and odd ones write big1, so the content changes on every call while
  // the reader keeps polling.
  for (int i = 0; i < 20; ++i) FileManager::writeAtomically(p("shared"), bytes(i % 2 ? big1 : big2));
  // The stop flag is set only after all 20 writes, so the reader overlaps every replacement, and
  // join must come before bad is checked.
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

TEST_F(FileManagerTest, ErrorsCarryCodePathAndPosixCause) {
  ASSERT_TRUE(fm->createFileAtPath(p("exists"), bytes("1")));
  ASSERT_TRUE(fm->createFileAtPath(p("other"), bytes("2")));
  struct Case {
    const char* what;
    std::function<bool(ErrorRef*)> op;
    long code;
    int posix;
    std::string path;
  };
  // The path in each error is the one that caused the failure: the destination when it already
  // exists, the source when it is missing; listing a regular file gives the unknown-read code with
  // ENOTDIR underneath.
  std::vector<Case> cases = {
      {"remove missing", [&](ErrorRef* e) { return fm->removeItemAtPath(p("missing"), e); }, NSFileNoSuchFileError,
       ENOENT, p("missing")},
      {"list missing", [&](ErrorRef* e) { return fm->contentsOfDirectoryAtPath(p("missing"), e).has_value(); },
       NSFileReadNoSuchFileError, ENOENT, p("missing")},
      {"list a file", [&](ErrorRef* e) { return fm->contentsOfDirectoryAtPath(p("exists"), e).has_value(); },
       NSFileReadUnknownError, ENOTDIR, p("exists")},
      {"attributes missing", [&](ErrorRef* e) { return fm->attributesOfItemAtPath(p("missing"), e).has_value(); },
       NSFileReadNoSuchFileError, ENOENT, p("missing")},
      {"move onto existing", [&](ErrorRef* e) { return fm->moveItemAtPath(p("exists"), p("other"), e); },
       NSFileWriteFileExistsError, EEXIST, p("other")},
      {"move missing", [&](ErrorRef* e) { return fm->moveItemAtPath(p("missing"), p("x"), e); }, NSFileNoSuchFileError,
       ENOENT, p("missing")},
      {"copy missing", [&](ErrorRef* e) { return fm->copyItemAtPath(p("missing"), p("x"), e); },
       NSFileReadNoSuchFileError, ENOENT, p("missing")},
      {"copy onto existing", [&](ErrorRef* e) { return fm->copyItemAtPath(p("exists"), p("other"), e); },
       NSFileWriteFileExistsError, EEXIST, p("other")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorRef error;
    EXPECT_FALSE(c.op(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), c.code);
    // Each error must carry the offending path under NSFilePathErrorKey in its userInfo.
    EXPECT_EQ(error->userInfo()[NSFilePathErrorKey].str(), c.path);
    // The POSIX errno is wrapped as an underlying error in its own domain, beneath the Cocoa code.
    auto under = error->underlyingError();
    ASSERT_TRUE(under);
    EXPECT_EQ(under->domain(), NSPOSIXErrorDomain);
    EXPECT_EQ(under->code(), c.posix);
    EXPECT_FALSE(error->localizedDescription().empty());
  }
  // Nothing was disturbed by the failures.
  EXPECT_EQ(read(p("exists")), "1");
  EXPECT_EQ(read(p("other")), "2");
}

// Whole-file reads (contentsAtPath, property-list files such as the preferences) take regular
// files of at most kMaximumFileReadLength: a pipe would hold the reader until some writer comes,
// a device never ends, and a sparse file of a terabyte claims that much memory at once.
TEST_F(FileManagerTest, WholeFileReadsTakeOnlyRegularFilesWithinTheLimit) {
  // ftruncate extends the file to the given length without writing data, so even the terabyte row
  // takes almost no disk; O_CREAT without O_TRUNC leaves no existing data to clear.
  auto sparse = [](const std::string& f, off_t length) {
    int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::ftruncate(fd, length) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
  };
  struct Row {
    const char* name;
    std::function<bool(const std::string&)> make;  // false: the file system cannot make it
  };
  const std::vector<Row> rows = {
      {"a pipe a writer fills", [](const std::string& f) { return ::mkfifo(f.c_str(), 0600) == 0; }},
      {"a link to a device", [](const std::string& f) { return ::symlink("/dev/null", f.c_str()) == 0; }},
      {"a folder", [](const std::string& f) { return ::mkdir(f.c_str(), 0700) == 0; }},
      {"one byte past the limit", [&](const std::string& f) { return sparse(f, static_cast<off_t>(kMaximumFileReadLength) + 1); }},
      {"a sparse terabyte", [&](const std::string& f) { return sparse(f, off_t{1} << 40); }},
  };
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The running index gives each row its own file, so one row's leftover never stands in for the
    // next.
    const std::string file = p("hostile-" + std::to_string(index++) + ".plist");
    // GTEST_SKIP returns from the whole test, so a row the file system cannot make also skips the
    // later rows and the at-limit check.
    if (!row.make(file)) GTEST_SKIP() << "the file system cannot make " << row.name << ": " << std::strerror(errno);
    // A pipe is handed a small property list whenever a reader has it open.
    testing::PipeFeeder feeder(file, "<plist><dict/></plist>");
    auto bytes = fm->contentsAtPath(file);
    EXPECT_FALSE(bytes.has_value()) << (bytes ? bytes->size() : 0) << " bytes read";
    ErrorRef error;
    // The property-list reader must refuse the same files and report an error, not just return
    // nil.
    Value plist = PropertyListSerialization::readFromFile(file, NSPropertyListImmutable, nullptr, &error);
    EXPECT_TRUE(plist.isNil());
    EXPECT_TRUE(error);
  }
  // A regular file at the limit is still read whole.
  const std::string ok = p("at-limit");
  ASSERT_TRUE(fm->createFileAtPath(ok, Bytes(1000, 'x')));
  // Extending a 1000-byte file to exactly kMaximumFileReadLength makes the limit inclusive: one
  // byte more was refused above, and this size must be read whole.
  ASSERT_EQ(::truncate(ok.c_str(), static_cast<off_t>(kMaximumFileReadLength)), 0);
  auto whole = fm->contentsAtPath(ok);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->size(), kMaximumFileReadLength);
}

TEST_F(FileManagerTest, WritingIntoAReadOnlyFolderIsAPermissionError) {
  // Root bypasses permission checks, so the write into a 0500 folder would succeed and the test
  // would prove nothing.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root ignores permissions";
  }
  // Mode 0500 gives the owner read and search but no write, so entries cannot be created inside
  // it.
  ASSERT_TRUE(fm->createDirectoryAtPath(p("ro"), false, Dictionary{{NSFilePosixPermissions, 0500}}));
  ErrorRef error;
  EXPECT_FALSE(FileManager::writeAtomically(p("ro/f"), bytes("x"), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSFileWriteNoPermissionError);
  // The writable and readable checks follow the 0500 bits: no write, but read.
  EXPECT_FALSE(fm->isWritableFileAtPath(p("ro")));
  EXPECT_TRUE(fm->isReadableFileAtPath(p("ro")));
  ::chmod(p("ro").c_str(), 0700);
}

TEST_F(FileManagerTest, MovesCopiesAndRemovesTrees) {
  ASSERT_TRUE(fm->createDirectoryAtPath(p("tree/sub"), true));
  ASSERT_TRUE(fm->createFileAtPath(p("tree/sub/leaf"), bytes("leaf")));
  ASSERT_TRUE(fm->createFileAtPath(p("tree/top"), bytes("top")));
  // The link target is relative, resolved from inside tree, so it still points at the copy's own
  // leaf after copying.
  ASSERT_EQ(::symlink("sub/leaf", p("tree/link").c_str()), 0);

  EXPECT_TRUE(fm->copyItemAtPath(p("tree"), p("copy")));
  EXPECT_EQ(read(p("copy/sub/leaf")), "leaf");
  // The copy keeps the link as a link, and attributesOfItemAtPath reports the link itself rather
  // than following it to the leaf.
  EXPECT_EQ(fm->attributesOfItemAtPath(p("copy/link"))->objectForKey(Value(NSFileType)).str(), NSFileTypeSymbolicLink);

  EXPECT_TRUE(fm->moveItemAtPath(p("copy"), p("moved")));
  EXPECT_FALSE(fm->fileExistsAtPath(p("copy")));
  EXPECT_EQ(read(p("moved/top")), "top");

  // Removing a link removes the link only.
  ASSERT_EQ(::symlink(p("tree").c_str(), p("treelink").c_str()), 0);
  EXPECT_TRUE(fm->removeItemAtPath(p("treelink")));
  EXPECT_TRUE(fm->fileExistsAtPath(p("tree/sub/leaf")));
  EXPECT_TRUE(fm->removeItemAtPath(p("tree")));
  EXPECT_FALSE(fm->fileExistsAtPath(p("tree")));
}

TEST_F(FileManagerTest, ListsAndEnumeratesInNameOrderWithoutFollowingLinks) {
  // Directories are created out of name order, so the sorted results cannot come from creation
  // order.
  for (auto d : {"b", "a/y", "a/x", "c"}) ASSERT_TRUE(fm->createDirectoryAtPath(p(d), true));
  ASSERT_TRUE(fm->createFileAtPath(p("a/x/f"), bytes("1")));
  ASSERT_TRUE(fm->createFileAtPath(p("z"), bytes("22")));
  // b/loop points back at a, so an enumeration that followed links would revisit a; it is expected
  // as a leaf.
  ASSERT_EQ(::symlink(p("a").c_str(), p("b/loop").c_str()), 0);

  auto names = fm->contentsOfDirectoryAtPath(root);
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->isEqual(Array{"a", "b", "c", "z"}));

  auto sub = fm->subpathsOfDirectoryAtPath(root);
  ASSERT_TRUE(sub);
  // Subpaths come depth first, each directory right before its contents, all relative to root.
  EXPECT_TRUE(sub->isEqual(Array{"a", "a/x", "a/x/f", "a/y", "b", "b/loop", "c", "z"}));

  auto e = fm->enumeratorAtPath(root);
  ASSERT_TRUE(e);
  std::vector<std::pair<std::string, std::size_t>> seen;
  // level() is 1 for entries directly under root and 2 for b/loop; skipDescendents on "a" drops
  // a/x, a/x/f and a/y, and fileAttributes describe the entry just returned.
  while (auto rel = e->nextObject()) {
    seen.emplace_back(*rel, e->level());
    if (*rel == "a") e->skipDescendents();
    if (*rel == "z") {
      EXPECT_EQ(e->fileAttributes()[NSFileSize].number()->longLongValue(), 2);
    }
  }
  std::vector<std::pair<std::string, std::size_t>> expected = {{"a", 1}, {"b", 1}, {"b/loop", 2}, {"c", 1}, {"z", 1}};
  EXPECT_EQ(seen, expected);
  // An enumerator is only made for a directory; a regular file gives none.
  EXPECT_FALSE(fm->enumeratorAtPath(p("z")));
  EXPECT_FALSE(fm->subpathsOfDirectoryAtPath(p("missing")));
}

TEST_F(FileManagerTest, ReportsAndSetsAttributes) {
  ASSERT_TRUE(fm->createFileAtPath(p("f"), bytes("12345")));
  // The modification date has a half second, checked below within 1e-3, so sub-second times are
  // kept; 0604 sets bits for other but none for group.
  ASSERT_TRUE(fm->setAttributes(Dictionary{{NSFilePosixPermissions, 0604},
                                           {NSFileModificationDate, Value::date(1500000000.5)}},
                                p("f")));
  auto attrs = fm->attributesOfItemAtPath(p("f"));
  ASSERT_TRUE(attrs);
  EXPECT_EQ((*attrs)[NSFileType].str(), NSFileTypeRegular);
  EXPECT_EQ((*attrs)[NSFileSize].number()->longLongValue(), 5);
  EXPECT_EQ((*attrs)[NSFilePosixPermissions].number()->longLongValue(), 0604);
  EXPECT_NEAR(*(*attrs)[NSFileModificationDate].dateValue(), 1500000000.5, 1e-3);
  EXPECT_EQ((*fm->attributesOfItemAtPath(root))[NSFileType].str(), NSFileTypeDirectory);
  EXPECT_FALSE(fm->setAttributes(Dictionary{{NSFilePosixPermissions, 0600}}, p("missing")));

  // The file-system attributes describe the volume holding root: a nonzero total and free space no
  // larger than it.
  auto vfs = fm->attributesOfFileSystemForPath(root);
  ASSERT_TRUE(vfs);
  auto total = (*vfs)[NSFileSystemSize].number()->unsignedLongLongValue();
  auto free = (*vfs)[NSFileSystemFreeSize].number()->unsignedLongLongValue();
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  EXPECT_FALSE(fm->attributesOfFileSystemForPath(p("missing")));
}

TEST_F(FileManagerTest, PathStringsFollowThePlatformRules) {
  Sandbox::configure(p("container"), p("device"));
  struct Case {
    std::string in, last, deletingLast, ext, deletingExt;
  };
  // Trailing and repeated slashes are ignored, "/" stays itself, a leading dot is not an
  // extension, and the extension is taken after the last dot, so "scratch..tiff" keeps "scratch.".
  std::vector<Case> cases = {
      {"/tmp/scratch.tiff", "scratch.tiff", "/tmp", "tiff", "/tmp/scratch"},
      {"/tmp/lock/", "lock", "/tmp", "", "/tmp/lock"},
      {"/tmp/", "tmp", "/", "", "/tmp"},
      {"/tmp", "tmp", "/", "", "/tmp"},
      {"/", "/", "/", "", "/"},
      {"scratch.tiff", "scratch.tiff", "", "tiff", "scratch"},
      {"scratch..tiff", "scratch..tiff", "", "tiff", "scratch."},
      {".hidden", ".hidden", "", "", ".hidden"},
      {"a//b///c.d.e", "c.d.e", "a/b", "e", "a/b/c.d"},
      {"", "", "", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lastPathComponent(c.in), c.last);
    EXPECT_EQ(stringByDeletingLastPathComponent(c.in), c.deletingLast);
    EXPECT_EQ(pathExtension(c.in), c.ext);
    EXPECT_EQ(stringByDeletingPathExtension(c.in), c.deletingExt);
  }
  EXPECT_EQ(stringByAppendingPathComponent("/tmp", "x"), "/tmp/x");
  // Slashes on either side of the joined component collapse to one, and an empty side adds no
  // separator.
  EXPECT_EQ(stringByAppendingPathComponent("/tmp/", "/x/"), "/tmp/x");
  EXPECT_EQ(stringByAppendingPathComponent("", "x"), "x");
  EXPECT_EQ(stringByAppendingPathComponent("/tmp", ""), "/tmp");
  EXPECT_EQ(stringByAppendingPathExtension("/tmp/scratch.old", "tiff"), "/tmp/scratch.old.tiff");
  // A trailing slash is dropped before the extension is added; an empty path takes no extension.
  EXPECT_EQ(stringByAppendingPathExtension("/tmp/", "tiff"), "/tmp.tiff");
  EXPECT_EQ(stringByAppendingPathExtension("", "tiff"), "");
  EXPECT_EQ(pathComponents("/tmp/scratch"), (std::vector<std::string>{"/", "tmp", "scratch"}));
  // A leading or trailing slash is kept as its own "/" component.
  EXPECT_EQ(pathComponents("tmp/scratch/"), (std::vector<std::string>{"tmp", "scratch", "/"}));
  EXPECT_EQ(stringByExpandingTildeInPath("~/Documents"), NSHomeDirectory() + "/Documents");
  EXPECT_EQ(stringByExpandingTildeInPath("~"), NSHomeDirectory());
  // Only a tilde at the start of the path is expanded.
  EXPECT_EQ(stringByExpandingTildeInPath("/abs/~x"), "/abs/~x");
}

}  // namespace
