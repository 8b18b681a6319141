// DestinationTree in a private directory: "tree/" is the tree, "outside/"
// beside it the world that no operation may reach. Every test runs with
// both resolutions: openat2 for whole names, and the portable component
// walk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lang/Exception.h"
#include "platform/DestinationTree.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"

namespace {

using testsupport::exists;
using testsupport::linkText;
using testsupport::modeOf;
using testsupport::openDescriptorCount;
using testsupport::readFile;
using testsupport::snapshotOf;
using testsupport::TreeSnapshot;
using testsupport::writeFile;

// Builds a Path from the bytes and length of the string, so the text need not end with a null
// character.
Path pathOf(const std::string& text) {
  return Path(text.data(), static_cast<uint32_t>(text.size()));
}

const char* resolutionName(DestinationTree::Resolution resolution) {
  // Gives each parameter a readable name for the instantiated tests, such as
  // DestinationTreeTest.X/WholeName.
  return resolution == DestinationTree::kWholeName ? "WholeName" : "ComponentWalk";
}

class DestinationTreeTest : public testsupport::TempDirTest,
                            public ::testing::WithParamInterface<DestinationTree::Resolution> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // With a zero umask the modes passed to mkdir and writeFile come out exactly as given, so mode
    // checks can compare exact values.
    umask(0);
    ASSERT_EQ(0, mkdir("outside", 0755));
    ASSERT_EQ(0, mkdir("outside/dir", 0755));
    writeFile("outside/victim", "precious");
    writeFile("outside/dir/inner", "also precious");
    ASSERT_EQ(0, symlink("victim", "outside/link"));
    // The outside directory is taken as a snapshot before any test code runs, so
    // expectOutsideUntouched can find any change made through a link.
    outside_ = snapshotOf(dir_ + "/outside");
    ASSERT_EQ(0, mkdir("tree", 0755));
    // Tests run from inside the tree, so relative names in raw system calls and in the tree's
    // operations refer to the same entries.
    ASSERT_EQ(0, chdir("tree"));
  }

  // The tree is opened by its absolute name, with the resolution given by the test parameter.
  DestinationTree open() { return DestinationTree(pathOf(dir_ + "/tree"), GetParam()); }

  void expectOutsideUntouched() {
    TreeSnapshot now = snapshotOf(dir_ + "/outside");
    EXPECT_EQ(outside_.entries, now.entries);
    // Hard-link groups are compared as well as entries, so a new link made to an outside file
    // would also count as a change.
    EXPECT_EQ(outside_.linkGroups, now.linkGroups);
  }

  std::string outside(const std::string& name = "") const {
    // With no name this gives the outside directory itself; otherwise the absolute name of an
    // entry in it.
    return dir_ + "/outside" + (name.empty() ? "" : "/" + name);
  }

  TreeSnapshot outside_;
};

TEST_P(DestinationTreeTest, MakesEveryKindOfEntryBelowItsDirectory) {
  DestinationTree tree = open();
  tree.makeDirectory("a", 0755);
  // Leading "./", doubled slashes and a trailing slash are accepted, so this makes "b" inside "a".
  tree.makeDirectory("./a//b/", 0750);
  {
    RandomAccessFile file = tree.createFile("a/b/f");
    file.writeFully("content", 7);
    file.close();
  }
  ASSERT_EQ(0, chmod("a/b/f", 0640));
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  // The mode and time are set on the source before copying so the checks on "c" can show that
  // copyFile carries both.
  ASSERT_EQ(0, utimensat(AT_FDCWD, "a/b/f", times, 0));
  EXPECT_TRUE(tree.makeHardLink("a/b/f", "a/h"));
  EXPECT_TRUE(tree.makeSymbolicLink("b/f", "a/s"));
  EXPECT_TRUE(tree.copyFile("a/b/f", "c"));
  EXPECT_EQ(0750u, modeOf("a/b"));
  EXPECT_EQ("content", readFile("a/h"));
  EXPECT_EQ("b/f", linkText("a/s"));
  EXPECT_EQ("content", readFile("c"));
  EXPECT_EQ(0640u, modeOf("c"));
  struct stat status;
  ASSERT_EQ(0, stat("c", &status));
  EXPECT_EQ(1000000000, status.st_mtime);
  // By default getStatus reports the last component itself, so a link reports as a link.
  ASSERT_TRUE(tree.getStatus("a/s", status));
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_TRUE(tree.getStatus("a/s", status, DestinationTree::kFollowLast));
  EXPECT_TRUE(S_ISREG(status.st_mode)) << "what the link at the name reaches";
  EXPECT_FALSE(tree.getStatus("a/missing", status));
  // A missing parent is reported by returning false, not by an exception.
  EXPECT_FALSE(tree.getStatus("missing/x", status));
  ASSERT_TRUE(tree.getStatus(".", status));
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  DirectoryReader reader = tree.list("a");
  std::vector<std::string> names;
  String name;
  while (reader.next(name)) names.push_back(testsupport::str(name));
  // list returns names in no set order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"b", "h", "s"}), names);
  expectOutsideUntouched();
}

// Every operation refuses a symbolic link on the way to its name, one that
// leads outside or one inside, and names the name up to the link.
TEST_P(DestinationTreeTest, LinkOnTheWayIsNeverFollowed) {
  // "out" leads outside the tree, and "d/in" is a link inside it that points to its own directory;
  // both must be refused.
  ASSERT_EQ(0, symlink(outside().c_str(), "out"));
  ASSERT_EQ(0, mkdir("d", 0755));
  ASSERT_EQ(0, symlink("d", "d/in"));
  writeFile("f", "inside");
  DestinationTree tree = open();
  struct stat status;
  const struct {
    const char* what;
    std::function<void(DestinationTree&, const std::string&)> operation;
  } operations[] = {
      {"makeDirectory",
       [](DestinationTree& t, const std::string& n) { t.makeDirectory(pathOf(n + "/new"), 0755); }},
      {"remove", [](DestinationTree& t, const std::string& n) { t.remove(pathOf(n + "/victim")); }},
      {"removeTree",
       [](DestinationTree& t, const std::string& n) { t.remove(pathOf(n + "/dir")); }},
      {"createFile",
       [](DestinationTree& t, const std::string& n) { t.createFile(pathOf(n + "/victim")); }},
      {"makeHardLinkTarget",
       [](DestinationTree& t, const std::string& n) {
         // Both the target and the new name of a hard link are checked, in separate cases.
         t.makeHardLink(pathOf(n + "/victim"), "h");
       }},
      {"makeHardLinkName",
       [](DestinationTree& t, const std::string& n) { t.makeHardLink("f", pathOf(n + "/h")); }},
      {"makeSymbolicLink",
       [](DestinationTree& t, const std::string& n) { t.makeSymbolicLink("f", pathOf(n + "/s")); }},
      {"copyFileSource",
       [](DestinationTree& t, const std::string& n) { t.copyFile(pathOf(n + "/victim"), "c"); }},
      {"copyFileDestination",
       [](DestinationTree& t, const std::string& n) { t.copyFile("f", pathOf(n + "/c")); }},
      {"getStatus",
       [&](DestinationTree& t, const std::string& n) {
         t.getStatus(pathOf(n + "/victim"), status, DestinationTree::kFollowLast);
       }},
      {"list", [](DestinationTree& t, const std::string& n) { t.list(pathOf(n)); }},
      {"openFile",
       [](DestinationTree& t, const std::string& n) { t.openFile(pathOf(n + "/victim")); }},
  };
  for (const auto& o : operations) {
    // Each link is named in two spellings. The error repeats the name as it was written, up to and
    // including the link.
    for (const std::string link : {"out", "./out", "d/in", "d//in"}) {
      SCOPED_TRACE(std::string(o.what) + " below " + link);
      EXPECT_THROW_TEXT(o.operation(tree, link), DestinationTree::LinkInTheWay,
                        "Exception: Archive: symbolic link in the way: " + link);
    }
  }
  // A link where a directory is to be made is in the way itself.
  EXPECT_THROW_TEXT(tree.makeDirectory("out", 0755), DestinationTree::LinkInTheWay,
                    "Exception: Archive: symbolic link in the way: out");
  // None of the refused operations leaves a partial result in the tree.
  EXPECT_FALSE(exists("h") || exists("c"));
  expectOutsideUntouched();
}

// A directory the tree has open stays the directory that was checked: one
// that the tree replaces by a link is not reached through its old
// descriptor, and one that someone else swaps for a link keeps receiving
// what is written below its name.
TEST_P(DestinationTreeTest, CachedDirectoriesFollowNoReplacement) {
  DestinationTree tree = open();
  tree.makeDirectory("d", 0755);
  tree.makeDirectory("e", 0755);
  tree.createFile("d/x").close();
  tree.createFile("e/x").close();
  // The tree removes "d" itself and then puts a link where it was, so it must not reuse any
  // descriptor it held for "d".
  tree.remove("d");
  ASSERT_TRUE(tree.makeSymbolicLink(pathOf(outside()), "d"));
  EXPECT_THROW_TEXT(tree.createFile("d/victim"), DestinationTree::LinkInTheWay,
                    "Exception: Archive: symbolic link in the way: d");
  // This replacement is made outside the tree's knowledge, so the tree keeps using the descriptor
  // of the directory it checked.
  ASSERT_EQ(0, rename("e", "moved"));
  ASSERT_EQ(0, symlink(outside().c_str(), "e"));
  tree.createFile("e/y").close();
  EXPECT_TRUE(exists("moved/y")) << "written where the checked directory went";
  expectOutsideUntouched();
}

TEST_P(DestinationTreeTest, NewFileIsCreatedExclusively) {
  writeFile("file", "old");
  ASSERT_EQ(0, symlink((dir_ + "/outside/victim").c_str(), "link"));
  ASSERT_EQ(0, symlink("nowhere", "dangling"));
  DestinationTree tree = open();
  for (const char* name : {"file", "link", "dangling"}) {
    // Creation is exclusive: an existing file, a link to an outside file and a dangling link are
    // all refused as existing.
    EXPECT_THROW_TEXT(tree.createFile(name), RandomAccessFile::Exception,
                      std::string("File create error: ") + name + ": File exists");
  }
  EXPECT_EQ("old", readFile("file"));
  // The dangling link is not followed to create its target.
  EXPECT_FALSE(exists(dir_ + "/tree/nowhere"));
  expectOutsideUntouched();
}

// A tree is taken apart through descriptors: links in it are removed, not
// followed, whatever they lead to, and directories without the owner's
// rights are opened up first.
TEST_P(DestinationTreeTest, RemoveTakesTreesApartWithoutLeavingThem) {
  ASSERT_EQ(0, mkdir("t", 0755));
  ASSERT_EQ(0, mkdir("t/locked", 0755));
  ASSERT_EQ(0, mkdir("t/locked/deeper", 0755));
  writeFile("t/locked/deeper/f", "x");
  ASSERT_EQ(0, symlink(outside().c_str(), "t/locked/to-dir"));
  ASSERT_EQ(0, symlink(outside("victim").c_str(), "t/to-file"));
  ASSERT_EQ(0, mkfifo("t/fifo", 0644));
  // "deeper" has no rights at all and "locked" is read-only, so removal has to open them up before
  // it can empty them.
  ASSERT_EQ(0, chmod("t/locked/deeper", 0));
  ASSERT_EQ(0, chmod("t/locked", 0500));
  writeFile("f", "a file");
  ASSERT_EQ(0, symlink(outside().c_str(), "l"));
  DestinationTree tree = open();
  tree.remove("t");
  tree.remove("f");
  tree.remove("l");
  // A missing name, or a name under a missing directory, is ignored without error.
  tree.remove("missing");
  tree.remove("missing/below");
  EXPECT_FALSE(exists("t") || exists("f") || exists("l"));
  expectOutsideUntouched();
}

TEST_P(DestinationTreeTest, DirectoryModesApplyAtTheEndDeepestFirst) {
  ASSERT_EQ(0, mkdir("existing", 0711));
  DestinationTree tree = open();
  tree.makeDirectory("ro", 0555);
  tree.makeDirectory("ro/sub", 0500);
  tree.makeDirectory("ro/sub/none", 0);
  tree.makeDirectory("plain", 0750);
  tree.makeDirectory("existing", 0555);
  tree.makeDirectory("replaced", 0555);
  tree.makeDirectory("swapped", 0555);
  tree.createFile("ro/sub/f").close();
  // While the tree is written, its directories keep the owner's rights.
  EXPECT_EQ(0755u, modeOf("ro"));
  EXPECT_EQ(0700u, modeOf("ro/sub"));
  EXPECT_EQ(0700u, modeOf("ro/sub/none"));
  // One the tree replaces, and one someone else replaces by another
  // directory, are not the directories made: their modes stay.
  tree.remove("replaced");
  tree.makeDirectory("replaced", 0755);
  ASSERT_EQ(0, rename("swapped", "swapped-away"));
  ASSERT_EQ(0, mkdir("swapped", 0770));
  // The pending modes are applied only here; the expected results show that each directory made
  // gets its own mode, ro/sub/none included.
  tree.applyDirectoryModes();
  EXPECT_EQ(0555u, modeOf("ro"));
  EXPECT_EQ(0500u, modeOf("ro/sub"));
  EXPECT_EQ(0u, modeOf("ro/sub/none"));
  EXPECT_EQ(0750u, modeOf("plain"));
  // makeDirectory on a directory that already exists neither fails nor records a mode for it.
  EXPECT_EQ(0711u, modeOf("existing")) << "a directory that existed keeps its mode";
  EXPECT_EQ(0755u, modeOf("replaced"));
  EXPECT_EQ(0770u, modeOf("swapped"));
  // The directory made as "swapped" keeps the owner's rights after it is moved away, and the
  // stranger put in its place keeps 0770.
  EXPECT_EQ(0755u, modeOf("swapped-away"));
}

// However many directories are written, the tree keeps at most its bound
// of them open, and closes everything when it goes.
TEST_P(DestinationTreeTest, OpenDirectoriesStayWithinTheBound) {
  int before = openDescriptorCount();
  {
    DestinationTree tree = open();
    for (int i = 0; i < 100; ++i) {
      std::string d = "d" + std::to_string(i);
      tree.makeDirectory(pathOf(d), 0755);
      tree.makeDirectory(pathOf(d + "/sub"), 0755);
      tree.createFile(pathOf(d + "/sub/f")).close();
      // One descriptor above the cache bound is allowed at any time, whatever number of
      // directories has been written so far.
      EXPECT_LE(openDescriptorCount(),
                before + 1 + static_cast<int>(DestinationTree::kCachedDirectories));
    }
    for (int i = 0; i < 100; ++i) {
      EXPECT_TRUE(exists("d" + std::to_string(i) + "/sub/f")) << i;
    }
  }
  // Destroying the tree closes every descriptor it opened.
  EXPECT_EQ(before, openDescriptorCount());
}

// Only a regular file is opened, never through a link and never waiting for
// a FIFO's writer; only a regular file is copied.
TEST_P(DestinationTreeTest, OnlyRegularFilesAreOpenedAndCopied) {
  writeFile("file", "regular");
  ASSERT_EQ(0, symlink("file", "link"));
  ASSERT_EQ(0, mkfifo("fifo", 0644));
  ASSERT_EQ(0, symlink("fifo", "link-to-fifo"));
  ASSERT_EQ(0, mkdir("dir", 0755));
  DestinationTree tree = open();
  RandomAccessFile file = tree.openFile("file");
  ASSERT_GE(file.getDescriptor(), 0);
  EXPECT_EQ("regular", testsupport::str(file.readAll()));
  for (const char* name : {"link", "fifo", "link-to-fifo", "dir", "missing"}) {
    // openFile reports a refusal by returning a file with descriptor -1, not by throwing.
    EXPECT_EQ(-1, tree.openFile(name).getDescriptor()) << name;
    // A missing source makes copyFile throw, as FailuresNameTheEntryAndTheReason shows, so it is
    // left out of the copy check.
    if (std::string(name) == "missing") continue;
    EXPECT_FALSE(tree.copyFile(name, "copy")) << name;
    // A refused copy creates no destination.
    EXPECT_FALSE(exists("copy")) << name;
  }
}

TEST_P(DestinationTreeTest, FailuresNameTheEntryAndTheReason) {
  writeFile("file", "");
  DestinationTree tree = open();
  EXPECT_THROW_TEXT(tree.makeDirectory("file", 0755), Exception,
                    "Exception: file: make directory failure: File exists");
  EXPECT_THROW_TEXT(tree.makeDirectory("no/sub", 0755), Exception,
                    "Exception: no/sub: make directory failure: No such file or directory");
  // Under a regular file the reason is "Not a directory"; Path::makeDirectory reports the same
  // case as "File exists".
  EXPECT_THROW_TEXT(tree.makeDirectory("file/sub", 0755), Exception,
                    "Exception: file/sub: make directory failure: Not a directory");
  EXPECT_THROW_TEXT(tree.createFile("no/f"), RandomAccessFile::Exception,
                    "File create error: no/f: No such file or directory");
  EXPECT_THROW_TEXT(tree.copyFile("no/f", "g"), RandomAccessFile::Exception,
                    "File open error: no/f: No such file or directory");
  EXPECT_THROW_TEXT(tree.list("missing"), Exception,
                    "Exception: missing: directory open failure: No such file or directory");
  // A parent step that climbs above the root, or an absolute name, is refused before anything is
  // resolved.
  for (const char* name : {"../outside/victim", "a/../../x", "/etc/passwd"}) {
    EXPECT_THROW_TEXT(tree.remove(name), Exception,
                      std::string("Exception: ") + name + ": name leaves the tree");
  }
  // The constructor itself throws when the directory of the tree cannot be opened.
  EXPECT_THROW_TEXT(
      DestinationTree(pathOf(dir_ + "/missing")), Exception,
      "Exception: " + dir_ + "/missing: directory open failure: No such file or directory");
  expectOutsideUntouched();
}

TEST_P(DestinationTreeTest, WholeNamesAreResolvedByTheKernelWhereItCan) {
  DestinationTree tree = open();
  tree.makeDirectory("a", 0755);
  tree.makeDirectory("a/b", 0755);
  tree.createFile("a/b/f").close();
  // The operations above run before the check so that the tree has resolved names and settled on
  // how it does so.
  if (GetParam() == DestinationTree::kWholeName &&
      tree.resolution() != DestinationTree::kWholeName) {
    // When openat2 is missing the tree falls back to the component walk, and only this test is
    // skipped; the other tests still run with that fallback.
    GTEST_SKIP() << "no openat2 in this kernel or this build: whole names are walked here too";
  }
  EXPECT_EQ(GetParam(), tree.resolution());
}

INSTANTIATE_TEST_SUITE_P(Resolutions, DestinationTreeTest,
                         ::testing::Values(DestinationTree::kWholeName,
                                           DestinationTree::kComponentWalk),
                         [](const ::testing::TestParamInfo<DestinationTree::Resolution>& info) {
                           return resolutionName(info.param);
                         });

}  // namespace
