/*
 * Checks the text side of replying: WrapText breaks long lines by column, ExpandReplyHeader fills
 * the "%" letters of a template from a mail item, and QuoteText puts a mark before each line.
 * Wrapping is tested twice, by a table of exact results and by random text that must come back
 * unchanged once the inserted breaks are removed. Widths are columns, not characters: a full-width
 * character takes 2 and a half-width one 1.
 */
#include <message/quoting.h>

#include <random>

#include <gtest/gtest.h>

#include <store/mail_item.h>
#include <text/utf8.h>

namespace derur {
namespace {

WStr Repeat(WView unit, int count) {
  WStr out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

std::string Show(WView text) { return WideToUtf8(text); }

struct WrapCase {
  // Used for the generated test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  WStr text;
  int limit;
  WStr expected;
  // With 1 a line that starts with the mark is left as it is; with 0 it is wrapped like the rest.
  int quotationBreak = 1;
  WStr mark = u">";
};
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }


class WrapTextTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTextTest, BreaksAsExpected) {
  const WrapCase& c = GetParam();
  WrapOptions options;
  options.WordBreakSize = c.limit;
  options.QuotationBreak = c.quotationBreak;
  options.QuotationChar = c.mark;
  EXPECT_EQ(Show(WrapText(c.text, options)), Show(c.expected));
}

// Fifteen or more columns against a limit of 10, so leaving the line whole can only come from the
// quote rule.
const WStr kLongQuote = u"> aaaa bbbb cccc";

// Some characters may hang past the margin and others may not end a line. In "abcd(e" with limit 5
// the bracket would fit in column 5, but it has to stay with what follows, so the break comes
// before it and the first line has just 4 columns.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTextTest,
    ::testing::Values(
        // Full-width characters count 2: 35 of them fill 70 columns.
        WrapCase{"FortyFullWidth", Repeat(u"あ", 40), 70, Repeat(u"あ", 35) + u"\r\n" + Repeat(u"あ", 5)},
        WrapCase{"CommaHangsPastTheMargin", Repeat(u"あ", 35) + u"、" + Repeat(u"あ", 4), 70,
                 Repeat(u"あ", 35) + u"、\r\n" + Repeat(u"あ", 4)},
        WrapCase{"WordMovesWithItsSpace", u"abc defghijkl", 10, u"abc \r\ndefghijkl"},
        WrapCase{"LongWordStaysWhole", u"abcdefghijklmnop", 10, u"abcdefghijklmnop"},
        WrapCase{"TrailingSpacesKept", u"aaaa bbbb cccc", 10, u"aaaa bbbb \r\ncccc"},
        WrapCase{"ApostropheIsPartOfTheWord", u"abcdef don't", 10, u"abcdef \r\ndon't"},
        WrapCase{"QuotedLineKept", kLongQuote, 10, kLongQuote},
        WrapCase{"QuotedLineBrokenWithoutQuotationBreak", kLongQuote, 10, u"> aaaa \r\nbbbb cccc", 0},
        WrapCase{"QuoteMarkFoldsAsciiCase", u"A: aaaa bbbb cccc", 10, u"A: aaaa bbbb cccc", 1, u"a:"},
        // An empty mark is no quote; otherwise breaking would stop entirely.
        WrapCase{"EmptyMarkQuotesNothing", u"abc defghijkl", 10, u"abc \r\ndefghijkl", 1, u""},
        WrapCase{"ZeroLimitCopies", Repeat(u"あ", 80), 0, Repeat(u"あ", 80)},
        WrapCase{"NegativeLimitCopies", u"abc defghijkl", -5, u"abc defghijkl"},
        WrapCase{"WideOpenerNeverEndsALine", u"abcdefgh「x", 10, u"abcdefgh\r\n「x"},
        WrapCase{"NarrowOpenerNeverEndsALine", u"abcd(e", 5, u"abcd\r\n(e"},
        WrapCase{"NarrowPeriodHangs", u"abcde.", 5, u"abcde."},
        WrapCase{"OtherPunctuationBreaks", u"abcde-", 5, u"abcde\r\n-"},
        WrapCase{"HalfWidthKanaCountsOne", u"ｱｲｳｴｵ", 4, u"ｱｲｳｴ\r\nｵ"},
        WrapCase{"FullWidthKanaCountsTwo", u"アイウ", 4, u"アイ\r\nウ"},
        WrapCase{"TabBreaksAndCountsEight", u"abcdefgh\tx", 10, u"abcdefgh\r\n\tx"},
        WrapCase{"CrLfRestartsTheCount", u"abcd\r\nefgh", 5, u"abcd\r\nefgh"},
        // Text from an outside editor on Linux has bare LF line ends.
        WrapCase{"BareLfRestartsTheCount", u"abcd\nefgh", 5, u"abcd\nefgh"},
        WrapCase{"CrAtTheEnd", u"abcd\r", 5, u"abcd\r"},
        WrapCase{"QuoteStateFollowsEachLine", u"> aaaa bbbb\r\naaaa bbbb", 5, u"> aaaa bbbb\r\naaaa \r\nbbbb"},
        WrapCase{"SurrogatePairIsOneWideCharacter", u"ab𠮷𠮷", 4, u"ab𠮷\r\n𠮷"},
        // A break before the first character of a line would only add an empty line.
        WrapCase{"NoEmptyLineAtTinyLimits", u"あい", 1, u"あ\r\nい"},
        WrapCase{"NoEmptyLineBeforeLeadingTab", u"\tx", 4, u"\t\r\nx"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the limit, wrapping only ever adds CR LF, and never inside a word
// run or a surrogate pair, and never makes an empty line.
TEST(WrapTextProperty, OnlyInsertsBreaksBetweenCharacters) {
  // No piece holds CR or LF, so each CR LF in the result must have been inserted by the wrapping.
  const std::vector<WStr> pieces = {u"abc", u"don't", u" ", u"  ", u"あ", u"、", u"「", u"ｱ", u"ﾟ", u"(",
                                    u".", u"\t", u"𠮷", u"😀", u"x1", u"Ω", u"ー"};
  // A fixed seed, used with plain remainders instead of a library distribution, gives the same
  // texts on each run and platform, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    WStr text;
    const int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    WrapOptions options;
    options.WordBreakSize = 1 + static_cast<int>(random() % 24);
    const WStr out = WrapText(text, options);

    WStr joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] == u'\r' && i + 1 < out.size() && out[i + 1] == u'\n') {
        ASSERT_GT(i, 0u) << Show(text);
        // An LF right before this CR means two breaks in a row, with nothing between them.
        ASSERT_NE(out[i - 1], u'\n') << "empty line: " << Show(out);
        // A break after a high surrogate would tear the pair apart and leave two invalid halves.
        ASSERT_FALSE(IsHighSurrogate(out[i - 1])) << Show(out);
        const auto word = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'\''; };
        // Adjacent pieces such as "abc" and "x1" form one word, so the test looks at the
        // characters on both sides of the break and not at the piece borders.
        ASSERT_FALSE(i + 2 < out.size() && word(out[i - 1]) && word(out[i + 2])) << Show(out);
        // Skips the LF as well, so the pair stays out of the joined text.
        ++i;
        continue;
      }
      joined += out[i];
    }
    ASSERT_EQ(Show(joined), Show(text)) << "limit " << options.WordBreakSize;
  }
}

TEST(WrapTextSets, SetsComeFromTheOptions) {
  WrapOptions options;
  options.WordBreakSize = 4;
  // "ー" hangs by default; without it in Bura it moves to the next line.
  EXPECT_EQ(Show(WrapText(u"アイー", options)), Show(u"アイー"));
  // "アイ" already fills the 4 columns. Without the right to hang, the third character has to start
  // a new line.
  options.Bura.clear();
  EXPECT_EQ(Show(WrapText(u"アイー", options)), Show(u"アイ\r\nー"));
  // A surrogate pair can be listed in a set like any character.
  options.Oida = u"𠮷";
  // "ab" and the pair fill 4 columns, so the break is due before "x". A pair listed in Oida may
  // not end a line, so the break moves in front of it.
  EXPECT_EQ(Show(WrapText(u"ab𠮷x", options)), Show(u"ab\r\n𠮷x"));
}

// Each field has a different value, so a letter mapped to the wrong field shows in the result.
MailItem Source() {
  MailItem item;
  item.From = u"Taro <taro@example.jp>";
  item.To = u"hanako@example.jp";
  item.Cc = u"jiro@example.jp";
  item.Bcc = u"saburo@example.jp";
  item.Date = u"2024/01/02 03:04";
  item.Subject = u"件名";
  item.MessageId = u"<id1@example.jp>";
  return item;
}

TEST(ExpandReplyHeader, Table) {
  const MailItem item = Source();
  // Sets nothing but From, for the rows that check absent fields.
  MailItem taro;
  taro.From = u"Taro";
  MailItem substitute = item;
  // An id without angle brackets; "%i" must give nothing for it, as the "[]" row expects.
  substitute.MessageId = u"3f2a7c9e";

  struct Case {
    WStr templ;
    const MailItem* item;
    WStr expected;
  } cases[] = {
      {u"%%%x%F", &taro, u"%Taro"},
      {u"\r\n%f wrote:\r\n(%d)\r\n", &item, u"\r\nTaro <taro@example.jp> wrote:\r\n(2024/01/02 03:04)\r\n"},
      {u"%f|%t|%c|%b|%d|%s|%i", &item,
       u"Taro <taro@example.jp>|hanako@example.jp|jiro@example.jp|saburo@example.jp|2024/01/02 03:04|件名|<id1@example.jp>"},
      {u"%F|%T|%C|%B|%D|%S|%I", &item,
       u"Taro <taro@example.jp>|hanako@example.jp|jiro@example.jp|saburo@example.jp|2024/01/02 03:04|件名|<id1@example.jp>"},
      {u"[%i]", &substitute, u"[]"},
      {u"[%t][%d][%s]", &taro, u"[][][]"},  // absent fields give nothing
      {u"abc%", &item, u"abc"},
      {u"a%𠮷b", &item, u"ab"},
      {u"", &item, u""},
  };
  // Letters work in either case. "%%%x%F" reads as "%%", "%x" and "%F", which give "%", nothing
  // and the sender. An unknown letter is swallowed whole, even when it is a surrogate pair.
  for (const Case& c : cases) EXPECT_EQ(Show(ExpandReplyHeader(c.templ, *c.item)), Show(c.expected)) << Show(c.templ);
}

TEST(QuoteText, Table) {
  struct Case {
    WStr text, mark, expected;
  } cases[] = {
      {u"a\r\n\r\nb\r\n\r\n", u">", u">a\r\n>\r\n>b\r\n"},
      {u"x\r\ny", u"> ", u"> x\r\n> y\r\n"},
      {u"x\ny\n", u">", u">x\n>y\r\n"},
      {u"一行", u"｜", u"｜一行\r\n"},
      {u"", u">", u">\r\n"},
      {u"a\r\nb\r\n", u"", u"a\r\nb\r\n"},
  };
  // The result ends in one CR LF whatever the text ended with, so a blank last line is not quoted,
  // while a bare LF inside the text stays. Empty text still gives one marked line.
  for (const Case& c : cases) EXPECT_EQ(Show(QuoteText(c.text, c.mark)), Show(c.expected)) << Show(c.text);
}

}  // namespace
}  // namespace derur
