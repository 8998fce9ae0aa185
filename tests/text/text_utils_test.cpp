#include <text/text_utils.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace derur {
namespace {

// The miss value of FindHeader and FindBody. FindText reports a miss differently, with the length
// of the text.
constexpr std::size_t npos = std::string_view::npos;

// At most one sign is taken, then digits up to the first other character, and no digits at all
// gives 0. Values out of range clamp: 9223372036854775808 is one above LLONG_MAX, whereas
// -9223372036854775808 is LLONG_MIN itself and only the row after it lies one below.
TEST(ParseInt, SignDigitsAndSaturation) {
  struct Case { const char* text; long long value; };
  const Case cases[] = {
      {"-12x", -12}, {"+7", 7}, {"x1", 0}, {"", 0}, {"-", 0}, {"+-1", 0},
      {" 5", 0},  // no leading blanks skipped
      {"007", 7}, {"-0", 0}, {"42\r\n", 42},
      {"9223372036854775807", LLONG_MAX},
      {"9223372036854775808", LLONG_MAX},
      {"123456789012345678901234567890", LLONG_MAX},
      {"-9223372036854775808", LLONG_MIN},
      {"-9223372036854775809", LLONG_MIN},
      {"-99999999999999999999999", LLONG_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
}

// The letter range has to be tested before folding. Merely setting bit 0x20 would turn "[" (0x5B)
// into "{" (0x7B) and the byte 0xC9 into 0xE9, making unequal strings equal.
TEST(StrEqualNoCase, FoldsAsciiLettersOnly) {
  struct Case { std::string a, b; bool equal; };
  const Case cases[] = {
      {"Subject:", "SUBJECT:", true}, {"", "", true}, {"abc", "abd", false},
      {"abc", "ab", false}, {"ab", "abc", false},
      {"[", "{", false}, {"@", "`", false},          // 0x20 apart, but not letters
      {"\xC9", "\xE9", false},                        // bytes of 0x80 and up unchanged
      {"\x82\x60", "\x82\x81", false},                // full-width A and a in CP932
  };
  for (const Case& c : cases) EXPECT_EQ(StrEqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// The count is an upper limit, not a required length. With n = 5, "ab" and "AB" are equal because
// both end after two characters, but "ab" and "abc" differ because only one of them has ended.
TEST(StrEqualNoCaseN, StopsAfterNOrWhenBothEnd) {
  struct Case { std::string a, b; std::size_t n; bool equal; };
  const Case cases[] = {
      {"Subject: x", "SUBJECT:", 8, true}, {"abX", "abY", 2, true}, {"abX", "abY", 3, false},
      {"ab", "AB", 5, true},   // both end together
      {"ab", "abc", 5, false}, {"abc", "ab", 3, false}, {"", "", 1, true}, {"", "a", 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(StrEqualNoCaseN(c.a, c.b, c.n), c.equal) << c.a << " / " << c.b;
}

TEST(StrEqualNoCaseN, WideFoldsAsciiAndKeepsSurrogatePairsWhole) {
  EXPECT_TRUE(StrEqualNoCaseN(WView(u"From: x"), WView(u"FROM:"), 5));
  EXPECT_FALSE(StrEqualNoCaseN(WView(u"ＡＢ"), WView(u"ａｂ"), 2));
  EXPECT_FALSE(StrEqualNoCaseN(WView(u"É"), WView(u"é"), 1));
  // The count ends between the halves of a pair: the whole pair is compared.
  EXPECT_FALSE(StrEqualNoCaseN(WView(u"x\U0001F600"), WView(u"x\U0001F601"), 2));
  // The comparison is stretched just to the end of the pair: units 0 to 2 are compared, and the
  // differing a and b at index 3 stay outside.
  EXPECT_TRUE(StrEqualNoCaseN(WView(u"x\U0001F600a"), WView(u"X\U0001F600b"), 2));
}

// The pattern must cover the whole text: "a*b*c" fails on "aXbYcd" because of the d left over. A
// star may take nothing, while "?" needs exactly one character.
TEST(WildMatch, Cases) {
  struct Case { std::string pattern, text; bool match; };
  const Case cases[] = {
      {"*.txt", "A.TXT", true}, {"a?c", "ac", false}, {"*", "", true},
      {"abc", "ab", false}, {"ab*", "ab", true}, {"ab", "abc", false},
      {"", "", true}, {"", "a", false}, {"?", "", false}, {"*?", "", false},
      {"**", "", true}, {"*a", "ba", true}, {"a*", "ba", false},
      {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbYcd", false}, {"*b*", "abc", true},
      {"*@example.jp", "Taro@Example.JP", true}, {"?\x82\xA0", "x\x82\xA0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
    // Each byte becomes one unit. 0x82 turns into 0x0082 or 0xFF82, depending on whether char is
    // signed, but pattern and text change alike and neither value is a surrogate, so the expected
    // result holds for both forms.
    WStr p(c.pattern.begin(), c.pattern.end()), t(c.text.begin(), c.text.end());
    EXPECT_EQ(WildMatch(p, t), c.match) << "wide: " << c.pattern << " / " << c.text;
  }
}

TEST(WildMatch, WideCharactersAndSurrogatePairs) {
  EXPECT_TRUE(WildMatch(WView(u"?"), WView(u"\U0001F600")));   // one character, two units
  EXPECT_FALSE(WildMatch(WView(u"??"), WView(u"\U0001F600")));
  EXPECT_TRUE(WildMatch(WView(u"*\U0001F600"), WView(u"a\U0001F600")));
  // U+1F600 is stored as D83D DE00. A matcher going unit by unit would let the star take a and
  // D83D and then accept DE00.
  EXPECT_FALSE(WildMatch(WView(u"*\xDE00"), WView(u"a\U0001F600")));  // no match inside a pair
  EXPECT_TRUE(WildMatch(WView(u"*ｶﾀｶﾅ*"), WView(u"件名ｶﾀｶﾅです")));
  EXPECT_FALSE(WildMatch(WView(u"ａ*"), WView(u"Ａb")));  // ASCII folding only
}

// A miss returns the text length, so 11 for "Hello World" means not found, and for an empty text a
// miss is 0, the same number as a hit at the start. In the final sigma row the text ends in Σ,
// whose plain lower case is σ, while the word ends in ς, so these forms must fold to one value.
TEST(FindText, CaseFoldingAcrossScripts) {
  struct Case { const char16_t* text; const char16_t* word; bool caseSensitive; std::size_t pos; };
  const Case cases[] = {
      {u"Hello World", u"world", false, 6},
      {u"Hello World", u"world", true, 11},
      {u"Hello World", u"World", true, 6},
      {u"ｘＡＢＣ", u"ａｂｃ", false, 1},      // full-width Latin
      {u"ABC", u"ａｂｃ", false, 3},           // width is not folded
      {u"カタカナ", u"かた", false, 4},         // nor kana
      {u"ΑλφαΒήτα", u"βήτα", false, 4},       // Greek, with tonos
      {u"ΟΔΟΣ", u"οδος", false, 0},           // final sigma
      {u"Привет, МИР", u"мир", false, 8},      // Cyrillic
      {u"ЁЖ", u"ёж", false, 0},
      {u"Ⅻ章", u"ⅻ", false, 0},               // Roman numerals of the Japanese set
      {u"ÀÉÎõ", u"àéîÕ", false, 0},
      {u"abc", u"", false, 0},
      {u"ab", u"abc", false, 2},
      {u"", u"a", false, 0},
      {u"\U0001F600", u"\xDE00", false, 2},    // never inside a pair
      {u"\U0001F600", u"\xD83D", false, 2},
      {u"a\U0001F600", u"\U0001F600", true, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindText(c.text, c.word, c.caseSensitive), c.pos)
        << static_cast<int>(c.caseSensitive) << " " << WStr(c.word).size();
}

// Breaks vanish without a blank in their place, so b, c and d end up joined.
TEST(StripLineBreaks, TabsBecomeSpacesBreaksGo) {
  WStr text = u"\ta\tb\r\nc\nd\r";
  StripLineBreaks(text);
  EXPECT_EQ(text, u" a bcd");
}

TEST(MaskControls, EveryControlButTabBecomesAQuestionMark) {
  using namespace std::string_literals;
  struct Case {
    WStr text;
    bool keepLineBreaks;
    WStr out;
  };
  const Case cases[] = {
      {u"+OK \x1b]0;owned\x07 \x1b[2J", false, u"+OK ?]0;owned? ?[2J"},
      {u"a\tb", false, u"a\tb"},
      {u"\x7f\x80\x9b\x9f\xa0~ ", false, u"????\xa0~ "},  // DEL and the C1 set, CSI among them
      {u"a\r\nb\nc\rd", false, u"a??b?c?d"},
      {u"ｴﾗｰ\n\n-ERR \x1b[31mx\r\n", true, u"ｴﾗｰ\n\n-ERR ?[31mx\r\n"},
      {u"lone\rCR\r", true, u"lone?CR?"},  // a CR alone moves the cursor back
      {u"\U0001F600\0x"s, false, u"\U0001F600?x"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskControls(c.text, c.keepLineBreaks), c.out);
}

// The limit includes room for a terminator, so at most n - 1 units are copied, and n = 0 must give
// an empty result instead of wrapping around. With n = 3 there is room for a and half a pair; with
// n = 4 the pair fits.
TEST(CopyMax, LimitAndSurrogatePairs) {
  struct Case { const char16_t* text; std::size_t n; const char16_t* out; };
  const Case cases[] = {
      {u"abc", 1, u""}, {u"abc", 0, u""}, {u"abc", 3, u"ab"}, {u"abc", 4, u"abc"}, {u"abc", 10, u"abc"},
      {u"a\U0001F600", 3, u"a"},  // the pair would be cut: dropped whole
      {u"a\U0001F600", 4, u"a\U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(CopyMax(c.text, c.n), c.out) << c.n;
}

TEST(CopyUntil, WalksAList) {
  WStr out;
  // The result is the position after the separator, or the text length when there is none. Here
  // both calls return 2, once for each reason.
  EXPECT_EQ(CopyUntil(WView(u"a|b"), 0, u'|', &out), 2u);
  EXPECT_EQ(out, u"a");
  EXPECT_EQ(CopyUntil(WView(u"ab"), 0, u'|', &out), 2u);
  EXPECT_EQ(out, u"ab");

  const WView files = u"x.txt||y.pdf";
  std::size_t pos = 0;
  std::vector<WStr> parts;
  // The positions run 0, 6, 7, 12. Every call passes a separator or reaches the end, so the loop
  // terminates, and the doubled separator yields an empty part. A separator at the very end would
  // add no part, since pos would already equal the size.
  while (pos < files.size()) {
    pos = CopyUntil(files, pos, u'|', &out);
    parts.push_back(out);
  }
  EXPECT_EQ(parts, (std::vector<WStr>{u"x.txt", u"", u"y.pdf"}));

  const std::string_view value = "utf-8'ja'%E3%81%82";
  std::string part;
  EXPECT_EQ(CopyUntil(value, 0, '\'', &part), 6u);
  EXPECT_EQ(part, "utf-8");
  EXPECT_EQ(CopyUntil(value, 6, '\'', &part), 9u);
  EXPECT_EQ(part, "ja");
  EXPECT_EQ(CopyUntil(value, 9, '\'', &part), value.size());
  EXPECT_EQ(part, "%E3%81%82");
  // A start beyond the end is clamped to the size, and the output is emptied instead of keeping
  // the previous part.
  EXPECT_EQ(CopyUntil(value, 99, '\'', &part), value.size());
  EXPECT_EQ(part, "");
}

TEST(AppendNarrow, ConvertsAndStopsAtTheLimit) {
  WStr buffer = u"ｴﾗｰ: ";
  AppendNarrow(buffer, "-ERR \x83\x65\x83\x58\x83\x67", 255);  // テスト in CP932
  EXPECT_EQ(buffer, u"ｴﾗｰ: -ERR テスト");

  // The limit applies to the whole buffer, not to the added text: 250 units leave room for five,
  // and the next call finds none left.
  WStr full(250, u'x');
  AppendNarrow(full, "0123456789", 255);
  EXPECT_EQ(full, WStr(250, u'x') + u"01234");
  AppendNarrow(full, "more", 255);
  EXPECT_EQ(full.size(), 255u);
}

// A line that starts with a blank or tab belongs to the field above it: 6 + 4 + 4 bytes make 14 in
// the second row. Without a further line the result is the text size.
TEST(NextHeaderLine, SkipsContinuations) {
  struct Case { std::string text; std::size_t pos, next; };
  const Case cases[] = {
      {"A: 1\r\nB: 2\r\n", 0, 6},
      {"A: 1\r\n x\r\n\ty\r\nB: 2\r\n", 0, 14},
      {"A: 1\r\nB: 2\r\n", 6, 12},
      {"A: 1", 0, 4},
      {"A: 1\r\n", 0, 6},
      {"A: 1\nB: 2", 0, 9},  // a bare LF ends no line
  };
  for (const Case& c : cases) EXPECT_EQ(NextHeaderLine(c.text, c.pos), c.next) << c.text;
}

TEST(FindHeader, Cases) {
  struct Case { std::string header, name; std::size_t pos; };
  const std::string twoSubjects = "Subject: first\r\n\r\nSubject: second\r\n";
  const Case cases[] = {
      {twoSubjects, "Subject:", 9},
      {twoSubjects, "To:", npos},  // the search stops at the empty line
      {"From: a\r\nsubject:\t  x\r\n\r\n", "Subject:", 20},
      {"X: a\r\n Subject: folded\r\nSubject: yes\r\n\r\n", "Subject:", 33},
      {"Subject:", "Subject:", 8},
      {"Subj", "Subject:", npos},
      {"", "Subject:", npos},
      {"\r\nSubject: body line\r\n", "Subject:", npos},  // no header at all
      {"Subject: a\rX\r\nTo: b\r\n", "To:", 18},  // a lone CR ends no line
      // The obsolete form: blanks between the name and its colon.
      {"Subject : obsolete\r\n\r\n", "Subject:", 10},
      {"To: a\r\nSUBJECT\t \t:\tx\r\n\r\n", "Subject:", 19},
      {"Subject-Id : no\r\nSubject :yes\r\n", "Subject:", 26},
      {"Subject x: no\r\n", "Subject:", npos},
      {"Subject\r\n :no\r\n", "Subject:", npos},  // the colon must be on the name's line
      {"X-Mine  : v\r\n", "X-Mine", 8},          // a name without its colon matches a prefix, as before
      // A line that is neither a field nor a continuation ends the header.
      {"Subject: a\r\nfirst body line\r\nTo: b\r\n", "To:", npos},
      {"Subject: a\r\n\rX\r\nTo: b\r\n", "To:", npos},
      {"\xE4\xBB\xB6\xE5\x90\x8D: raw\r\nTo: b\r\n", "To:", npos},
      {"Subject: a\r\n  \r\nTo: b\r\n", "To:", 20},  // a line of blanks continues the field
      // A mailbox's "From " envelope line in front of the fields is passed over.
      {"From taro@example.jp Sun Dec 20 10:00:00 2026\r\nFrom: taro@example.jp\r\n", "From:", 53},
      {"Subject: a\r\nFrom taro Sun Dec 20\r\nTo: b\r\n", "To:", npos},
      {"From : obsolete\r\n", "From:", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(FindHeader(c.header, c.name), c.pos) << c.header << c.name;
  // A later search starts at a line of the header and keeps its end.
  const std::string header = "To: a\r\nTo: b\r\nbody\r\nTo: c\r\n";
  EXPECT_EQ(FindHeader(header, "To:", 7), 11u);
  EXPECT_EQ(FindHeader(header, "To:", 14), npos);
}

TEST(IsHeaderFieldLine, NameBlanksColon) {
  struct Case { std::string line; bool field; };
  const Case cases[] = {
      {"Subject: x", true}, {"Subject :x", true}, {"X-A\t:", true}, {"a:", true},
      {":x", false}, {" Subject: x", false}, {"Sub ject: x", false}, {"Subject", false},
      {"\r\n", false}, {"", false}, {"\x81\x40: x", false}, {"From x@y Mon", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHeaderFieldLine(c.line, 0), c.field) << c.line;
}

// Where the body of a raw message starts: after the empty line, or at the
// first line that is no field, which then is the body's first line.
TEST(FindMessageBody, EmptyLineOrFirstLineThatIsNoField) {
  struct Case { std::string text; std::size_t body; };
  const Case cases[] = {
      {"A: 1\r\n\r\nbody", 8},
      {"A: 1\r\nB: 2\r\n", npos},                  // all header
      {"A: 1\r\nB: 2", npos},
      {"A: 1\r\nbody line\r\n\r\nmore", 6},       // no empty line before the body
      {"A: 1\r\n x\r\nbody", 10},
      {"\r\n\r\n", 2},                               // no header, an empty first body line
      {"\r\nbody\r\n\r\nmore", 2},
      {"body only\r\n", 0},
      {"", npos},
      {"From a@b Mon\r\nA: 1\r\n\r\nx", 22},
      {"A : 1\r\n\r\nx", 9},
  };
  for (const Case& c : cases) EXPECT_EQ(FindMessageBody(c.text), c.body) << c.text;
}

// Mode 0 joins folded lines by dropping the CRLF and one blank; mode 1 keeps them. Either way the
// value ends before a CRLF that no blank follows.
TEST(HeaderValue, FoldModes) {
  struct Case { std::string text; int mode; std::string value; };
  const Case cases[] = {
      {"a\r\n b\r\nX: y", 0, "ab"},
      {"a\r\n b\r\nX: y", 1, "a\r\n b"},
      {"a\r\n\t  b\r\n", 0, "a  b"},  // exactly one blank goes
      {"a\r\n\t  b\r\n", 1, "a\r\n\t  b"},
      {"abc", 0, "abc"},
      {"a\rb\nc\r\n", 0, "a\rb\nc"},
      {"\r\n b", 0, "b"},  // the value starts on the next line
      {"a\r\n ", 0, "a"},
      {"a\r\n ", 1, "a\r\n "},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CopyHeaderValue(c.text, 0, c.mode), c.value) << c.text << c.mode;
    // The length must be that of the copy in the same mode, so for the first row it is 2 in mode 0
    // and 6 in mode 1.
    EXPECT_EQ(HeaderValueLength(c.text, 0, c.mode), c.value.size()) << c.text << c.mode;
  }
  const std::string header = "To: x\r\nSubject: =?UTF-8?B?4oCm?=\r\n =?UTF-8?B?4oCm?=\r\n\r\n";
  EXPECT_EQ(CopyHeaderValue(header, FindHeader(header, "subject:"), 0), "=?UTF-8?B?4oCm?==?UTF-8?B?4oCm?=");
}

// The body starts after the first CRLF CRLF, and any further empty line belongs to the body, hence
// 8 and not 10 in the row with three CRLFs.
TEST(FindBody, FirstEmptyLine) {
  struct Case { std::string text; std::size_t body; };
  const Case cases[] = {
      {"A: 1\r\n\r\nbody", 8}, {"A: 1\r\nB: 2\r\n", npos}, {"A: 1\r\n\rX\r\n", npos},
      {"\r\n\r\n", 4}, {"A: 1\r\n\r\n\r\n", 8}, {"", npos}, {"A\n\nB", npos},
  };
  for (const Case& c : cases) EXPECT_EQ(FindBody(c.text), c.body) << c.text;
}

// The cut runs from the first "<" to the next ">" after it, brackets included. A ">" ahead of it
// is ignored, and without a complete pair the string stays as it was.
TEST(ExtractAngleAddr, KeepsTheBracketedPart) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"Taro <taro@example.jp>", "<taro@example.jp>"}, {"taro@example.jp", "taro@example.jp"},
      {"Taro <taro@example.jp", "Taro <taro@example.jp"}, {"a> <b> c", "<b>"},
      {"<a><b>", "<a>"}, {"", ""}, {"<>", "<>"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    ExtractAngleAddr(s);
    EXPECT_EQ(s, c.out) << c.in;
    WStr w(c.in.begin(), c.in.end());
    ExtractAngleAddr(w);
    EXPECT_EQ(w, WStr(c.out.begin(), c.out.end())) << c.in;
  }
  WStr named = u"山田 太郎 <taro@example.jp>";
  ExtractAngleAddr(named);
  EXPECT_EQ(named, u"<taro@example.jp>");
}

// The length runs from the start of the chosen id to the end of the value, not just over the id:
// "<b@x> <c@x>" gives 11. CopyReferenceId returns the id alone. Only 1 selects the previous one,
// falling back to the sole id, and 2 acts like 0.
TEST(ReferenceId, LastAndPreviousToLast) {
  struct Case { std::string value; int which; std::size_t length; std::string id; };
  const Case cases[] = {
      {"<a@x> <b@x> <c@x>", 1, 11, "<b@x>"},
      {"<a@x> <b@x> <c@x>", 0, 5, "<c@x>"},
      {"<a@x> <b@x> <c@x>", 2, 5, "<c@x>"},
      {"<a@x>", 1, 5, "<a@x>"},
      {"<a@x>", 0, 5, "<a@x>"},
      {"<a@x> <b@x>  \t", 0, 8, "<b@x>"},  // blanks after the last ">" end no item
      {"<a@x>\t<b@x>", 1, 11, "<a@x>"},
      {"<a@x><b@x>", 0, 5, "<b@x>"},
      {"", 0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReferenceIdLength(c.value, c.which), c.length) << c.value << c.which;
    EXPECT_EQ(CopyReferenceId(c.value, c.which), c.id) << c.value << c.which;
  }
}

}  // namespace
}  // namespace derur
