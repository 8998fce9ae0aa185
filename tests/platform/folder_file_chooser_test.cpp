#include <platform/folder_file_chooser.h>

#include <gtest/gtest.h>

namespace derur {
namespace {

TEST(FolderFileChooser, TheProposedNameInTheFolder) {
  struct Case {
    const char* folder;
    WStr name;
    std::optional<WStr> path;
  } cases[] = {
      {"/tmp/保存", u"見積書.pdf", u"/tmp/保存/見積書.pdf"},
      {"/tmp/out/", u"a.txt", u"/tmp/out/a.txt"},
      {"/tmp/out", u"", std::nullopt},
      {"/tmp/out", u"*.*", std::nullopt},
      {"/tmp/out", u"../a", std::nullopt},
      {"/tmp/out", u"..", std::nullopt},
  };
  for (const Case& c : cases) {
    FolderFileChooser chooser(c.folder);
    FileChoice choice;
    choice.save = true;
    choice.fileName = c.name;
    EXPECT_EQ(chooser.choose(choice), c.path) << c.folder;
  }
}

}  // namespace
}  // namespace derur
