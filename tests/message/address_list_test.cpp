/*
 * Checks the functions that take an address list apart and the formatters built for lists.
 * ListAddresses and ExtractAddress reduce entries to bare addresses, while ListElements and
 * NextListElement keep each entry's name and quotes. Results pass through Show, so both sides are
 * compared, and printed on failure, as UTF-8. Code that loops by hand must mind the returned
 * position: ExtractAddress gives the place behind the comma, NextListElement the comma itself.
 */
#include <message/address_list.h>

#include <gtest/gtest.h>

#include <text/utf8.h>

namespace derur {
namespace {

using namespace std::string_literals;

std::string Show(WView text) { return WideToUtf8(text); }

// Converts entry by entry, so the order and number of entries, empty ones included, stay visible
// in the comparison.
std::vector<std::string> Show(const std::vector<WStr>& list) {
  std::vector<std::string> out;
  for (const WStr& s : list) out.push_back(Show(s));
  return out;
}

// Takes NUL-terminated pointers, so an expected string cannot hold a NUL; the NUL case therefore
// compares with text that has them removed.
std::vector<std::string> Utf8List(std::initializer_list<const char16_t*> list) {
  std::vector<std::string> out;
  for (const char16_t* s : list) out.push_back(Show(s));
  return out;
}

struct AddressCase {
  // Becomes part of the generated test name too, so it must be unique in the table and hold just
  // letters, digits or underscores.
  const char* name;
  WStr list;
  std::vector<std::string> addresses;  // ListAddresses, entry by entry
};
// GoogleTest finds this by argument type; without it a failing case would be printed as raw bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }


class ExtractAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ExtractAddressTest, BareAddresses) {
  EXPECT_EQ(Show(ListAddresses(GetParam().list)), GetParam().addresses);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractAddressTest,
    ::testing::Values(
        AddressCase{"Plain", u"taro@example.jp", Utf8List({u"taro@example.jp"})},
        AddressCase{"DisplayNameAndAngle", u"Taro Yamada <taro@example.jp>", Utf8List({u"taro@example.jp"})},
        AddressCase{"JapaneseDisplayName", u"山田 太郎 <taro@example.jp>", Utf8List({u"taro@example.jp"})},
        AddressCase{"CommaInQuotedName", u"\"Yamada, Taro\" <taro@example.jp>, hanako@example.jp",
                    Utf8List({u"taro@example.jp", u"hanako@example.jp"})},
        AddressCase{"CommentAfterAddress", u"taro@example.jp (Taro, Yamada)", Utf8List({u"taro@example.jp"})},
        AddressCase{"CommentAfterAngle", u"<taro@example.jp> (Yamada, Taro), b@example.jp",
                    Utf8List({u"taro@example.jp", u"b@example.jp"})},
        AddressCase{"NestedComment", u"a@x.jp (one (two, three) four), b@y.jp", Utf8List({u"a@x.jp", u"b@y.jp"})},
        AddressCase{"QuotedLocalPart", u"\"john doe\"@example.jp", Utf8List({u"\"john doe\"@example.jp"})},
        AddressCase{"QuotedLocalPartInAngle", u"John <\"john doe\"@example.jp>", Utf8List({u"\"john doe\"@example.jp"})},
        AddressCase{"EscapedQuoteInName", u"\"Taro \\\" , x\" <t@x.jp>, b@y.jp", Utf8List({u"t@x.jp", u"b@y.jp"})},
        AddressCase{"FoldedList", u"a@x.jp,\r\n b@y.jp,\r\n\tc@z.jp", Utf8List({u"a@x.jp", u"b@y.jp", u"c@z.jp"})},
        AddressCase{"EmptyEntriesLeftOut", u"a@x.jp,, ,b@y.jp,", Utf8List({u"a@x.jp", u"b@y.jp"})},
        AddressCase{"FirstAngleEndsTheEntry", u"<a@x.jp> <b@y.jp>", Utf8List({u"a@x.jp"})},
        AddressCase{"ClosingAngleWithoutOpening", u"a>b@x.jp", Utf8List({u"a>b@x.jp"})},
        // An address goes into RCPT TO: a line break in it would start a new command.
        AddressCase{"NoLineBreakInQuotedAddress", u"<\"a\r\nRCPT TO:<e@vil.jp>\"@x.jp>",
                    Utf8List({u"\"aRCPT TO:<e@vil.jp>\"@x.jp"})},
        // Nor a NUL, which would cut the command short.
        AddressCase{"NoNulInAddress", u"Taro <t\0a@x.jp>, \"a\0b\"@y.jp, c@z\0.jp"s,
                    Utf8List({u"ta@x.jp", u"\"ab\"@y.jp", u"c@z.jp"})},
        // Every scan stops at the end of the text.
        AddressCase{"UnterminatedAngle", u"Taro <t@x.jp", Utf8List({u"t@x.jp"})},
        AddressCase{"UnterminatedComment", u"a@x.jp (comment, b@y.jp", Utf8List({u"a@x.jp"})},
        AddressCase{"UnterminatedQuote", u"\"Taro <t@x.jp>, b@y.jp", Utf8List({u"\"Taro <t@x.jp>, b@y.jp"})},
        AddressCase{"TrailingBackslashInQuote", u"\"abc\\", Utf8List({u"\"abc\\"})},
        AddressCase{"TrailingBackslashInComment", u"a@x.jp (c\\", Utf8List({u"a@x.jp"})},
        AddressCase{"TrailingBackslashAfterAngle", u"<a@x.jp> \\", Utf8List({u"a@x.jp"})},
        AddressCase{"BackslashPlain", u"a\\b@x.jp", Utf8List({u"a\\b@x.jp"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractAddress, ReturnsThePositionAfterTheEntry) {
  const WView list = u"a@x.jp, Taro <t@y.jp> (c, d), b@z.jp";
  WStr address;
  // The first comma stands at index 6, so the next scan starts at 7, behind it.
  std::size_t pos = ExtractAddress(list, 0, address);
  EXPECT_EQ(Show(address), "a@x.jp");
  EXPECT_EQ(pos, 7u);
  // The comma inside "(c, d)" must not end the entry, or the rest would begin with " d)" instead
  // of the next address.
  pos = ExtractAddress(list, pos, address);
  EXPECT_EQ(Show(address), "t@y.jp");
  EXPECT_EQ(Show(list.substr(pos)), " b@z.jp");
  pos = ExtractAddress(list, pos, address);
  EXPECT_EQ(Show(address), "b@z.jp");
  EXPECT_EQ(pos, list.size());
  // A start beyond the end is brought back to the size and still clears the address, so the result
  // of the previous call cannot pass for a new entry.
  EXPECT_EQ(ExtractAddress(list, list.size() + 5, address), list.size());
  EXPECT_EQ(address, u"");
}

TEST(ExtractAddress, QuotedAsAddressKeepsQuotedStrings) {
  WStr address;
  // With the last argument true a quoted string counts as part of the address: the blank inside
  // the quotes stays, the one after them goes.
  ExtractAddress(u"\"x y\" z@x.jp", 0, address, true);
  EXPECT_EQ(Show(address), "\"x y\"z@x.jp");
  // An address in angle brackets still wins over a quoted string before it.
  ExtractAddress(u"\"x y\" <z@x.jp>", 0, address, true);
  EXPECT_EQ(Show(address), "z@x.jp");
}

TEST(NextListElement, EntriesAsWritten) {
  struct Case {
    WStr list;
    std::vector<std::string> entries;
  } cases[] = {
      {u"Taro <t@x.jp>, \"Yamada, Hanako\" <h@x.jp>", Utf8List({u"Taro <t@x.jp>", u"\"Yamada, Hanako\" <h@x.jp>"})},
      {u"a@x.jp,\r\n b@y.jp,\r\n\tc@z.jp", Utf8List({u"a@x.jp", u"b@y.jp", u"c@z.jp"})},
      {u"\"a\\\",b\" <x@y.jp>, c", Utf8List({u"\"a\\\",b\" <x@y.jp>", u"c"})},
      {u"a@x.jp   , b  ", Utf8List({u"a@x.jp", u"b"})},
      {u"Ta\tro <t@x.jp>", Utf8List({u"Taro <t@x.jp>"})},
      {u"山田 <y@x.jp>,,", Utf8List({u"山田 <y@x.jp>"})},
      {u"\"abc, def", Utf8List({u"\"abc, def"})},  // unterminated quote
      {u"abc\\", Utf8List({u"abc\\"})},            // trailing backslash
      {u"a\\\r\nb", Utf8List({u"a\\b"})},          // no line break behind a backslash
      {u"", {}},
  };
  // Outer blanks go, and tabs and line breaks go wherever they stand, so "Ta\tro" becomes "Taro".
  // Empty entries yield nothing.
  for (const Case& c : cases) EXPECT_EQ(Show(ListElements(c.list)), c.entries) << Show(c.list);
}

TEST(NextListElement, StopsAtTheComma) {
  const WView list = u" a , b";
  WStr entry;
  // The comma is at index 3 and is not consumed, so the caller has to go on at 4; starting at 3
  // again would meet the same comma.
  EXPECT_EQ(NextListElement(list, 0, entry), 3u);
  EXPECT_EQ(Show(entry), "a");
  EXPECT_EQ(NextListElement(list, 4, entry), list.size());
  EXPECT_EQ(Show(entry), "b");
}

TEST(FormatAddressList, Table) {
  EXPECT_EQ(Show(FormatAddressList(u"Cc", u"Taro <t@x.jp>,\r\n \"Y, H\" <h@y.jp>")), " (Cc: t@x.jp, h@y.jp)");
  EXPECT_EQ(Show(FormatAddressList(u"Bcc", u"b@x.jp")), " (Bcc: b@x.jp)");
  EXPECT_EQ(Show(FormatAddressList(u"Cc", u"")), "");
  // A list of nothing but separators counts as empty, so no label with an empty value is shown.
  EXPECT_EQ(Show(FormatAddressList(u"Cc", u" , ")), "");
}

TEST(FileNames, FileNameOfAndAttachList) {
  EXPECT_EQ(Show(FileNameOf(u"C:\\My Documents\\a.txt")), "a.txt");
  EXPECT_EQ(Show(FileNameOf(u"/home/taro/b c.jpg")), "b c.jpg");
  EXPECT_EQ(Show(FileNameOf(u"plain.txt")), "plain.txt");
  // A path that ends in a separator has no file name; the folder name is not used instead.
  EXPECT_EQ(Show(FileNameOf(u"dir/")), "");
  EXPECT_EQ(Show(FormatAttachList(u"/a/x.txt|C:\\y.jpg|写真.png")), " (x.txt, y.jpg, 写真.png)");
  EXPECT_EQ(Show(FormatAttachList(u"x|")), " (x)");
  EXPECT_EQ(Show(FormatAttachList(u"")), "");
}

}  // namespace
}  // namespace derur
