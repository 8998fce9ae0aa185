/*
 * Checks the cleaning of file names and the deletion of files by wildcard pattern in a folder.
 */
#include <store/file_names.h>

#include <gtest/gtest.h>

#include "store_test_util.h"

namespace derur {
namespace {

TEST(FileNames, SafeFileName) {
  struct Case {
    // Within a run of blanks the first one stays: "b\t\t c" becomes "b\tc". Forbidden characters
    // are replaced one for one.
    std::u16string in, out;
  } cases[] = {
      {u"report.txt", u"report.txt"},
      {u"a  b\t\t c", u"a b\tc"},
      {u"\t \tlead", u"\tlead"},
      {u"\"*,/:;<>?\\|", u"___________"},
      {u"見積書 (最終).xls", u"見積書 (最終).xls"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string name = c.in;
    SafeFileName(name);
    EXPECT_EQ(name, c.out);
  }
}

TEST(FileNames, DeleteFilesMatching) {
  test::ScratchDir dir;
  PosixFileSystem fs;
  for (const char* name : {"_attach_a.txt", "_ATTACH_b.pdf", "keep.txt", "x_attach_c"}) dir.Write(name, "x");
  ASSERT_TRUE(fs.makeFolder(dir / "_attach_folder"));
  // Matching ignores case and covers the whole name, so "x_attach_c" stays. Folders are skipped.
  EXPECT_TRUE(DeleteFilesMatching(fs, dir.path(), "_attach_*"));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"_attach_folder", "keep.txt", "x_attach_c"}));
  // Just the folder still matches, and a call that deletes no file returns false.
  EXPECT_FALSE(DeleteFilesMatching(fs, dir.path(), "_attach_*"));
  std::string noSlash = dir.path().substr(0, dir.path().size() - 1);
  EXPECT_TRUE(DeleteFilesMatching(fs, noSlash, "*.TXT"));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"_attach_folder", "x_attach_c"}));
  EXPECT_FALSE(DeleteFilesMatching(fs, "", "*"));
}

}  // namespace
}  // namespace derur
