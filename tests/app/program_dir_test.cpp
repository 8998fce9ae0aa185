/*
 * Checks how the program's own folder is chosen and how the data folder is derived from it. Each
 * test fills a ProgramDirSources with paths under a fresh temporary root and resolves it against
 * the real file system, often twice with one source changed, so the order of precedence shows. The
 * last test needs no disk: it only compares the strings DataDirectory builds.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include <app/program_dir.h>

namespace derur {
namespace {

class ProgramDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/derur-progdir-XXXXXX";
    root_ = mkdtemp(tmpl);
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  std::string root_;
  PosixFileSystem fs_;
};

TEST_F(ProgramDir, HomeOptionWinsAndIsCreated) {
  ProgramDirSources s;
  s.homeOption = root_ + "/opt/home";
  s.homeEnv = root_ + "/env";
  s.home = root_;
  EXPECT_EQ(ResolveProgramDirectory(s, fs_), root_ + "/opt/home/");
  EXPECT_TRUE(fs_.isFolder(root_ + "/opt/home"));
  s.homeOption.reset();
  EXPECT_EQ(ResolveProgramDirectory(s, fs_), root_ + "/env/");
}

TEST_F(ProgramDir, PortableCopyNeedsDudoIni) {
  ProgramDirSources s;
  s.executableDir = root_ + "/bin/";
  s.home = root_;
  fs_.makeFolder(root_ + "/bin");
  // The folder alone is not enough; the same sources give another answer once the ini file exists.
  EXPECT_EQ(ResolveProgramDirectory(s, fs_), root_ + "/.local/share/derur/");
  std::ofstream(root_ + "/bin/Dudo.ini") << "[GENERAL]\r\n";
  EXPECT_EQ(ResolveProgramDirectory(s, fs_), root_ + "/bin/");
}

TEST_F(ProgramDir, XdgDataHomeIsCreatedPrivate) {
  ProgramDirSources s;
  s.xdgDataHome = root_ + "/xdg";
  s.home = root_ + "/unused";
  EXPECT_EQ(ResolveProgramDirectory(s, fs_), root_ + "/xdg/derur/");
  struct stat st {};
  ASSERT_EQ(stat((root_ + "/xdg/derur").c_str(), &st), 0);
  // Only the owner may enter: the mask drops the file type bits and leaves the nine permission
  // bits.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A relative XDG_DATA_HOME is invalid and ignored.
  s.xdgDataHome = "relative";
  EXPECT_EQ(ResolveProgramDirectory(s, fs_), root_ + "/unused/.local/share/derur/");
}

TEST(DataDirectory, Rules) {
  EXPECT_EQ(DataDirectory("/p/", u""), "/p/");
  EXPECT_EQ(DataDirectory("/p/", u"/mnt/mail"), "/mnt/mail/");
  EXPECT_EQ(DataDirectory("/p/", u"/mnt/mail/"), "/mnt/mail/");
  // A trailing backslash counts as a separator, so no slash is added.
  EXPECT_EQ(DataDirectory("/p/", u"/mnt/mail\\"), "/mnt/mail\\");
  EXPECT_EQ(DataDirectory("/p/", u"mail"), "/p/mail/");  // never the working directory
  EXPECT_EQ(DataDirectory("/p/", u"/メール"), "/メール/");  // names on disk are UTF-8
}

}  // namespace
}  // namespace derur
