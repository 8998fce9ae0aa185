// CP932 against Python's cp932 codec over every code, plus the rules for
// invalid and unmappable input.
#include <text/code_page.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace derur {
namespace {

using Bytes = std::string;

Bytes Code(unsigned code) {
  if (code > 0xFF) return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return Bytes(1, static_cast<char>(code));
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}

std::string Hex(WView wide) {
  std::string out;
  char buf[8];
  for (char16_t u : wide) {
    std::snprintf(buf, sizeof buf, "%sU+%04X", out.empty() ? "" : " ", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

bool IsLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrail(unsigned b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Python's view of CP932, produced by cp932_oracle.py at test time.
struct Oracle {
  std::map<Bytes, WStr> decode;                 // one byte, and every two bytes from 0x80 up
  std::map<char16_t, Bytes> encode;             // every BMP code point Python encodes
  std::string error;
};

Oracle LoadOracle() {
  Oracle o;
#ifndef DERUR_PYTHON3
  o.error = "python3 was not found when the build was configured";
  return o;
#else
  const std::string path = ::testing::TempDir() + "derur_cp932_" + std::to_string(::getpid()) + ".txt";
  const std::string command = std::string("\"") + DERUR_PYTHON3 + "\" \"" + DERUR_CP932_ORACLE + "\" \"" + path + "\"";
  if (std::system(command.c_str()) != 0) {
    o.error = "running failed: " + command;
    return o;
  }
  std::ifstream in(path);
  std::string line, kind, left, right;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    fields >> kind >> left >> right;
    if (kind == "D") {
      Bytes raw;
      for (std::size_t i = 0; i + 1 < left.size(); i += 2) raw += static_cast<char>(std::stoul(left.substr(i, 2), nullptr, 16));
      WStr units;
      for (std::size_t i = 0; i < right.size(); i += 5) units += static_cast<char16_t>(std::stoul(right.substr(i, 4), nullptr, 16));
      o.decode[raw] = units;
    } else if (kind == "E") {
      Bytes raw;
      for (std::size_t i = 0; i + 1 < right.size(); i += 2) raw += static_cast<char>(std::stoul(right.substr(i, 2), nullptr, 16));
      o.encode[static_cast<char16_t>(std::stoul(left, nullptr, 16))] = raw;
    }
  }
  std::remove(path.c_str());
  if (o.decode.size() != 256 + 128 * 256) o.error = "the oracle table is incomplete";
  return o;
#endif
}

class Cp932Oracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { oracle_ = new Oracle(LoadOracle()); }
  static void TearDownTestSuite() { delete oracle_; }
  void SetUp() override {
    if (!oracle_->error.empty()) FAIL() << oracle_->error;
  }
  static const Oracle& O() { return *oracle_; }

 private:
  static Oracle* oracle_;
};
Oracle* Cp932Oracle::oracle_ = nullptr;

// Known differences from Python's cp932, each on purpose:
//
// 1. An unmapped double-byte code (a lead byte and a valid trail byte) is one
//    U+FFFD for us; Python gives U+FFFD and then decodes the trail byte again,
//    so a trail 0x5C would surface as a backslash.
// 2. The kanji and small Roman numerals held both in the NEC-selected IBM rows
//    (0xED, 0xEE) and in the IBM rows (0xFA-0xFC) encode to the IBM form, as
//    Windows does; Python picks the lower, NEC-selected code.
// 3. Python encodes six code points one way, to codes that decode to other
//    characters. We keep them unmappable ("?"), so that text read back from a
//    file is always the text that was written.
const std::map<char16_t, Bytes> kPythonOneWay = {
    {0x00A2, "\x81\x91"}, {0x00A3, "\x81\x92"}, {0x00AC, "\x81\xCA"},
    {0x2016, "\x81\x61"}, {0x2212, "\x81\x7C"}, {0x301C, "\x81\x60"},
};
constexpr int kIbmPreferred = 373;

bool IsNecSelectedIbm(std::string_view code) {
  return code.size() == 2 && (static_cast<unsigned char>(code[0]) == 0xED || static_cast<unsigned char>(code[0]) == 0xEE);
}
bool IsIbm(std::string_view code) {
  return code.size() == 2 && static_cast<unsigned char>(code[0]) >= 0xFA && static_cast<unsigned char>(code[0]) <= 0xFC;
}

TEST_F(Cp932Oracle, DecodesEveryCodeAsPython) {
  int unmappedPairs = 0;
  for (const auto& [raw, python] : O().decode) {
    WStr ours = SystemCodePage::ToWide(raw);
    if (ours == python) continue;
    const unsigned lead = static_cast<unsigned char>(raw[0]);
    const unsigned trail = raw.size() == 2 ? static_cast<unsigned char>(raw[1]) : 0;
    // Difference 1.
    const bool known = raw.size() == 2 && IsLead(lead) && IsTrail(trail) && ours == u"\uFFFD" &&
                       python == u"\uFFFD" + O().decode.at(raw.substr(1));
    EXPECT_TRUE(known) << Hex(raw) << ": ours " << Hex(ours) << ", Python " << Hex(python);
    unmappedPairs += known;
  }
  // Rows 0x85, 0x86, 0xEB, 0xEC, 0xEF are empty; the rest are gaps in used rows.
  EXPECT_EQ(unmappedPairs, 1676);
}

TEST_F(Cp932Oracle, EncodesEveryBmpCodePointAsPython) {
  int ibmPreferred = 0;
  std::set<char16_t> oneWay;
  for (unsigned u = 0; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const WStr wide(1, static_cast<char16_t>(u));
    const Bytes ours = SystemCodePage::ToNarrow(wide);
    const bool oursMapped = ours != "?" || u == '?';
    auto python = O().encode.find(static_cast<char16_t>(u));
    const bool pythonMapped = python != O().encode.end();

    EXPECT_EQ(SystemCodePage::CanEncode(wide), oursMapped) << std::hex << u;
    if (u != 0) {
      const unsigned unit = SystemCodePage::EncodeUnit(static_cast<char16_t>(u));
      EXPECT_EQ(oursMapped ? Code(unit) : Bytes("?"), ours) << std::hex << u;
    }
    if (oursMapped) {
      ASSERT_TRUE(pythonMapped) << "we map U+" << std::hex << u << " to " << Hex(ours) << ", Python does not";
      if (ours == python->second) continue;
      // Difference 2.
      const bool known = IsIbm(ours) && IsNecSelectedIbm(python->second) &&
                         SystemCodePage::ToWide(python->second) == wide;
      EXPECT_TRUE(known) << "U+" << std::hex << u << ": ours " << Hex(ours) << ", Python " << Hex(python->second);
      ibmPreferred += known;
    } else if (pythonMapped) {
      // Difference 3.
      auto listed = kPythonOneWay.find(static_cast<char16_t>(u));
      EXPECT_TRUE(listed != kPythonOneWay.end() && listed->second == python->second)
          << "Python encodes U+" << std::hex << u << " to " << Hex(python->second) << ", we do not";
      oneWay.insert(static_cast<char16_t>(u));
    }
  }
  EXPECT_EQ(ibmPreferred, kIbmPreferred);
  EXPECT_EQ(oneWay.size(), kPythonOneWay.size());
}

// Where Python's decoder gives one character for several codes, we encode it
// to the lowest code, except that the NEC-selected IBM rows lose to the IBM rows.
TEST_F(Cp932Oracle, DuplicatesEncodeToThePreferredForm) {
  std::map<char16_t, std::vector<Bytes>> forms;
  for (const auto& [raw, python] : O().decode)
    if (python.size() == 1 && python != u"\uFFFD") forms[python[0]].push_back(raw);
  int duplicated = 0;
  for (auto& [u, codes] : forms) {
    if (codes.size() < 2) continue;
    ++duplicated;
    auto rank = [](const Bytes& code) {
      unsigned value = code.size() == 2 ? (static_cast<unsigned char>(code[0]) << 8) | static_cast<unsigned char>(code[1])
                                        : static_cast<unsigned char>(code[0]);
      return (IsNecSelectedIbm(code) ? 0x10000u : 0u) + value;
    };
    Bytes best = codes[0];
    for (const Bytes& c : codes) if (rank(c) < rank(best)) best = c;
    EXPECT_EQ(SystemCodePage::ToNarrow(WStr(1, u)), best) << "U+" << std::hex << static_cast<unsigned>(u);
  }
  EXPECT_EQ(duplicated, 396);  // two of them (￢, ∵) have three codes
}

// The bytes Windows maps that a plain CP932 table leaves out.
TEST(Cp932, WindowsSingleBytes) {
  const std::pair<unsigned char, char16_t> cases[] = {
      {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3},
      {0x5C, u'\\'}, {0x7E, u'~'}, {0xA1, 0xFF61}, {0xDF, 0xFF9F},
  };
  for (auto [byte, unit] : cases) {
    EXPECT_EQ(SystemCodePage::ToWide(Bytes(1, static_cast<char>(byte))), WStr(1, unit)) << std::hex << int(byte);
    EXPECT_EQ(SystemCodePage::ToNarrow(WStr(1, unit)), Bytes(1, static_cast<char>(byte))) << std::hex << int(byte);
    EXPECT_FALSE(SystemCodePage::IsLeadByte(byte));
  }
}

TEST(Cp932, LeadBytes) {
  for (unsigned b = 0; b < 256; ++b) EXPECT_EQ(SystemCodePage::IsLeadByte(static_cast<unsigned char>(b)), IsLead(b)) << b;
}

TEST(Cp932, InvalidBytesBecomeReplacementAndGoOn) {
  struct Case { Bytes narrow; WStr wide; };
  const Case cases[] = {
      {"a\x81", u"a\uFFFD"},                          // lead byte at the end
      {"\x81 A", u"\uFFFD A"},                         // lead byte without a trail
      {"\x81\x7F", u"\uFFFD\x7F"},
      {"\x85\x40z", u"\uFFFDz"},                       // empty row: the pair goes whole
      {"a\x85\x5C" "b", u"a\uFFFD" u"b"},              // and its 0x5C is no backslash
      {"\x82\xA0\x82\xF2\x82", u"あ\uFFFD\uFFFD"},     // gap in the hiragana row, then a lone lead
      {"\x88\x9F\x81\x5C\x87\x40", u"亜―①"},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemCodePage::ToWide(c.narrow), c.wide) << Hex(c.narrow);
}

// Each character of a long text decodes as it does alone: after ASCII runs
// of every length from 0 to 17, each kind of character stands at every
// offset from an eight-byte boundary, and at the end.
TEST(Cp932, LongTextDecodesAsItsCharactersAlone) {
  const Bytes others[] = {
      "\x93\xFA",  // a pair
      "\xB1",      // half-width katakana
      "\x85\x5C",  // an unmapped pair whose trail is a backslash
      "\x81",      // a lead byte before ASCII, or at the end
      "\x80", "\xA0", "\xFD", "\xFF",
      "\x81\x7F",  // a lead byte before a byte that cannot trail
  };
  Bytes text;
  for (int run = 0; run <= 17; ++run) {
    for (const Bytes& other : others) {
      for (int k = 0; k < run; ++k) text += static_cast<char>('a' + k % 26);
      text += other;
    }
  }
  for (std::size_t end : {text.size(), text.size() - 1, text.size() - 8}) {
    const Bytes narrow = text.substr(0, end);
    WStr alone;
    for (std::size_t i = 0; i < narrow.size();) {
      const auto b = static_cast<unsigned char>(narrow[i]);
      const bool pair = IsLead(b) && i + 1 < narrow.size() && IsTrail(static_cast<unsigned char>(narrow[i + 1]));
      alone += SystemCodePage::ToWide(narrow.substr(i, pair ? 2 : 1));
      i += pair ? 2 : 1;
    }
    EXPECT_EQ(SystemCodePage::ToWide(narrow), alone) << end;
  }
}

TEST(Cp932, UnmappableGivesOneQuestionMark) {
  struct Case { WStr wide; Bytes narrow; };
  const Case cases[] = {
      {u"a\u00A5b", "a?b"},
      {u"\U0001F600", "?"},                  // a surrogate pair is one code point
      {u"x\U0001F600\U00020B9Fy", "x??y"},
      {u"\xD800", "?"},                      // lone halves
      {u"\xDC00\xD800", "??"},
      {u"\xD800" u"A", "?A"},
      {u"日本語ﾃｷｽﾄ", "\x93\xFA\x96\x7B\x8C\xEA\xC3\xB7\xBD\xC4"},
      {u"～∥－￠￡￢", "\x81\x60\x81\x61\x81\x7C\x81\x91\x81\x92\x81\xCA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SystemCodePage::ToNarrow(c.wide), c.narrow) << Hex(c.wide);
    EXPECT_EQ(SystemCodePage::NarrowLength(c.wide), c.narrow.size()) << Hex(c.wide);
    EXPECT_EQ(SystemCodePage::CanEncode(c.wide), c.narrow.find('?') == Bytes::npos) << Hex(c.wide);
  }
}

TEST(Cp932, NarrowLengthEqualsToNarrowSize) {
  // Every BMP unit in order (so the surrogate block holds one pair, at the
  // seam between the halves, and lone halves elsewhere), then reversed.
  WStr all;
  for (unsigned u = 0; u < 0x10000; ++u) all += static_cast<char16_t>(u);
  WStr reversed(all.rbegin(), all.rend());
  for (const WStr& text : {all, reversed, WStr(), WStr(u"ｱ亜a\U0001F600")}) {
    EXPECT_EQ(SystemCodePage::NarrowLength(text), SystemCodePage::ToNarrow(text).size());
  }
}

TEST(Cp932, RoundTripOverAllMappedCodes) {
  int codes = 0, duplicates = 0;
  WStr allWide;
  Bytes allNarrow;
  for (unsigned code = 0; code < 0x10000; ++code) {
    if (code > 0xFF && !(IsLead(code >> 8) && IsTrail(code & 0xFF))) continue;
    if (code <= 0xFF && IsLead(code)) continue;
    const Bytes raw = Code(code);
    const WStr wide = SystemCodePage::ToWide(raw);
    if (wide == u"\uFFFD") continue;
    ASSERT_EQ(wide.size(), 1u) << Hex(raw);
    ++codes;
    const Bytes back = SystemCodePage::ToNarrow(wide);
    EXPECT_EQ(SystemCodePage::ToWide(back), wide) << Hex(raw);
    duplicates += back != raw;
    allWide += wide;
    allNarrow += back;
  }
  // 256 single bytes less the 60 lead bytes; 6879 JIS X 0208 characters, 83
  // in NEC row 13, 374 NEC-selected IBM and 388 IBM extensions; 1880
  // user-defined codes in rows 0xF0-0xF9.
  EXPECT_EQ(codes, 196 + 6879 + 83 + 374 + 388 + 1880);
  EXPECT_EQ(duplicates, 398);
  EXPECT_EQ(SystemCodePage::ToWide(allNarrow), allWide);
  EXPECT_EQ(SystemCodePage::ToNarrow(allWide), allNarrow);
}

}  // namespace
}  // namespace derur
