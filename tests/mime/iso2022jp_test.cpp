// The ISO-2022-JP codec: its edge cases as tables, and Python's iso2022_jp
// codecs on generated text.
#include <mime/iso2022jp.h>

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include <mime/charset_registry.h>
#include <text/code_page.h>

#include "charset_cases.h"

namespace derur {
namespace {

using testing::HexBytes;
using testing::HexText;

struct Case {
  std::string in;
  std::string out;
};

TEST(SjisToIso2022Jp, Table) {
  const Case cases[] = {
      {"", ""},
      {"plain ASCII\r\n", "plain ASCII\r\n"},
      {"\x8A\xBF", "\x1B$B4A\x1B(B"},                       // 漢, closed at the end
      {"a\x8A\xBF" "b", "a\x1B$B4A\x1B(Bb"},
      {"\x8A\xBF\r\n\x8A\xBF", "\x1B$B4A\x1B(B\r\n\x1B$B4A\x1B(B"},
      {"\xB6\xDE", "\x1B$B%,\x1B(B"},                        // ｶﾞ: one code, ガ
      {"\xB1\xDE", "\x1B$B%\"!+\x1B(B"},                     // ｱﾞ: ア and ゛
      {"\xB3\xDE", "\x1B$B%t\x1B(B"},                        // ｳﾞ ヴ
      {"\xC1\xDE\xC2\xDE\xC4\xDE", "\x1B$B%B%E%I\x1B(B"},    // ﾁﾞ ﾂﾞ ﾄﾞ
      {"\xCA\xDE\xCE\xDF", "\x1B$B%P%]\x1B(B"},              // ﾊﾞ ﾎﾟ
      {"\xB6\xDF", "\x1B$B%+!,\x1B(B"},                      // ｶﾟ: no joined form
      {"\xDE\xDF", "\x1B$B!+!,\x1B(B"},                      // lone marks
      {"\xA0\xA1\xB0", "\x1B$B!!!#!<\x1B(B"},                // 0xA0 is the ideographic space
      {"\xB6", "\x1B$B%+\x1B(B"},                            // ｶ at the end: nothing to join
      {"\x87\x40", "\x1B$B-!\x1B(B"},                        // ① NEC row 13
      {"\x87\x54", "\x1B$B-5\x1B(B"},                        // Ⅰ
      {"\xEE\xE0", "\x1B$B|b\x1B(B"},                        // 髙, NEC-selected row
      {"\xFB\xFC", "\x1B$B|b\x1B(B"},                        // 髙, IBM row: same code
      {"\xFA\x40", "\x1B$B|q\x1B(B"},                        // ⅰ to its NEC-selected twin
      {"\xFA\x4A", "\x1B$B-5\x1B(B"},                        // Ⅰ to NEC row 13
      {"\xFA\x54\xFA\x5B", "\x1B$B\"L\"h\x1B(B"},            // ￢ ∵ to row 2
      {"\xF0\x40", "?"},                                     // user-defined: no JIS form
      {"\x8A\xBF\xF0\x40\x8A\xBF", "\x1B$B4A\x1B(B?\x1B$B4A\x1B(B"},
      {"a\x88", "a?"},                                       // lead byte at the end
      {"\x88\x9F\x88", "\x1B$B0!\x1B(B?"},
      {"\x88\r\n", "?\r\n"},                                 // lead byte before a line end
      {"\x80\xFD\xFE\xFF", "????"},                          // single bytes JIS cannot hold
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(HexBytes(SjisToIso2022Jp(c.in)), HexBytes(c.out)) << HexBytes(c.in);
}

TEST(Iso2022JpToSjis, Table) {
  const Case cases[] = {
      {"", ""},
      {"plain ASCII\r\n", "plain ASCII\r\n"},
      {"\x1B$B4A\x1B(B", "\x8A\xBF"},
      {"\x1B$@4A\x1B(J", "\x8A\xBF"},                        // old JIS in, JIS Roman out
      {"\x1B$B4A\r\n4A", "\x8A\xBF\r\n4A"},                  // CR ends two-byte mode
      {"\x1B$B4A\n4A", "\x8A\xBF\n4A"},
      {"\x82\xA0\x93\xFA", "\x82\xA0\x93\xFA"},              // raw Shift_JIS passes
      {"\x1B$B4A\x82\xA0", "\x8A\xBF\x82\xA0"},
      {"\x1B(I12\x1B(Ba1", "\xB1\xB2" "a1"},                 // JIS X 0201 katakana
      {"\x1B(I1_`\x1B(B", "\xB1\xDF`"},                      // only 0x21-0x5F are kana
      {"\x1B(I1\r\n1", "\xB1\r\n1"},                         // a line end ends it too
      {"\x1B(I1\x1B$B4A\x1B(B1", "\xB1\x8A\xBF" "1"},
      {"a\x0E" "12\x0F" "1", "a\xB1\xB2" "1"},               // SO/SI
      {"\x0E" "1\r\n1", "\xB1\r\n1"},
      {"\x0E" "1 2\x1B(B", "\xB1 \xB2"},
      {std::string("\x0E" "1\0" "1", 4), std::string("\xB1\0" "1", 3)},
      {"\x1B*I\x1BN1\x1BN_\x1B*B\x1BN1", "\xB1\xDF\x1BN1"},  // ESC * I with single shifts
      {"\x1BK4A\x1BH4A", "\x8A\xBF" "4A"},
      {"\x1B$B-!|b\x1B(B", "\x87\x40\xEE\xE0"},              // ①, 髙
      {"\x1B$B4\r4A", "4\r4A"},                              // an odd byte; the CR still counts
      {"\x1Bx", "\x1Bx"},                                    // unknown escapes are kept
      {"\x1B$(D", "\x1B$(D"},
      {"\x1B(Z4A", "\x1B(Z4A"},
      // Cut off by the end: nothing half is written.
      {"a\x1B", "a"},
      {"a\x1B$", "a"},
      {"a\x1B(", "a"},
      {"a\x1B*", "a"},
      {"\x1B*I\x1BN", ""},
      {"\x1B$B4A4", "\x8A\xBF"},
  };
  for (const Case& c : cases) EXPECT_EQ(HexBytes(Iso2022JpToSjis(c.in)), HexBytes(c.out)) << HexBytes(c.in);
}

TEST(ShiftJisArithmetic, Table) {
  struct Pair { unsigned sjis, jis; };
  const Pair pairs[] = {
      {0x8140, 0x2121}, {0x817E, 0x215F}, {0x8180, 0x2160}, {0x819E, 0x217E}, {0x819F, 0x2221},
      {0x889F, 0x3021}, {0x9FFC, 0x5E7E}, {0xE040, 0x5F21}, {0xEAA4, 0x7426}, {0xEEFC, 0x7C7E},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(SjisPairToJis(p.sjis >> 8, p.sjis & 0xFF), p.jis) << std::hex << p.sjis;
    EXPECT_EQ(JisPairToSjis(p.jis >> 8, p.jis & 0xFF), p.sjis) << std::hex << p.jis;
  }
}

TEST(ShiftJisArithmetic, InverseOverEveryRowAndCell) {
  for (unsigned row = 0x21; row <= 0x7E; ++row) {
    for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
      const unsigned sjis = JisPairToSjis(row, cell);
      ASSERT_EQ(SjisPairToJis(sjis >> 8, sjis & 0xFF), (row << 8) | cell) << std::hex << row << cell;
    }
  }
}

// Every character CP932 holds, except the user-defined ones, goes out 7-bit
// and comes back as itself.
TEST(Iso2022Jp, EveryCp932CharacterRoundTripsInSevenBits) {
  int characters = 0;
  for (unsigned code = 0x20; code < 0x10000; ++code) {
    const unsigned lead = code >> 8, trail = code & 0xFF;
    std::string raw;
    if (code < 0x100) {
      if (code == 0x7F || SystemCodePage::IsLeadByte(static_cast<unsigned char>(code))) continue;
      raw = std::string(1, static_cast<char>(code));
    } else {
      if (!SystemCodePage::IsLeadByte(static_cast<unsigned char>(lead)) || (lead >= 0xF0 && lead <= 0xF9)) continue;
      raw = {static_cast<char>(lead), static_cast<char>(trail)};
    }
    const WStr wide = SystemCodePage::ToWide(raw);
    if (wide.size() != 1 || wide == u"\uFFFD") continue;
    if (code >= 0x80 && code < 0x100 && !(code >= 0xA1 && code <= 0xDF)) continue;  // 0x80, 0xA0, 0xFD-0xFF
    ++characters;
    const OptA jis = WideToCharset(wide, u"ISO-2022-JP");
    ASSERT_TRUE(jis);
    for (unsigned char b : *jis) ASSERT_LT(b, 0x80) << HexBytes(raw) << " gives " << HexBytes(*jis);
    const OptW back = CharsetToWide(*jis, u"ISO-2022-JP");
    ASSERT_TRUE(back);
    if (code >= 0xA1 && code <= 0xDF) continue;  // half-width kana come back full-width
    EXPECT_EQ(HexText(*back), HexText(wide)) << HexBytes(raw) << " via " << HexBytes(*jis);
  }
  // ASCII less DEL, 63 kana, 6879 JIS X 0208, 83 NEC row 13, 374 + 388 twins.
  EXPECT_EQ(characters, 95 + 63 + 6879 + 83 + 374 + 388);
}

TEST(Iso2022Jp, VendorCharactersRoundTrip) {
  const WStr texts[] = {u"髙橋さん", u"﨑", u"山﨑・髙島", u"①②ⅰⅱⅠ№㈱∵￢", u"神奈川県川崎市 ｶﾀｶﾅ"};
  for (const WStr& text : texts) {
    const OptA jis = WideToCharset(text, u"ISO-2022-JP");
    ASSERT_TRUE(jis);
    const OptW back = CharsetToWide(*jis, u"ISO-2022-JP");
    ASSERT_TRUE(back);
    if (text.find(u'ｶ') != WStr::npos) {
      EXPECT_EQ(*back, u"神奈川県川崎市 カタカナ");
    } else {
      EXPECT_EQ(HexText(*back), HexText(text)) << HexBytes(*jis);
    }
  }
  EXPECT_EQ(HexBytes(*WideToCharset(u"髙", u"ISO-2022-JP")), HexBytes("\x1B$B|b\x1B(B"));
}

// Long inputs of the worst growth (kana and ASCII taking turns) are written whole.
TEST(SjisToIso2022Jp, GrowsAsNeeded) {
  std::string sjis;
  for (int i = 0; i < 50000; ++i) sjis += "\xB1" "a";
  const std::string jis = SjisToIso2022Jp(sjis);
  ASSERT_EQ(jis.size(), 50000u * 9);
  EXPECT_EQ(jis.substr(0, 9), "\x1B$B%\"\x1B(Ba");
  std::string back;
  for (int i = 0; i < 50000; ++i) back += "\x83\x41" "a";  // ア
  EXPECT_EQ(Iso2022JpToSjis(jis), back);
}

// The one-pass decoder must agree with the two passes on any input: random
// mixes of escapes, pairs, line ends, shifts and 8-bit bytes.
TEST(Iso2022JpToWide, SameAsTheTwoPasses) {
  const std::string pieces[] = {"\x1B$B", "\x1B$@", "\x1B(B", "\x1B(J", "\x1B(I", "\x1B", "\x1B$", "\x1B(",
                                "4A", "0!", "-!", "|b", "z~", "4", "a", " ", "\r", "\n", "\x0E", "\x0F",
                                std::string(1, '\0'), "\x82\xA0", "\x82", "\xB1", "\x7F"};
  std::mt19937 rng(2022);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), length(0, 30);
  for (int i = 0; i < 20000; ++i) {
    std::string jis;
    for (std::size_t n = length(rng); n > 0; --n) jis += pieces[pick(rng)];
    ASSERT_EQ(HexText(Iso2022JpToWide(jis)), HexText(SystemCodePage::ToWide(Iso2022JpToSjis(jis)))) << HexBytes(jis);
  }
}

// Texts longer than the decoder's stack buffer, plain all through, and with
// what only the two passes read (ESC ( I) at the start and near the end.
TEST(Iso2022JpToWide, LongTextsSameAsTheTwoPasses) {
  std::string plain;
  for (int i = 0; plain.size() <= 3 * 4096; ++i) plain += i % 3 ? "\x1B$B4A;z\x1B(B text\r\n" : "abc\x1B$B0!\r\n";
  for (const std::string& jis : {plain, plain.substr(0, 4097), "\x1B(I1\x1B(B" + plain, plain + "\x1B(I1\x1B(B" + plain.substr(0, 10)}) {
    ASSERT_EQ(HexText(Iso2022JpToWide(jis)), HexText(SystemCodePage::ToWide(Iso2022JpToSjis(jis)))) << jis.size();
  }
}

TEST(Iso2022JpOracle, JisX0208BothWaysAsPython) { testing::CheckOracleMode("iso2022jp", 3000); }

// Decoding ESC ( I against iso2022_jp_ext; encoding half-width kana against
// Python's full-width (NFKC) forms.
TEST(Iso2022JpOracle, HalfwidthKanaAsPython) { testing::CheckOracleMode("kana", 6000); }

// NEC row 13 and the IBM extension against Python's cp932 code through a
// row/cell rule written in Python.
TEST(Iso2022JpOracle, VendorRowsAsPython) { testing::CheckOracleMode("vendor", 3000); }

}  // namespace
}  // namespace derur
