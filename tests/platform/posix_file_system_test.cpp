#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <platform/file_system.h>

#include "temp_folder.h"

namespace derur {
namespace {

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test works with an empty folder
    // path.
    ASSERT_FALSE(dir_.path().empty());
    // The mode tests count on this mask: 0666 without 022 gives 0644. The mask belongs to the
    // whole process, so the old one is kept for TearDown.
    oldUmask_ = ::umask(022);
  }
  void TearDown() override { ::umask(oldUmask_); }

  // Everything in the folder, hidden names included.
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) out.push_back(e.path().filename());
    // A directory iterator gives names in no fixed order; sorting lets tests compare against a
    // literal list.
    std::sort(out.begin(), out.end());
    return out;
  }

  TempFolder dir_;
  PosixFileSystem fs_;
  // TearDown runs even when SetUp stops at its assertion, so this needs a value before umask() has
  // supplied one.
  mode_t oldUmask_ = 022;
};

// Makes n bytes of a fixed pattern: 3, 10, 17 and so on, modulo 256. As 7 and 256 share no factor,
// each run of 256 bytes holds every value once, zero bytes and line ends included, so text-style
// handling would damage the content visibly.
std::string Big(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * 7 + 3));
  return s;
}

struct FaultCase {
  const char* name;
  WriteFaults faults;
};

// Lets a table row name just the field it sets and leave the others at their defaults. The
// parameter is a plain function pointer, so the lambdas passed in cannot capture.
WriteFaults Fault(void (*set)(WriteFaults&)) {
  WriteFaults f;
  set(f);
  return f;
}

// Both fault tests go through this table. An offset has to lie inside the content they write
// (300000 and 200000 bytes), because a fault past the end does not fire and the write would then
// succeed.
const FaultCase kFaults[] = {
    {"create", Fault([](WriteFaults& f) { f.failCreate = true; })},
    {"first write", Fault([](WriteFaults& f) { f.failWriteAtByte = 0; })},
    {"write in the middle", Fault([](WriteFaults& f) { f.failWriteAtByte = 150000; })},
    {"fsync", Fault([](WriteFaults& f) { f.failFsync = true; })},
    {"rename", Fault([](WriteFaults& f) { f.failRename = true; })},
    {"folder fsync", Fault([](WriteFaults& f) { f.failDirFsync = true; })},
};

// Every fault leaves the old file byte for byte and with its mode, leaves
// nothing else in the folder, and is used up: the next write goes through.
TEST_F(PosixFileSystemTest, EveryFaultLeavesTheOldFileAndNoTemporaryFile) {
  const std::string path = dir_ / "MailBox0.dat";
  // The length 13 is 3 + 1 + 7 + 2; without it the string would end at the zero byte after "old".
  const std::string old = std::string("old\0content\r\n", 13) + Big(1000);
  const std::string fresh = Big(300000);
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.name);
    // The round before ended with the new content in place, so the old file has to be put back
    // each time.
    WriteFile(path, old);
    // 0640 differs from both 0600 and 0644, so a mode not taken from the old file would be
    // noticed.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    fs_.injectFaults(c.faults);
    EXPECT_FALSE(fs_.writeAtomic(path, fresh));
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"MailBox0.dat"});

    EXPECT_TRUE(fs_.writeAtomic(path, fresh));
    EXPECT_EQ(ReadFile(path), fresh);
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"MailBox0.dat"});
  }
}

// With no old file, a failed write leaves no file at all.
TEST_F(PosixFileSystemTest, EveryFaultOnANewFileLeavesNothing) {
  const std::string path = dir_ / "Dudo.ini";
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.name);
    fs_.injectFaults(c.faults);
    EXPECT_FALSE(fs_.writeAtomic(path, Big(200000)));
    // An empty listing covers the target and any temporary file at once, and gives the next row
    // its start without an old file.
    EXPECT_TRUE(entries().empty());
    fs_.injectFaults(WriteFaults{});
  }
}

TEST_F(PosixFileSystemTest, AWriteFaultPastTheEndDoesNotFire) {
  const std::string path = dir_ / "a";
  WriteFaults f;
  f.failWriteAtByte = 10;
  fs_.injectFaults(f);
  EXPECT_TRUE(fs_.writeAtomic(path, "0123456789"));  // bytes 0..9 only
  // The fault did not fire above, so it is still armed without another injectFaults. This text has
  // bytes 0..11 and reaches offset 10, and the file keeps the ten bytes of the first write.
  EXPECT_FALSE(fs_.writeAtomic(path, "0123456789AB"));
  EXPECT_EQ(ReadFile(path), "0123456789");
}

TEST_F(PosixFileSystemTest, ModeOfNewAndExistingFiles) {
  struct Case {
    const char* name;
    int existingMode;  // -1: no file yet
    unsigned mode;
    ExistingMode existing;
    unsigned expected;
  };
  const Case cases[] = {
      {"new file, default mode", -1, 0600, ExistingMode::Keep, 0600},
      {"new file, given mode", -1, 0640, ExistingMode::Keep, 0640},
      {"new file, umask applies", -1, 0666, ExistingMode::Keep, 0644},
      {"existing file keeps a wider mode", 0644, 0600, ExistingMode::Keep, 0644},
      {"existing file keeps a narrower mode", 0400, 0644, ExistingMode::Keep, 0400},
      // Mail and passwords: a save takes back what group and others had.
      {"private file loses group and other bits", 0644, 0600, ExistingMode::Private, 0600},
      {"private file loses group write too", 0664, 0600, ExistingMode::Private, 0600},
      {"private file keeps a narrower owner mode", 0444, 0600, ExistingMode::Private, 0400},
      {"new private file", -1, 0600, ExistingMode::Private, 0600},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / ("f" + std::to_string(n++));
    if (c.existingMode >= 0) {
      WriteFile(path, "x");
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existingMode)), 0);
    }
    ASSERT_TRUE(fs_.writeAtomic(path, "data", c.mode, c.existing));
    EXPECT_EQ(ModeOf(path), c.expected);
    EXPECT_EQ(ReadFile(path), "data");
  }
}

// A settings file linked from elsewhere stays a link; its target changes.
TEST_F(PosixFileSystemTest, WritingThroughALinkReplacesTheTarget) {
  ASSERT_EQ(::mkdir((dir_ / "real").c_str(), 0700), 0);
  WriteFile(dir_ / "real/Dudo.ini", "old");
  // The link text is relative, so it resolves from the folder that holds the link, not from the
  // working directory.
  ASSERT_EQ(::symlink("real/Dudo.ini", (dir_ / "Dudo.ini").c_str()), 0);
  ASSERT_TRUE(fs_.writeAtomic(dir_ / "Dudo.ini", "new"));
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report a regular file.
  ASSERT_EQ(::lstat((dir_ / "Dudo.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(dir_ / "real/Dudo.ini"), "new");
}

// A link someone else could have placed is never followed: one in a folder
// others can write, one owned by another user, or one that leads through
// such a link. Neither the link nor where it points changes.
TEST_F(PosixFileSystemTest, LinksOthersCouldHavePlacedAreRefused) {
  const std::string target = dir_ / "real/Dudo.ini";
  ASSERT_EQ(::mkdir((dir_ / "real").c_str(), 0700), 0);
  auto folder = [&](const std::string& name, mode_t mode) {
    EXPECT_EQ(::mkdir((dir_ / name).c_str(), 0700), 0);
    EXPECT_EQ(::chmod((dir_ / name).c_str(), mode), 0);
    return dir_ / name;
  };
  struct Case {
    const char* name;
    std::string link;
  };
  std::vector<Case> cases;
  const std::string group = folder("group", 0770), world = folder("world", 01777);
  ASSERT_EQ(::symlink(target.c_str(), (group + "/Dudo.ini").c_str()), 0);
  cases.push_back({"in a folder the group can write", group + "/Dudo.ini"});
  ASSERT_EQ(::symlink(target.c_str(), (world + "/Dudo.ini").c_str()), 0);
  cases.push_back({"in a sticky world-writable folder", world + "/Dudo.ini"});
  ASSERT_EQ(::symlink((world + "/Dudo.ini").c_str(), (dir_ / "via").c_str()), 0);
  cases.push_back({"ours, leading through one in a shared folder", dir_ / "via"});
  ASSERT_EQ(::symlink(target.c_str(), (dir_ / "theirs").c_str()), 0);
  if (::lchown((dir_ / "theirs").c_str(), 65534, 65534) == 0) {
    cases.push_back({"owned by another user", dir_ / "theirs"});
  }
  ASSERT_EQ(::symlink("real/absent", (dir_ / "dangling").c_str()), 0);
  cases.push_back({"leading nowhere", dir_ / "dangling"});
  ASSERT_EQ(::symlink("loop-b", (dir_ / "loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", (dir_ / "loop-b").c_str()), 0);
  cases.push_back({"in a loop", dir_ / "loop-a"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(target, "old");
    EXPECT_FALSE(fs_.writeAtomic(c.link, "new"));
    EXPECT_EQ(ReadFile(target), "old");
    struct stat st {};
    ASSERT_EQ(::lstat(c.link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "real/absent"));
  for (const std::string& f : {dir_ / "real", group, world}) {
    for (const auto& e : std::filesystem::directory_iterator(f))
      EXPECT_EQ(e.path().filename().string().rfind(".", 0), std::string::npos) << e.path();
  }
}

// The log is appended to where it stands, never through a link: a link to
// another file, or one to nothing that would create its target.
TEST_F(PosixFileSystemTest, AppendingNeverFollowsALink) {
  const std::string log = dir_ / "Dudo.log";
  EXPECT_TRUE(fs_.appendToFile(log, "one\r\n"));
  EXPECT_TRUE(fs_.appendToFile(log, "two\r\n"));
  EXPECT_EQ(ReadFile(log), "one\r\ntwo\r\n");
  EXPECT_EQ(ModeOf(log), 0600u);

  WriteFile(dir_ / "victim", "keep");
  ASSERT_EQ(::symlink("victim", (dir_ / "linked.log").c_str()), 0);
  EXPECT_FALSE(fs_.appendToFile(dir_ / "linked.log", "entry\r\n"));
  EXPECT_EQ(ReadFile(dir_ / "victim"), "keep");
  ASSERT_EQ(::symlink("created-by-the-log", (dir_ / "dangling.log").c_str()), 0);
  EXPECT_FALSE(fs_.appendToFile(dir_ / "dangling.log", "entry\r\n"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "created-by-the-log"));
}

TEST_F(PosixFileSystemTest, WritingOverAFolderFails) {
  ASSERT_EQ(::mkdir((dir_ / "box").c_str(), 0700), 0);
  EXPECT_FALSE(fs_.writeAtomic(dir_ / "box", "x"));
  EXPECT_TRUE(fs_.isFolder(dir_ / "box"));
  // A single name also shows that the refused write left no temporary file beside the folder.
  EXPECT_EQ(entries(), std::vector<std::string>{"box"});
}

// Only "no such file" is Missing; a read never creates the file.
TEST_F(PosixFileSystemTest, MissingAndUnreadableFiles) {
  WriteFile(dir_ / "plain", "abc");
  WriteFile(dir_ / "locked", "abc");
  ASSERT_EQ(::chmod((dir_ / "locked").c_str(), 0), 0);
  ASSERT_EQ(::mkdir((dir_ / "folder").c_str(), 0700), 0);
  // Nobody opens the writing end, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("nowhere", (dir_ / "dangling").c_str()), 0);
  const bool root = ::geteuid() == 0;

  struct Case {
    const char* name;
    std::string path;
    ReadStatus expected;
  };
  // The kernel reports the first three as ENOENT, but a path through a plain file as ENOTDIR,
  // which has to come out as Error.
  const std::vector<Case> cases = {
      {"no such file", dir_ / "absent", ReadStatus::Missing},
      {"no such folder", dir_ / "absent/file", ReadStatus::Missing},
      {"a link to nothing", dir_ / "dangling", ReadStatus::Missing},
      {"a folder", dir_ / "folder", ReadStatus::Error},
      {"a file used as a folder", dir_ / "plain/child", ReadStatus::Error},
      {"a fifo", dir_ / "fifo", ReadStatus::Error},
      // Root reads a mode 000 file; the other cases stand in for it there.
      {"no permission", dir_ / "locked", root ? ReadStatus::Ok : ReadStatus::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = fs_.readAll(c.path);
    EXPECT_EQ(r.status, c.expected);
    // For root the locked file is read and its content returned, so emptiness is asked only of the
    // failing rows.
    if (c.expected != ReadStatus::Ok) {
      EXPECT_TRUE(r.data.empty());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "absent"));
  // Opening the dangling link with O_CREAT would have made its target, so the target's name is
  // checked too.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));
}

TEST_F(PosixFileSystemTest, ReadsBinaryContentExactly) {
  // The length 5 keeps the leading zero byte; without it the literal would give an empty string.
  const std::string data = std::string("\0\x81\x5c\r\n", 5) + Big(200000);
  WriteFile(dir_ / "bin", data);
  ReadResult r = fs_.readAll(dir_ / "bin");
  EXPECT_EQ(r.status, ReadStatus::Ok);
  EXPECT_EQ(r.data, data);
  WriteFile(dir_ / "empty", "");
  r = fs_.readAll(dir_ / "empty");
  // An empty file is Ok with no data, so callers have to look at the status to tell it from a
  // missing one.
  EXPECT_EQ(r.status, ReadStatus::Ok);
  EXPECT_TRUE(r.data.empty());
}

// A sparse file past 4 GiB reports its full size.
TEST_F(PosixFileSystemTest, FileSizeIs64Bit) {
  const std::string path = dir_ / "huge";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // This is 5368709123; cut to 32 bits it would read 1073741827. The LL suffix is needed because 5
  // << 30 does not fit a 32-bit int.
  const std::int64_t size = (5LL << 30) + 3;
  // Extending with ftruncate writes no data, so the file takes next to no disk space.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  EXPECT_EQ(fs_.fileSize(path), size);
  EXPECT_EQ(fs_.fileSize(dir_ / "absent"), -1);
  // A folder gives the same -1 as a missing file; the return value does not tell them apart.
  EXPECT_EQ(fs_.fileSize(dir_.path()), -1);
}

TEST_F(PosixFileSystemTest, JournalKeepsWritesAndRemovesInOrder) {
  fs_.writeAtomic(dir_ / "a", "1");
  fs_.remove(dir_ / "b");
  WriteFaults f;
  f.failRename = true;
  fs_.injectFaults(f);
  fs_.writeAtomic(dir_ / "c", "3");
  // The journal records attempts, not successes: "b" never existed and the write of "c" failed at
  // its rename, yet both are listed. A leading "-" marks a removal.
  EXPECT_EQ(fs_.journal(), (std::vector<std::string>{dir_ / "a", "-" + (dir_ / "b"), dir_ / "c"}));
  fs_.clearJournal();
  EXPECT_TRUE(fs_.journal().empty());
}

TEST_F(PosixFileSystemTest, RemoveAndFolders) {
  WriteFile(dir_ / "x", "1");
  EXPECT_TRUE(fs_.remove(dir_ / "x"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
  EXPECT_TRUE(fs_.remove(dir_ / "x"));  // already gone

  const std::string sub = dir_ / "attach";
  EXPECT_FALSE(fs_.isFolder(sub));
  EXPECT_TRUE(fs_.makeFolder(sub));
  // 0700 has no group or other bits, so the umask of 022 takes nothing away.
  EXPECT_EQ(ModeOf(sub), 0700u);
  EXPECT_TRUE(fs_.makeFolder(sub));  // exists already
  EXPECT_FALSE(fs_.remove(sub));     // remove is for files
  WriteFile(dir_ / "file", "1");
  // An existing folder counts as success, but a plain file under that name does not.
  EXPECT_FALSE(fs_.makeFolder(dir_ / "file"));
  EXPECT_TRUE(fs_.removeFolder(sub));
  EXPECT_FALSE(fs_.isFolder(sub));
}

TEST_F(PosixFileSystemTest, ListFilesGivesPlainFilesSorted) {
  WriteFile(dir_ / "_attach_b", "1");
  WriteFile(dir_ / "_attach_a", "1");
  WriteFile(dir_ / ".hidden", "1");
  ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("_attach_a", (dir_ / "link").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir_ / "dirlink").c_str()), 0);
  // Links are judged by what they point to: "link" leads to a file and is listed, "dirlink" leads
  // to a folder and is not. Names come without the folder, in byte order, so "." sorts before "_"
  // and "_" before "l".
  EXPECT_EQ(fs_.listFiles(dir_.path()), (std::vector<std::string>{".hidden", "_attach_a", "_attach_b", "link"}));
  // A missing folder gives an empty list, the same as a folder without files.
  EXPECT_TRUE(fs_.listFiles(dir_ / "absent").empty());
}

}  // namespace
}  // namespace derur
