// The charset allow-list, the lists for the options sheet, the iconv path's
// error handling, and every codec against Python on generated text.
#include <mime/charset_registry.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "charset_cases.h"

namespace derur {
namespace {

using testing::HexBytes;
using testing::HexText;

// Folds only A to Z, by adding 32 ('A' 65 becomes 'a' 97). The cast keeps the low byte of other
// units, so this suits ASCII names only.
std::string Lower(WView name) {
  std::string out;
  for (char16_t c : name) out += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
  return out;
}

TEST(CharsetRegistry, FindsNamesAndAliasesIgnoringAsciiCase) {
  // A null body means the name must be refused.
  struct Case { WStr name; const char16_t* body; };
  // The explicit length in WStr(u"UTF-8\0", 6) keeps the NUL as a sixth unit; without it the name
  // would end at the NUL and match UTF-8.
  const Case cases[] = {
      {u"ISO-2022-JP", u"ISO-2022-JP"}, {u"iso-2022-jp", u"ISO-2022-JP"}, {u"csiso2022jp", u"ISO-2022-JP"},
      {u"Shift_JIS", u"Shift_JIS"}, {u"SHIFT_JIS", u"Shift_JIS"}, {u"shift-jis", u"Shift_JIS"},
      {u"x-sjis", u"Shift_JIS"}, {u"windows-31j", u"Shift_JIS"}, {u"Cp932", u"Shift_JIS"},
      {u"ms_kanji", u"Shift_JIS"}, {u"euc-jp", u"EUC-JP"}, {u"utf-8", u"UTF-8"}, {u"UTF8", u"UTF-8"},
      {u"utf-7", u"UTF-7"}, {u"Latin1", u"ISO-8859-1"}, {u"ISO_8859-1", u"ISO-8859-1"}, {u"L1", u"ISO-8859-1"},
      {u"us-ascii", u"US-ASCII"}, {u"KS_C_5601-1987", u"EUC-KR"}, {u"euc-kr", u"EUC-KR"}, {u"gbk", u"GB2312"},
      {u"gb2312", u"GB2312"}, {u"big5", u"Big5"}, {u"hz-gb-2312", u"HZ-GB-2312"}, {u"koi8-r", u"KOI8-R"},
      {u"iso-8859-16", u"ISO-8859-16"}, {u"windows-1258", u"Windows-1258"}, {u"cp1252", u"Windows-1252"},
      // Unknown, or names iconv knows but the list does not hold.
      {u"", nullptr}, {u"x-unknown", nullptr}, {u"UTF-16", nullptr}, {u"UTF-32", nullptr},
      {u"SJIS ", nullptr}, {u"ISO-2022-JP-2", nullptr}, {u"SHIFT_JISX0213", nullptr}, {u"CHAR", nullptr},
      {u"WCHAR_T", nullptr}, {u"ISO-8859-12", nullptr}, {u"UTF-7-IMAP", nullptr},
      {WStr(u"UTF-8\0", 6), nullptr},
      {u"\u017Fhift_jis", nullptr},  // ſ folds to s only outside ASCII rules
      {u"ＵＴＦ-8", nullptr},
  };
  for (const Case& c : cases) {
    const CharsetEntry* entry = CharsetRegistry::Instance().find(c.name);
    // A refused name must also make both converters return null, even for plain letters, so no
    // name reaches iconv past the list.
    if (!c.body) {
      EXPECT_EQ(entry, nullptr) << HexText(c.name);
      EXPECT_FALSE(CharsetToWide("abc", c.name)) << HexText(c.name);
      EXPECT_FALSE(WideToCharset(u"abc", c.name)) << HexText(c.name);
      continue;
    }
    ASSERT_NE(entry, nullptr) << HexText(c.name);
    EXPECT_EQ(WStr(entry->BodyName), c.body) << HexText(c.name);
  }
}

TEST(CharsetRegistry, RecordsOfTheJapaneseCharsets) {
  const auto& r = CharsetRegistry::Instance();
  const CharsetEntry* jis = r.find(u"ISO-2022-JP");
  const CharsetEntry* sjis = r.find(u"Shift_JIS");
  const CharsetEntry* euc = r.find(u"EUC-JP");
  // Stops before the null pointers would be read below.
  ASSERT_TRUE(jis && sjis && euc);
  EXPECT_EQ(jis->CodePage, 50220);
  // ISO-2022-JP and EUC-JP have code pages of their own but share family 932, which is Shift_JIS's
  // own code page.
  EXPECT_EQ(jis->FamilyCodePage, 932);
  EXPECT_EQ(jis->Codec, CharsetCodec::Iso2022Jp);
  EXPECT_EQ(sjis->CodePage, 932);
  EXPECT_EQ(sjis->Codec, CharsetCodec::SystemCodePage);
  EXPECT_EQ(euc->CodePage, 51932);
  EXPECT_EQ(euc->FamilyCodePage, 932);
  EXPECT_STREQ(euc->IconvName, "EUC-JP-MS");
  EXPECT_EQ(r.find(u"UTF-8")->CodePage, 65001);
  EXPECT_EQ(r.find(u"UTF-7")->CodePage, 65000);
  EXPECT_EQ(r.find(u"ISO-8859-1")->CodePage, 28591);
  EXPECT_EQ(r.find(u"ISO-8859-1")->FamilyCodePage, 1252);
}

// The table does hold US-ASCII, as the first test shows, yet both converters return null for it
// and its aliases, even for text that is pure ASCII. A caller must take that null as a sign to use
// the system code page.
TEST(CharsetRegistry, UsAsciiMeansTheSystemCodePage) {
  for (const char16_t* name : {u"US-ASCII", u"us-ascii", u"ascii", u"ANSI_X3.4-1968"}) {
    EXPECT_FALSE(WideToCharset(u"abc", name)) << HexText(name);
    EXPECT_FALSE(CharsetToWide("abc", name)) << HexText(name);
  }
}

// Each iconv name of the table opens both ways, and plain text survives.
TEST(CharsetRegistry, EveryRecordConverts) {
  for (const CharsetEntry& entry : CharsetRegistry::Instance().entries()) {
    // 20127 is the code page of US-ASCII, for which the converters return null on purpose.
    if (entry.CodePage == 20127) continue;
    const OptA narrow = WideToCharset(u"Hello, world\r\n", entry.BodyName);
    ASSERT_TRUE(narrow) << HexText(entry.BodyName);
    const OptW wide = CharsetToWide(*narrow, entry.BodyName);
    ASSERT_TRUE(wide) << HexText(entry.BodyName);
    EXPECT_EQ(*wide, u"Hello, world\r\n") << HexText(entry.BodyName);
    // Holds in both directions: records with the Iconv or HzGb2312 codec need an iconv name, and
    // records with another codec must leave it null.
    EXPECT_EQ(entry.Codec == CharsetCodec::Iconv || entry.Codec == CharsetCodec::HzGb2312, entry.IconvName != nullptr);
  }
}

TEST(FillCharsetList, EachBodyNameOnceInListOrder) {
  const std::vector<WStr> names = FillCharsetList();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], u"ISO-2022-JP");
  std::set<std::string> seen;
  // insert reports false for a name already seen. Lowercasing first makes names that differ only
  // in ASCII case count as duplicates.
  for (const WStr& name : names) EXPECT_TRUE(seen.insert(Lower(name)).second) << HexText(name);
  for (const CharsetEntry& entry : CharsetRegistry::Instance().entries())
    EXPECT_TRUE(seen.count(Lower(entry.BodyName))) << HexText(entry.BodyName);
  EXPECT_EQ(names.size(), seen.size());
}

TEST(DefaultCharsetsForCodePage, FillsOnlyEmptySlots) {
  // The header and body given, then what each must hold after the call.
  struct Case { int codePage; WStr header, body, wantHeader, wantBody; };
  // The two slots are filled independently: with 932 and only the header set to UTF-8, the header
  // stays and the body becomes ISO-2022-JP.
  const Case cases[] = {
      {932, u"", u"", u"ISO-2022-JP", u"ISO-2022-JP"},
      {932, u"UTF-8", u"", u"UTF-8", u"ISO-2022-JP"},
      {932, u"", u"Shift_JIS", u"ISO-2022-JP", u"Shift_JIS"},
      {932, u"UTF-8", u"UTF-8", u"UTF-8", u"UTF-8"},
      {50220, u"", u"", u"ISO-2022-JP", u"ISO-2022-JP"},
      {51932, u"", u"", u"EUC-JP", u"EUC-JP"},
      {1252, u"", u"", u"ISO-8859-1", u"ISO-8859-1"},
      {65001, u"", u"", u"UTF-8", u"UTF-8"},
      {949, u"", u"", u"EUC-KR", u"EUC-KR"},
      {936, u"", u"", u"GB2312", u"GB2312"},
      {950, u"", u"", u"Big5", u"Big5"},
      {1251, u"", u"", u"KOI8-R", u"KOI8-R"},
      {12345, u"", u"", u"", u""},  // no record: untouched
      {12345, u"x", u"", u"x", u""},
  };
  // Taken by value because the call writes into header and body, and the table is const.
  for (Case c : cases) {
    DefaultCharsetsForCodePage(c.codePage, c.header, c.body);
    EXPECT_EQ(c.header, c.wantHeader) << c.codePage;
    EXPECT_EQ(c.body, c.wantBody) << c.codePage;
  }
}

TEST(CharsetConversion, InvalidAndUnmappableAreSubstitutedAndConversionGoesOn) {
  struct Decode { const char16_t* charset; std::string bytes; WStr text; };
  // In the first HZ case "~{" enters GB mode, "<:" and "Ky" are the two characters, "~}" leaves
  // it, "~~" is one tilde and "~" before a newline vanishes with it. In the second, the lone "K"
  // is half a pair and becomes U+FFFD. The split literal "a\xFF" "b" stops the hex escape from
  // taking in the b.
  const Decode decodes[] = {
      {u"EUC-JP", "a\xFF" "b", u"a\uFFFD" "b"},
      {u"EUC-JP", "a\xA4", u"a\uFFFD"},                 // cut off
      {u"EUC-KR", "\xB0\xA1\xFF\xB0\xA1", u"가\uFFFD가"},
      {u"UTF-7", "a+ZeVnLA-b", u"a日本b"},
      {u"GB18030", "\x81\x30", u"\uFFFD" "0"},          // half of a four-byte code: one byte skipped
      {u"HZ-GB-2312", "~{<:Ky~}~~~\nx", u"己所~x"},
      {u"HZ-GB-2312", "~{<:K", u"己\uFFFD"},
  };
  for (const Decode& d : decodes) {
    const OptW wide = CharsetToWide(d.bytes, d.charset);
    ASSERT_TRUE(wide) << HexText(d.charset);
    // Compared as hex so that a failure shows the exact units, including ones that do not print.
    EXPECT_EQ(HexText(*wide), HexText(d.text)) << HexText(d.charset) << " " << HexBytes(d.bytes);
  }
  // The last field is the text after encoding and decoding again, so the test does not tie the
  // encoder to one byte form.
  struct Encode { const char16_t* charset; WStr text; WStr back; };
  // U+1F600 is two units but must leave one "?", while a lone surrogate leaves one of its own,
  // also at the very end of the text. UTF-7 could carry a lone surrogate in base64, yet it is
  // replaced there too. The tilde in the HZ case is an escape character and must come back single.
  const Encode encodes[] = {
      {u"KOI8-R", u"a漢b", u"a?b"},
      {u"KOI8-R", u"a\U0001F600b", u"a?b"},             // one "?" per code point
      {u"KOI8-R", u"a\xD800" u"b", u"a?b"},             // a lone surrogate
      {u"KOI8-R", u"a\xD800", u"a?"},
      {u"ISO-8859-1", u"é漢\U0001F600", u"é??"},
      {u"ISO-2022-KR", u"가\U0001F600나", u"가?나"},    // the "?" goes in the shift state's own way
      {u"UTF-7", u"日\xDC00本", u"日?本"},
      {u"HZ-GB-2312", u"己~所\U0001F600", u"己~所?"},
      {u"EUC-JP", u"ｶﾅ\U0001F600漢字", u"ｶﾅ?漢字"},
  };
  for (const Encode& e : encodes) {
    const OptA narrow = WideToCharset(e.text, e.charset);
    ASSERT_TRUE(narrow) << HexText(e.charset);
    const OptW back = CharsetToWide(*narrow, e.charset);
    ASSERT_TRUE(back) << HexText(e.charset);
    EXPECT_EQ(HexText(*back), HexText(e.back)) << HexText(e.charset) << " " << HexBytes(*narrow);
  }
}

// A broken base64 run is one U+FFFD; after it the text decodes unshifted
// again instead of as base64 garbage.
TEST(CharsetConversion, Utf7ResyncsAfterABrokenRun) {
  struct Case { std::string bytes; WStr text; };
  const Case cases[] = {
      {"x +Zg\nhello world\n", u"x \uFFFD\nhello world\n"},  // leftover bits, ended by a direct character
      {"x +Zg-hello", u"x \uFFFDhello"},                        // the "-" belongs to the broken run
      {"x +ZgB-hello", u"x \u6600\uFFFDhello"},                 // what decoded before the break stays
      {"a +2D3- b", u"a \uFFFD b"},                              // a lone high surrogate
      {"a+2D0AYQ-b", u"a\uFFFDb"},                               // broken in mid-run: the rest of the run goes
      {"+AGEA-x", u"a\uFFFDx"},
      {"+Zg-+AGE-x", u"\uFFFDax"},                               // a new run right after the broken one
      {"a~~b", u"a\uFFFD\uFFFDb"},                               // invalid unshifted: one U+FFFD per byte
      {"+Zg-\xFF+AGI-", u"\uFFFD\uFFFDb"},                        // a bad byte right after the run is its own
  };
  for (const Case& c : cases) {
    const OptW wide = CharsetToWide(c.bytes, u"UTF-7");
    ASSERT_TRUE(wide) << HexBytes(c.bytes);
    EXPECT_EQ(HexText(*wide), HexText(c.text)) << HexBytes(c.bytes);
  }
}

// Callers need the lengths: NUL bytes are text like any other.
TEST(CharsetConversion, NulBytesAreConverted) {
  // The length 4 counts a, NUL, U+3042 and the last NUL; without it the string would stop after
  // the a.
  const WStr text(u"a\0\u3042\0", 4);
  for (const char16_t* name : {u"ISO-2022-JP", u"Shift_JIS", u"UTF-8", u"UTF-7", u"ISO-8859-1", u"EUC-JP",
                               u"KOI8-R", u"HZ-GB-2312"}) {
    // These two charsets have no hiragana, so U+3042 comes back as "?" while both NULs stay in
    // place.
    const WStr want = WStr(name) == u"ISO-8859-1" || WStr(name) == u"KOI8-R" ? WStr(u"a\0?\0", 4) : text;
    const OptA narrow = WideToCharset(text, name);
    ASSERT_TRUE(narrow) << HexText(name);
    if (WStr(name) != u"UTF-7") {  // UTF-7 may write NUL in base64
      EXPECT_NE(narrow->find('\0'), std::string::npos) << HexText(name);
    }
    const OptW back = CharsetToWide(*narrow, name);
    ASSERT_TRUE(back) << HexText(name);
    EXPECT_EQ(HexText(*back), HexText(want)) << HexText(name);
  }
}

// Output well past the first guess of its size, and no byte order mark.
TEST(CharsetConversion, GrowsTheBufferAndWritesNoByteOrderMark) {
  WStr text;
  // Five units a round, the emoji being a surrogate pair, so 150,000 units in all.
  for (int i = 0; i < 30000; ++i) text += u"가漢a\U0001F600";
  for (const char16_t* name : {u"UTF-7", u"GB18030", u"EUC-KR"}) {
    const OptA narrow = WideToCharset(text, name);
    ASSERT_TRUE(narrow) << HexText(name);
    const OptW back = CharsetToWide(*narrow, name);
    ASSERT_TRUE(back);
    // EUC-KR has no emoji, so each pair comes back as one "?" and the expected text has four units
    // a round instead of five.
    const WStr want = WStr(name) == u"EUC-KR" ? [&] {
      WStr w;
      for (int i = 0; i < 30000; ++i) w += u"가漢a?";
      return w;
    }() : text;
    // A plain == keeps a failure from printing both huge strings.
    EXPECT_TRUE(*back == want) << HexText(name);
  }
  // An exact one-letter result leaves no room for a byte order mark. The empty inputs below must
  // give an empty value, not null.
  EXPECT_EQ(*WideToCharset(u"a", u"UTF-7"), "a");
  EXPECT_EQ(*CharsetToWide("a", u"EUC-KR"), u"a");
  EXPECT_EQ(*CharsetToWide("", u"EUC-KR"), u"");
  EXPECT_EQ(*WideToCharset(u"", u"UTF-7"), "");
}

// The number is how many cases the oracle must produce for the mode; it has to change together
// with the script.
TEST(CharsetOracle, Cp932AsPython) { testing::CheckOracleMode("cp932", 3000); }
TEST(CharsetOracle, Utf7DecodesAsPython) { testing::CheckOracleMode("utf7", 3000); }
TEST(CharsetOracle, Utf8AsPython) { testing::CheckOracleMode("utf8", 3000); }
TEST(CharsetOracle, Latin1AsPython) { testing::CheckOracleMode("latin1", 3000); }
// JIS X 0208 (where cp932 and euc_jp agree), half-width kana and ASCII.
TEST(CharsetOracle, EucJpAsPython) { testing::CheckOracleMode("eucjp", 3000); }
TEST(CharsetOracle, OtherCharsetsAsPython) { testing::CheckOracleMode("others", 5100); }

// Our UTF-7, decoded by Python, gives the text back.
TEST(CharsetOracle, Utf7EncodingDecodesInPython) {
  // A fixed seed, so a failing run can be repeated with the same texts.
  std::mt19937 rng(65000);
  // Includes characters with a role in UTF-7, such as "+" and "-" around base64 runs, and U+FEFF,
  // which must survive as text.
  const char16_t pieces[] = {u'a', u'Z', u'0', u' ', u'+', u'-', u'~', u'\\', u'!', u'\r', u'\n', u'\t', u'\0',
                             u'é', u'あ', u'漢', u'가', 0xFEFF, 0xFFFD, 0xE000};
  // The upper bound is inclusive, so pick can return std::size(pieces), one past the last index.
  // The loop below takes that value to mean the emoji, whose two units do not fit in a char16_t
  // array.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces)), length(0, 40);
  // The process id keeps test processes running at the same time from sharing a file.
  const std::string path = ::testing::TempDir() + "derur_utf7_" + std::to_string(::getpid()) + ".txt";
  {
    // The inner block closes the stream, and so flushes it, before Python opens the file.
    std::ofstream out(path);
    for (int i = 0; i < 3000; ++i) {
      WStr text;
      for (std::size_t n = length(rng); n > 0; --n) {
        const std::size_t k = pick(rng);
        if (k == std::size(pieces)) text += u"\U0001F600";
        else text += pieces[k];
      }
      const OptA narrow = WideToCharset(text, u"UTF-7");
      ASSERT_TRUE(narrow);
      // Python's codec name, the text wanted, then our bytes. HexText and HexBytes write "-" for
      // empty, so a zero-length text still gives three fields.
      out << "utf_7 " << HexText(text) << " " << HexBytes(*narrow) << "\n";
    }
  }
  testing::OracleOutput result = testing::RunOracle("check \"" + path + "\"");
  // RunOracle has waited for the script to end, so the file can go now, before an early return
  // below could leave it behind.
  std::remove(path.c_str());
  if (!result.error.empty()) {
#ifndef DERUR_PYTHON3
    GTEST_SKIP() << result.error;
#else
    FAIL() << result.error;
#endif
  }
  // back() on an empty vector would be undefined.
  ASSERT_FALSE(result.lines.empty());
  EXPECT_EQ(result.lines.back(), "checked 3000");
  // The lines before the closing count are shown as failures, ten at most. The bound i + 1 leaves
  // out the count line itself.
  for (std::size_t i = 0; i + 1 < result.lines.size() && i < 10; ++i) ADD_FAILURE() << result.lines[i];
}

}  // namespace
}  // namespace derur
