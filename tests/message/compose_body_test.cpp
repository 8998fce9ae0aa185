#include <message/compose_body.h>

#include <gtest/gtest.h>

#include <store/mail_item.h>
#include <text/utf8.h>

namespace derur {
namespace {

std::string Show(WView text) { return WideToUtf8(text); }

TEST(StoreComposedBody, GuardsLinesAndConvertsToCp932WithoutCharset) {
  MailItem item;
  ComposeBodyOptions options;  // global ISO-2022-JP is not taken over
  StoreComposedBody(item, u".signature\r\nfrom here\nFromage\r\nあ", options);
  ASSERT_TRUE(item.Body);
  // The guard goes by the first four letters in either case, so "Fromage" gets a mark as well. The
  // bare LF becomes CR LF, and the last character is stored as two CP932 bytes.
  EXPECT_EQ(*item.Body, "..signature\r\n>from here\r\n>Fromage\r\n\x82\xA0");
  EXPECT_FALSE(item.BodyCharset);
  EXPECT_EQ(Show(*item.Size), std::to_string(item.Body->size()));
  // The text shows again as written, except for the guarded "from" lines.
  EXPECT_EQ(Show(EditableBodyText(item)), Show(u".signature\r\n>from here\r\n>Fromage\r\nあ"));
}

TEST(StoreComposedBody, WrapsWithTheOptions) {
  MailItem item;
  ComposeBodyOptions options;
  options.Wrap.WordBreakSize = 10;
  // "abc " fills 4 columns and the next word needs 9, which passes 10, so the word moves down
  // whole. The quoted line is longer still but stays.
  StoreComposedBody(item, u"abc defghijkl\r\n> quoted line stays", options);
  EXPECT_EQ(*item.Body, "abc \r\ndefghijkl\r\n> quoted line stays");
}

TEST(StoreComposedBody, CharsetRule) {
  struct Case {
    const char* name;
    OptW itemCharset;
    WStr globalCharset;
    OptW expectedCharset;
    std::string expectedBody;
    int expectedEncoding;
  } cases[] = {
      {"GlobalUtf8IsTakenOver", std::nullopt, u"utf-8", u"utf-8", "\xE3\x81\x82", 3},
      {"GlobalUtf7IsTakenOver", std::nullopt, u"UTF-7", u"UTF-7", "+MEI-", 3},
      {"GlobalJisIsNot", std::nullopt, u"ISO-2022-JP", std::nullopt, "\x82\xA0", 0},
      {"ItemCharsetKept", u"ISO-2022-JP", u"UTF-8", u"ISO-2022-JP", "\x1B$B$\"\x1B(B", 0},
      // The bytes are CP932 then, so the unknown name is dropped.
      {"UnknownCharsetFallsBackToCp932", u"X-NO-SUCH", u"UTF-8", std::nullopt, "\x82\xA0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailItem item;
    item.BodyCharset = c.itemCharset;
    ComposeBodyOptions options;
    options.BodyCharset = c.globalCharset;
    options.BodyEncoding = 3;
    StoreComposedBody(item, u"あ", options);
    EXPECT_EQ(item.BodyCharset, c.expectedCharset);
    EXPECT_EQ(*item.Body, c.expectedBody);
    EXPECT_EQ(item.BodyEncoding, c.expectedEncoding);
    EXPECT_EQ(Show(EditableBodyText(item)), "あ");
  }
}

// A NUL pasted into the window never reaches Body, whichever way it is stored.
TEST(StoreComposedBody, DropsNul) {
  using namespace std::string_literals;
  // The suffix makes a string of the full length; a plain literal would end at the first NUL. The
  // NUL before ".dot" must go before dots are doubled, or that dot would not be at the start of
  // its line.
  const WStr text = u"x\0y\r\n\0.dot\0"s;
  struct Case {
    const char* name;
    OptW charset;
    bool initial;
  } cases[] = {
      {"composed, CP932", std::nullopt, false},
      {"composed, UTF-8", u"UTF-8", false},
      {"initial, CP932", std::nullopt, true},
      {"initial, UTF-8", u"UTF-8", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailItem item;
    item.BodyCharset = c.charset;
    ComposeBodyOptions options;
    if (c.initial) {
      SetInitialBody(item, text, options);
    } else {
      StoreComposedBody(item, text, options);
    }
    ASSERT_TRUE(item.Body);
    EXPECT_EQ(*item.Body, "xy\r\n..dot");
    EXPECT_EQ(Show(*item.Size), "9");
  }
  // Dropped before wrapping: the NULs take no column.
  MailItem item;
  ComposeBodyOptions options;
  options.Wrap.WordBreakSize = 10;
  // Without the six NULs the line is exactly 10 columns wide; counted, they would make it 16 and
  // force a break.
  StoreComposedBody(item, u"abc \0\0\0\0\0\0defghi"s, options);
  EXPECT_EQ(*item.Body, "abc defghi");
}

TEST(ComposeRoundTrip, DotLinesGetExactlyOneExtraDot) {
  MailItem item;
  ComposeBodyOptions options;
  const WStr text = u".\r\n.. two\r\nplain";
  for (int round = 0; round < 3; ++round) {
    // The first round stores the original text, the later ones store what the editor would show. A
    // dot doubled but not reduced again would grow with each round.
    StoreComposedBody(item, EditableBodyText(item).empty() ? text : EditableBodyText(item), options);
    EXPECT_EQ(*item.Body, "..\r\n... two\r\nplain");
    EXPECT_EQ(Show(EditableBodyText(item)), Show(text));
  }
}

TEST(SetInitialBody, DoublesDotsButDoesNotWrap) {
  MailItem item;
  ComposeBodyOptions options;
  // Far below the line length, so any wrapping would show in the result.
  options.Wrap.WordBreakSize = 5;
  SetInitialBody(item, u"\r\n.sig line that is long\r\nfrom me", options);
  EXPECT_EQ(*item.Body, "\r\n..sig line that is long\r\nfrom me");
  EXPECT_EQ(Show(EditableBodyText(item)), Show(u"\r\n.sig line that is long\r\nfrom me"));
}

// What would go out as "?" is found, also behind a surrogate pair, so the
// window can select it; UTF-8 carries everything.
TEST(FirstUnheldChar, FindsTheFirstCharacterTheCharsetLoses) {
  struct Case {
    WStr text;
    WStr charset;
    int index;
  } cases[] = {
      {u"あいう①", u"ISO-2022-JP", -1},         // vendor rows are CP932's: asked about elsewhere
      {u"a\U0001F600b😀", u"ISO-2022-JP", 1},  // the pair's first unit
      {u"😀é", u"UTF-8", -1},
      {u"x😀あ\u00E9", u"ISO-8859-1", 1},
      {u"caf\u00E9 ok", u"ISO-8859-1", -1},
      {u"\u301C wave dash", u"ISO-2022-JP", -1},  // a JIS form of a CP932 character
      {u"k\u00E9", u"X-NO-SUCH", 1},               // unknown: CP932
      {u"Ελλάδα あ", u"ISO-8859-7", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.text) + " in " + Show(c.charset));
    EXPECT_EQ(FirstUnheldChar(c.text, c.charset), c.index);
  }
  // Far into a long text.
  WStr longText(100000, u'a');
  longText += u"😀";
  EXPECT_EQ(FirstUnheldChar(longText, u"ISO-2022-JP"), 100000);
}

TEST(EditableBodyText, NoBodyIsEmpty) { EXPECT_EQ(EditableBodyText(MailItem{}), u""); }

}  // namespace
}  // namespace derur
