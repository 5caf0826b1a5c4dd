// Pasteboards: the general one, named ones with their life cycle, names that try to leave the
// folder, file modes, damaged files, and two processes sharing one device directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <thread>
#include <atomic>

#include "ChildProcess.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/pasteboard/Pasteboard.h"
#include "support/platform/UnwritableMembers.h"

namespace {

namespace fs = std::filesystem;
using ui::Pasteboard;

// Each test gets its own temp directory with an app container and a device directory, so
// pasteboard files from other tests or runs never show; TearDown removes it all.
class PasteboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/gamehost-pasteboard-XXXXXX";
    ASSERT_TRUE(::mkdtemp(templ));
    root_ = templ;
    device_ = root_ + "/device";
    // Points the pasteboard code at this app container and the shared device directory, whose
    // Pasteboards folder holds the files.
    ns::Sandbox::configure(root_ + "/app", device_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }
  std::string folder() const { return device_ + "/Pasteboards"; }
  std::set<std::string> files() const {
    std::set<std::string> out;
    // Paths relative to the device directory, so a file written outside its Pasteboards folder
    // shows up with a different prefix.
    for (const auto& e : fs::recursive_directory_iterator(device_)) out.insert(fs::relative(e.path(), device_).string());
    return out;
  }
  // Runs PasteboardChild.Run in a second process with its own app container but this test's device
  // directory, so both see the same pasteboard files.
  testchild::ChildResult child(const std::string& orders) {
    return testchild::runChild("PasteboardChild.Run", {{"PASTEBOARD_CHILD_ORDERS", orders},
                                                           {"PASTEBOARD_CHILD_ROOT", root_ + "/other-app"},
                                                           {"PASTEBOARD_CHILD_DEVICE", device_}});
  }

  std::string root_;
  std::string device_;
};

TEST_F(PasteboardTest, GeneralPasteboardTextAndItems) {
  auto general = Pasteboard::generalPasteboard();
  ASSERT_TRUE(general);
  // The same object comes back on each call and by the general name.
  EXPECT_EQ(general, Pasteboard::generalPasteboard());
  EXPECT_EQ(general, Pasteboard::pasteboardWithName(ui::UIPasteboardNameGeneral, false));
  EXPECT_TRUE(general->isPersistent());
  // The general pasteboard starts empty because the device directory is new.
  EXPECT_FALSE(general->string());
  long start = general->changeCount();

  const std::string code = "礼包码 GIFT-1";
  ASSERT_TRUE(general->setString(code));
  EXPECT_EQ(general->string().value_or(""), code);
  EXPECT_EQ(general->dataForPasteboardType(ui::kUTTypeUTF8PlainText).value_or(ns::Bytes()),
            ns::Bytes(code.begin(), code.end()));
  // Each successful write raises the change count by exactly one.
  EXPECT_EQ(general->changeCount(), start + 1);

  // setStrings makes one item per string in one change; addItems adds a third in another, so the
  // count ends at start + 3.
  ASSERT_TRUE(general->setStrings({"a", "b"}));
  EXPECT_EQ(general->strings(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(general->numberOfItems(), 2);
  ASSERT_TRUE(general->addItems(ns::Array{ns::Dictionary{{"public.png", ns::Value::data(ns::Bytes{1, 2})}}}));
  EXPECT_EQ(general->numberOfItems(), 3);
  EXPECT_TRUE(general->containsPasteboardTypes({"public.png"}));
  // containsPasteboardTypes finds the png in the third item while pasteboardTypes lists only the
  // text type, which is what the first item holds.
  EXPECT_EQ(general->pasteboardTypes(), (std::vector<std::string>{ui::kUTTypeUTF8PlainText}));
  EXPECT_EQ(general->changeCount(), start + 3);

  // Text stored as UTF-8 data reads as text too; other data does not.
  ASSERT_TRUE(general->setData(ns::Bytes{'h', 'i'}, ui::kUTTypePlainText));
  EXPECT_EQ(general->string().value_or(""), "hi");
  ASSERT_TRUE(general->setData(ns::Bytes{0xff, 0xfe}, ui::kUTTypePlainText));
  // Bytes that are not valid UTF-8 are not offered as text.
  EXPECT_FALSE(general->string());

  // Removing the general pasteboard empties it, yet its name still resolves afterwards.
  Pasteboard::removePasteboardWithName(ui::UIPasteboardNameGeneral);
  EXPECT_EQ(general->numberOfItems(), 0);
  EXPECT_TRUE(Pasteboard::pasteboardWithName(ui::UIPasteboardNameGeneral, false));
}

TEST_F(PasteboardTest, NamedPasteboardLifeCycle) {
  // Looking up a name that was never made, without asking to create it, gives null; an empty name
  // is refused even with create.
  EXPECT_FALSE(Pasteboard::pasteboardWithName("com.DVID.0", false));
  EXPECT_FALSE(Pasteboard::pasteboardWithName("", true));

  auto slot = Pasteboard::pasteboardWithName("com.DVID.0", true);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->name(), "com.DVID.0");
  // A newly made named pasteboard is transient with a change count of 0 until changed.
  EXPECT_FALSE(slot->isPersistent());
  EXPECT_EQ(slot, Pasteboard::pasteboardWithName("com.DVID.0", false));
  slot->setPersistent(true);
  EXPECT_TRUE(slot->isPersistent());
  EXPECT_EQ(slot->changeCount(), 0);

  ASSERT_TRUE(slot->setData(ns::Bytes{9, 8, 7}, "com.DVID"));
  EXPECT_EQ(slot->dataForPasteboardType("com.DVID").value_or(ns::Bytes()), (ns::Bytes{9, 8, 7}));
  EXPECT_FALSE(slot->dataForPasteboardType("other"));
  EXPECT_EQ(slot->changeCount(), 1);

  Pasteboard::removePasteboardWithName("com.DVID.0");
  EXPECT_FALSE(Pasteboard::pasteboardWithName("com.DVID.0", false));
  // An object held across removal reads as empty instead of keeping its old items.
  EXPECT_EQ(slot->numberOfItems(), 0);
  EXPECT_FALSE(slot->dataForPasteboardType("com.DVID"));

  // Writing through an object held across the removal makes the pasteboard again.
  ASSERT_TRUE(slot->setString("back"));
  EXPECT_TRUE(Pasteboard::pasteboardWithName("com.DVID.0", false));
  // The persistence set before the removal carries over to the remade pasteboard.
  EXPECT_TRUE(slot->isPersistent());

  auto unique = Pasteboard::pasteboardWithUniqueName();
  ASSERT_TRUE(unique);
  EXPECT_NE(unique->name(), Pasteboard::pasteboardWithUniqueName()->name());
}

TEST_F(PasteboardTest, RefusesItemsThatAreNoPropertyLists) {
  auto board = Pasteboard::pasteboardWithName("p", true);
  ASSERT_TRUE(board->setString("keep"));
  // One item that is not a dictionary, one with a null value, one with a non-text type key; each
  // call must fail whole.
  const ns::Array bad[] = {
      ns::Array{"not a dictionary"},
      ns::Array{ns::Dictionary{{"t", ns::Value::null()}}},
      ns::Array{ns::Dictionary{{1, "non-text type"}}},
  };
  for (const auto& items : bad) {
    EXPECT_FALSE(board->setItems(items));
    EXPECT_FALSE(board->addItems(items));
  }
  EXPECT_FALSE(board->setValue(ns::Value(), "t"));
  // The failed calls left the contents and the single change from setString untouched.
  EXPECT_EQ(board->strings(), (std::vector<std::string>{"keep"}));
  EXPECT_EQ(board->changeCount(), 1);
}

TEST_F(PasteboardTest, NamesNeverLeaveTheFolder) {
  // Fourteen names: path separators, parent and current dir, hidden and absolute forms, an encoded
  // slash, a newline, non-ASCII text, a backslash, a colon, and two long names that differ only in
  // their last character.
  const std::string names[] = {"../escape", "a/b",  "a_b",  "a%2Fb", "..",   ".",        ".hidden",
                               "/abs",      "\n",   "名前", "x\\y",  "con:", std::string(1000, 'n'),
                               std::string(999, 'n') + "m"};
  for (const auto& name : names) {
    auto board = Pasteboard::pasteboardWithName(name, true);
    ASSERT_TRUE(board) << name;
    ASSERT_TRUE(board->setString(name));
  }
  // Each name kept its own contents, and everything stayed inside the folder as regular files.
  for (const auto& name : names) EXPECT_EQ(Pasteboard::pasteboardWithName(name, false)->string().value_or(""), name);
  std::size_t count = 0;
  for (const auto& path : files()) {
    // Every path under the device directory starts with the Pasteboards folder.
    EXPECT_EQ(path.rfind("Pasteboards", 0), 0u) << path;
    if (path.find(".pasteboard") != std::string::npos) ++count;
  }
  // One pasteboard file for each of the fourteen names.
  EXPECT_EQ(count, std::size(names));
  EXPECT_FALSE(fs::exists(root_ + "/escape.pasteboard"));
}

TEST_F(PasteboardTest, FilesAreReadableOnlyByTheUser) {
  auto board = Pasteboard::pasteboardWithName("secret", true);
  ASSERT_TRUE(board->setString("x"));
  // Writing the general pasteboard too puts its file in the folder, so the loop checks it as well.
  Pasteboard::generalPasteboard()->setString("y");
  struct stat st;
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const auto& e : fs::directory_iterator(folder())) {
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
  }
}

TEST_F(PasteboardTest, DamagedFilesReadAsEmpty) {
  auto board = Pasteboard::pasteboardWithName("damaged", true);
  board->setPersistent(true);
  ASSERT_TRUE(board->setString("x"));
  std::string file;
  for (const auto& e : fs::directory_iterator(folder()))
    if (e.path().filename().string().rfind("damaged", 0) == 0) file = e.path();
  ASSERT_FALSE(file.empty());
  // Plain text, a truncated binary plist and an empty file each have to read as a pasteboard with
  // no items.
  for (const std::string& junk : {std::string("garbage"), std::string("bplist00\xff\xff"), std::string()}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << junk;
    EXPECT_EQ(board->numberOfItems(), 0);
    EXPECT_FALSE(board->string());
  }
  // A well-formed file of another pasteboard under this file name is not taken for this one.
  auto other = Pasteboard::pasteboardWithName("other", true);
  other->setPersistent(true);
  other->setString("not yours");
  std::string otherFile;
  for (const auto& e : fs::directory_iterator(folder()))
    if (e.path().filename().string().rfind("other", 0) == 0) otherFile = e.path();
  // The copied file is well formed but belongs to "other", so this pasteboard must not read its
  // text.
  fs::copy_file(otherFile, file, fs::copy_options::overwrite_existing);
  EXPECT_FALSE(board->string());
  // Writing repairs it.
  ASSERT_TRUE(board->setString("fresh"));
  EXPECT_EQ(board->string().value_or(""), "fresh");
}

TEST_F(PasteboardTest, ChangeCountsNoWriterLeavesStartAgain) {
  struct Case {
    const char* name;
    ns::Value stored;
    // A stored count that is too large, not an integer or negative reads as 0.
    long read;  // what the count reads as; one write makes it one more
  };
  const Case cases[] = {
      {"kept", ns::Value(41), 41},
      {"largest", ns::Value(std::numeric_limits<long long>::max()), 0},
      {"huge double", ns::Value(1e300), 0},
      {"negative", ns::Value(-5), 0},
  };
  // No pasteboard exists yet, so the folder has to be made before the file can be written by hand.
  fs::create_directories(folder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = ns::PropertyListSerialization::dataWithPropertyList(
        ns::Dictionary{{"name", "counted"}, {"persistent", true}, {"changeCount", c.stored}, {"items", ns::Array{}}},
        ns::NSPropertyListBinaryFormat_v1_0);
    // The hand-made file is read only if it has the name the pasteboard code gives "counted".
    std::ofstream(folder() + "/counted.pasteboard", std::ios::binary | std::ios::trunc)
        << std::string(data.begin(), data.end());
    auto board = Pasteboard::pasteboardWithName("counted", false);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->changeCount(), c.read);
    ASSERT_TRUE(board->setString("x"));
    // One write adds exactly one even after a rejected stored count restarted it at 0.
    EXPECT_EQ(board->changeCount(), c.read + 1);
  }
}

// A pasteboard's file holding, in an item, a member no writer makes (another process can leave
// any bytes there), or shared data its next write would write out past the longest file, reads as
// no pasteboard, so the next change writes a fresh one and a later reader finds it. Read whole, the
// item would make every later write of the pasteboard fail.
TEST_F(PasteboardTest, AFileHoldingAMemberNoWriterMakesReadsAsNoneAndIsWrittenAfresh) {
  unwritable::Place inAnItem;
  // The Place tells the support code where the unwritable member sits, and hold builds the
  // pasteboard file's dictionary around the item it gets.
  inAnItem.depth = 2;  // the file's dictionary, its "items", the item
  inAnItem.hold = [](testing::HandMadePlist& p, std::uint64_t item) {
    return p.add(testing::HandMadePlist::dict({{p.text("name"), p.text("held")},
                                               {p.text("persistent"), p.add(ns::Bytes{0x09})},
                                               {p.text("changeCount"), p.add(testing::HandMadePlist::integer(1))},
                                               {p.text("items"), p.add(testing::HandMadePlist::array({item}))}}));
  };
  fs::create_directories(folder());
  auto rows = unwritable::propertyListsWithUnwritableMembers(inAnItem);
  rows.push_back({"shared data whose rewrite would pass the file limit", unwritable::sharedDataPastTheFileLimit(inAnItem)});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(folder() + "/held.pasteboard", std::ios::binary | std::ios::trunc)
        << std::string(row.bytes.begin(), row.bytes.end());
    {
      auto board = Pasteboard::pasteboardWithName("held", true);
      ASSERT_TRUE(board);
      // The file with the unwritable member reads as no items, and the add then writes a fresh
      // file.
      EXPECT_EQ(board->numberOfItems(), 0);
      board->setPersistent(true);
      EXPECT_TRUE(board->addItems(ns::Array{ns::Dictionary{{"public.utf8-plain-text", "after"}}}));
    }
    auto again = Pasteboard::pasteboardWithName("held", false);
    ASSERT_TRUE(again);
    // A later reader finds only the item written after the damaged file.
    EXPECT_EQ(again->numberOfItems(), 1);
    EXPECT_EQ(again->string().value_or(""), "after");
  }
}

// The second process: carries out orders separated by ";" on its own app container of the
// same device and prints the answers between "<<<" and ">>>".
//   make:NAME:persistent|transient   write:NAME:TEXT   read:NAME   add:NAME:COUNT
TEST(PasteboardChild, Run) {
  const char* orders = std::getenv("PASTEBOARD_CHILD_ORDERS");
  // Without the orders variable this case is a plain test run, so it skips rather than writing
  // pasteboards.
  if (!orders) GTEST_SKIP() << "runs only as a second process";
  // The child's own app container but the parent's device directory.
  ns::Sandbox::configure(std::getenv("PASTEBOARD_CHILD_ROOT"), std::getenv("PASTEBOARD_CHILD_DEVICE"));
  std::string answer;
  std::string all = orders;
  std::size_t pos = 0;
  // Orders are split at ";": with "read:shared;write:shared:x", the first pass has c1 = 4 and no
  // second colon, so name is "shared" and arg is "". A colon inside the text stays in arg.
  while (pos <= all.size()) {
    std::size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string order = all.substr(pos, end - pos);
    pos = end + 1;
    std::size_t c1 = order.find(':');
    std::size_t c2 = order.find(':', c1 + 1);
    std::string verb = order.substr(0, c1);
    std::string name = order.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
    std::string arg = c2 == std::string::npos ? "" : order.substr(c2 + 1);
    if (verb == "make") {
      auto board = Pasteboard::pasteboardWithName(name, true);
      // Persistent only when the order says so; any other word makes it transient.
      board->setPersistent(arg == "persistent");
    } else if (verb == "write") {
      Pasteboard::pasteboardWithName(name, true)->setString(arg);
    } else if (verb == "read") {
      auto board = Pasteboard::pasteboardWithName(name, false);
      // "(none)" means no pasteboard of that name, "(empty)" one without text; each answer ends in
      // "|".
      answer += board ? board->string().value_or("(empty)") : "(none)";
      answer += "|";
    } else if (verb == "add") {
      auto board = Pasteboard::pasteboardWithName(name, false);
      // The pasteboard is looked up without create, so "add" expects the parent to have made it.
      for (int i = 0; i < std::atoi(arg.c_str()); ++i) board->addItems(ns::Array{ns::Dictionary{{"n", i}}});
    }
  }
  // The markers let childAnswer find the answer among gtest's own output; the flush puts it into
  // the pipe before the process exits.
  std::printf("<<<%s>>>\n", answer.c_str());
  std::fflush(stdout);
}

TEST_F(PasteboardTest, TwoProcessesSeeEachOthersWrites) {
  auto mine = Pasteboard::pasteboardWithName("shared", true);
  mine->setPersistent(true);
  ASSERT_TRUE(mine->setString("from parent"));

  // The child reads the parent's text, overwrites it, and makes a persistent pasteboard of its
  // own.
  auto r = child("read:shared;write:shared:from child;make:kept:persistent;write:kept:k");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(testchild::childAnswer(r), "from parent|");
  EXPECT_EQ(mine->string().value_or(""), "from child");
  // The parent's write was change 1 and the child's change 2, seen through the parent's own
  // object.
  EXPECT_EQ(mine->changeCount(), 2);
  auto kept = Pasteboard::pasteboardWithName("kept", false);
  ASSERT_TRUE(kept);
  // A persistent pasteboard made by the child outlives the child.
  EXPECT_EQ(kept->string().value_or(""), "k");
}

TEST_F(PasteboardTest, TransientPasteboardsEndWithTheirProcess) {
  // The child makes, writes and reads a transient pasteboard; after the child exits, the parent no
  // longer finds it.
  auto r = child("make:gone:transient;write:gone:g;read:gone");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(testchild::childAnswer(r), "g|");
  EXPECT_FALSE(Pasteboard::pasteboardWithName("gone", false));

  // One made transient here lives as long as this process, and the child sees it.
  auto here = Pasteboard::pasteboardWithName("here", true);
  here->setString("alive");
  r = child("read:here");
  EXPECT_EQ(testchild::childAnswer(r), "alive|");
}

TEST_F(PasteboardTest, ConcurrentWritersLoseNothing) {
  auto board = Pasteboard::pasteboardWithName("counter", true);
  board->setPersistent(true);
  constexpr int kEach = 40;
  int fd = -1;
  // startChild lets the child add its 40 items while this process adds its own, instead of running
  // one after the other.
  pid_t pid = testchild::startChild(
      "PasteboardChild.Run", {{"PASTEBOARD_CHILD_ORDERS", "add:counter:" + std::to_string(kEach)},
                              {"PASTEBOARD_CHILD_ROOT", root_ + "/other-app"},
                              {"PASTEBOARD_CHILD_DEVICE", device_}},
      &fd);
  ASSERT_GT(pid, 0);
  for (int i = 0; i < kEach; ++i) ASSERT_TRUE(board->addItems(ns::Array{ns::Dictionary{{"n", i}}}));
  auto r = testchild::finishChild(pid, fd);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // 80 items and 80 changes: no add from either process overwrote another.
  EXPECT_EQ(board->numberOfItems(), 2 * kEach);
  EXPECT_EQ(board->changeCount(), 2 * kEach);
}

// One pasteboard object used from two threads of the process at once (the main thread and a
// worker reading it): both see every item, and what each thread learns of the pasteboard goes
// through no field the other writes unguarded (the thread sanitizer checks it).
TEST_F(PasteboardTest, TwoThreadsShareOneObject) {
  auto board = Pasteboard::pasteboardWithName("shared", true);
  board->setPersistent(false);
  constexpr int kEach = 20;
  std::atomic<int> readsSeen{0};
  // The worker looks up the same name while the main thread adds items; each of its reads should
  // find it transient.
  std::thread reader([&] {
    auto same = Pasteboard::pasteboardWithName("shared", false);
    for (int i = 0; i < kEach; ++i) {
      if (same && !same->isPersistent()) ++readsSeen;
    }
  });
  for (int i = 0; i < kEach; ++i) ASSERT_TRUE(board->addItems(ns::Array{ns::Dictionary{{"n", i}}}));
  // Joined before the checks, so readsSeen holds all of the worker's reads.
  reader.join();
  EXPECT_EQ(readsSeen, kEach);
  EXPECT_EQ(board->numberOfItems(), kEach);
}

}  // namespace
