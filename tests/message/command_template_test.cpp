#include <message/command_template.h>

#include <gtest/gtest.h>

#include <text/utf8.h>

namespace derur {
namespace {

using Args = std::vector<std::string>;

TEST(ExpandCommandTemplate, Table) {
  const std::string path = "/home/taro/$dudo_edit.txt";
  const std::string awkward = "/tmp/my \"mail\" 'x' file.txt";
  struct Case {
    WStr templ;
    std::string path;
    Args expected;
  } cases[] = {
      {u"", path, {path}},
      {u"   ", path, {path}},
      {u"%1", path, {path}},
      {u"-f %1 %%", path, {"-f", path, "%"}},
      {u"--file=%1", path, {"--file=" + path}},
      {u"%1%1", path, {path + path}},
      {u"-o\"a b\" %1", path, {"-oa b", path}},
      {u"\"\" %1", path, {"", path}},
      {u"-a\t%1", path, {"-a", path}},
      {u"%x %1", path, {path}},            // an unquoted argument that comes out empty is dropped
      {u"50% %1", path, {"50", path}},     // a "%" at an argument's end gives nothing
      {u"+%%d", path, {"+%d"}},
      {u"-n", path, {"-n"}},               // no %1: the program gets no path
      {u"\"open %1", path, {"open " + path}},  // unterminated quote runs to the end
      {u"日本語 %1", path, {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", path}},
      {u"a%𠮷b", path, {"ab"}},
      // The path is put in after splitting: spaces and quotes never split it.
      {u"%1", awkward, {awkward}},
      {u"-x %1 -y", awkward, {"-x", awkward, "-y"}},
      {u"\"%1\"", awkward, {awkward}},
      {u"--in=\"%1\"", awkward, {"--in=" + awkward}},
      {u"%1", "/tmp/\xFF\xFE.txt", {"/tmp/\xFF\xFE.txt"}},  // bytes of the path pass through
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandCommandTemplate(c.templ, c.path), c.expected)
        << "template " << WideToUtf8(c.templ);
  }
}

}  // namespace
}  // namespace derur
