#include <gtest/gtest.h>

#include <app/command_line.h>

namespace derur {
namespace {

int FindAccount(const WStr& name) {
  // Names compare without regard to ASCII case.
  WStr lower;
  for (char16_t c : name) lower.push_back((c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c);
  if (lower == u"work") return 3;
  if (lower == u"my box") return 4;
  return -1;
}

struct Case {
  const char16_t* text;
  bool open;
  const char16_t* rest;
  int account;
};

TEST(CommandLine, Table) {
  const Case cases[] = {
      {u"", false, u"", -1},
      {u"   ", false, u"", -1},
      {u"mailto:a@example.jp", true, u"mailto:a@example.jp", -1},
      {u"  a@example.jp, b@example.jp", true, u"a@example.jp, b@example.jp", -1},
      {u"/a:Work mailto:x@example.jp", true, u"mailto:x@example.jp", 3},
      {u"/A:WORK mailto:x@example.jp", true, u"mailto:x@example.jp", 3},
      {u"/a:\"My Box\" x@example.jp", true, u"x@example.jp", 4},
      {u"/a:\"my box\"", false, u"", 4},
      {u"/a:Nobody", false, u"", -1},
      {u"/a:Nobody   x@example.jp", true, u"x@example.jp", -1},
      {u"/q x@example.jp", true, u"x@example.jp", -1},
      {u"/quiet", false, u"", -1},
      {u"/a:\"unterminated name", false, u"", -1},
      // The scan goes on from the end of a quoted name to the next space.
      {u"/a:\"Work\"tail x@example.jp", true, u"x@example.jp", 3},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row++);
    CommandLine r = ParseCommandLine(c.text, FindAccount);
    EXPECT_EQ(r.open, c.open);
    EXPECT_EQ(r.rest, WStr(c.rest));
    EXPECT_EQ(r.account, c.account);
  }
}

TEST(CommandLine, JoinQuotesArgumentsWithSpaces) {
  // The account option gets its quotes back around the name, so it still parses.
  EXPECT_EQ(JoinArguments({u"/a:My Box", u"mailto:x@example.jp"}), u"/a:\"My Box\" mailto:x@example.jp");
  EXPECT_EQ(ParseCommandLine(JoinArguments({u"/a:My Box", u"x@example.jp"}), FindAccount).account, 4);
  EXPECT_EQ(JoinArguments({u"Taro Yamada <t@example.jp>"}), u"\"Taro Yamada <t@example.jp>\"");
  EXPECT_EQ(JoinArguments({}), u"");
  EXPECT_EQ(JoinArguments({u"a@b", u"c@d"}), u"a@b c@d");
}

}  // namespace
}  // namespace derur
