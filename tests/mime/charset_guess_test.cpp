#include <mime/charset_guess.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mime/charset_registry.h>
#include <mime/header_codec.h>
#include <mime/mime_parts.h>
#include <text/utf8.h>

#include "python_oracle.h"

namespace derur {
namespace {

using testing::HexToBytes;
using testing::RunPythonOracle;
using testing::SplitLines;

std::string Utf8(WView wide) { return WideToUtf8(wide); }

constexpr GuessScope kBody = GuessScope::Body;
constexpr GuessScope kHeader = GuessScope::Header;

// The same Japanese text in each charset (Python's codecs wrote the bytes).
const std::string kUtf8Text = "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf\xe3\x80\x81\xe4\xb8\x96\xe7\x95\x8c";
const std::string kEucText = "\xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf\xa1\xa2\xc0\xa4\xb3\xa6";
const std::string kCp932Text = "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\x81\x41\x90\xa2\x8a\x45";
const std::string kJisText = "\x1b$B$3$s$K$A$O!\"@$3&\x1b(B";
const char16_t kText[] = u"こんにちは、世界";

TEST(GuessCharset, Table) {
  struct Case {
    const char* what;
    GuessScope scope;
    std::string bytes;
    std::u16string label;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      // A 7-bit label (or none) on 8-bit bytes: the bytes decide.
      {"utf-8, no label", kBody, kUtf8Text, u"", u"UTF-8"},
      {"utf-8 under US-ASCII", kBody, "Hi " + kUtf8Text, u"US-ASCII", u"UTF-8"},
      {"utf-8 under an alias of US-ASCII", kBody, kUtf8Text, u"ascii", u"UTF-8"},
      {"utf-8 under ISO-2022-JP", kBody, kUtf8Text, u"iso-2022-jp", u"UTF-8"},
      {"two-byte utf-8 only", kBody, "caf\xc3\xa9", u"", u"UTF-8"},
      {"utf-8 beyond the BMP", kBody, "\xf0\xa0\xae\xb7", u"", u"UTF-8"},
      {"euc-jp, no label", kBody, kEucText, u"", u"EUC-JP"},
      {"euc-jp under ISO-2022-JP", kBody, kEucText, u"csISO2022JP", u"EUC-JP"},
      {"euc-jp with SS2 katakana and SS3 JIS X 0212", kBody, kEucText + "\x8e\xb6\x8f\xb0\xa1", u"", u"EUC-JP"},
      {"cp932, no label", kBody, kCp932Text, u"", u"Shift_JIS"},
      {"raw cp932 inside ISO-2022-JP", kBody, kJisText + kCp932Text, u"ISO-2022-JP", u"Shift_JIS"},
      {"cp932 half-width katakana that pair up as euc-jp", kBody, "\xb5\xc8\xb6\xde\xb2\xbc\xcf\xbd", u"",
       u"Shift_JIS"},
      {"euc-jp without kana is not told from cp932", kBody, "\xc5\xec\xb5\xfe\xc5\xd4\xc4\xa3", u"", u"Shift_JIS"},
      {"euc-jp cut inside a pair", kBody, kEucText.substr(0, 5), u"", u"Shift_JIS"},
      {"utf-8 cut inside a sequence", kBody, kUtf8Text.substr(0, 4), u"", u"Shift_JIS"},
      {"overlong utf-8", kBody, "\xc0\xaf\xe0\x80\xaf", u"", u"Shift_JIS"},
      {"utf-8 of a surrogate", kBody, "\xed\xa0\x80", u"", u"Shift_JIS"},
      {"utf-8 above U+10FFFF", kBody, "\xf4\x90\x80\x80", u"", u"Shift_JIS"},
      // 7-bit bytes keep their 7-bit label.
      {"ascii, no label", kBody, "plain text", u"", u""},
      {"ascii under US-ASCII", kBody, "plain text", u"US-ASCII", u"US-ASCII"},
      {"jis under ISO-2022-JP", kBody, kJisText, u"ISO-2022-JP", u"ISO-2022-JP"},
      // Every other label is believed, even where the bytes disagree.
      {"utf-8 labelled", kBody, kUtf8Text, u"UTF-8", u"UTF-8"},
      {"shift_jis labelled", kBody, kCp932Text, u"Shift_JIS", u"Shift_JIS"},
      {"euc-jp labelled", kBody, kEucText, u"EUC-JP", u"EUC-JP"},
      {"cp932 labelled utf-8", kBody, kCp932Text, u"utf-8", u"utf-8"},
      {"utf-8 labelled shift_jis", kBody, kUtf8Text, u"Shift_JIS", u"Shift_JIS"},
      {"latin-1 labelled", kBody, "caf\xe9", u"ISO-8859-1", u"ISO-8859-1"},
      {"unknown label", kBody, kUtf8Text, u"x-unknown", u"x-unknown"},
      // Raw header bytes: UTF-8 or CP932, never EUC-JP.
      {"header utf-8", kHeader, "Re: " + kUtf8Text, u"", u"UTF-8"},
      {"header cp932", kHeader, "Re: " + kCp932Text, u"", u"Shift_JIS"},
      {"header euc-jp stays cp932", kHeader, kEucText, u"", u"Shift_JIS"},
      {"header ascii", kHeader, "Re: hello", u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(GuessCharset(c.bytes, c.label, c.scope), c.expected) << c.what;
}

TEST(DecodeBodyBytes, CorrectlyLabelledTextReadsAsBefore) {
  struct Case {
    std::string bytes;
    std::u16string label;
  };
  const std::vector<Case> cases = {
      {kUtf8Text + "\xe2\x91\xa0", u"UTF-8"},         // with ①
      {kJisText + "\x1b$B-!\x1b(B", u"ISO-2022-JP"},  // with row 13
      {kCp932Text + "\x87\x40\xfb\xfc", u"Shift_JIS"},  // with the NEC and IBM rows
      {kEucText, u"EUC-JP"},
      {kCp932Text, u"utf-8"},  // a lie in a label that can describe 8-bit bytes is kept
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBodyBytes(c.bytes, c.label), *CharsetToWide(c.bytes, c.label)) << Utf8(c.label);
  EXPECT_EQ(DecodeBodyBytes(kEucText, u"EUC-JP"), kText);
}

TEST(DecodeBodyBytes, SevenBitLabelOnEightBitBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string label;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"utf-8", "Hi\r\n" + kUtf8Text + "\r\n", u"", u"Hi\r\n" + WStr(kText) + u"\r\n"},
      {"euc-jp", kEucText + "\r\n", u"US-ASCII", WStr(kText) + u"\r\n"},
      {"cp932", kCp932Text, u"", kText},
      {"raw cp932 beside jis", "\x1b$BF|\x1b(B\x8c\xea", u"ISO-2022-JP", u"日語"},
      {"utf-8 beside jis", "\x1b$BF|\x1b(B \xe8\xaa\x9e", u"ISO-2022-JP", u"日 語"},
      {"euc-jp beside jis", "\x1b$BF|\x1b(B " + kEucText, u"ISO-2022-JP", u"日 " + WStr(kText)},
      // An 8-bit run inside a two-byte run: the JIS text after it goes on in the same mode.
      {"utf-8 inside a jis run", "\x1b$BF|\xc3\xa9K\\\x1b(B", u"ISO-2022-JP", u"日é本"},
      // A line end returns to ASCII, as the JIS reader has it.
      {"line end after a jis run", "\x1b$BF|\r\n\xc3\xa9" "Ab", u"", u"日\r\néAb"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(DecodeBodyBytes(c.bytes, c.label)), Utf8(c.expected)) << c.what;
  // The view reads the body through its content type.
  EXPECT_EQ(BodyCharsetToWide(kEucText, "text/plain; charset=\"us-ascii\""), kText);
  EXPECT_EQ(BodyCharsetToWide(kUtf8Text, "text/plain"), kText);
}

TEST(DecodeHeader, RawEightBitBytesAreGuessed) {
  struct Case {
    const char* what;
    std::string value;
    const char* expectedUtf8;
  };
  const std::vector<Case> cases = {
      {"raw utf-8", "Re: \xe6\x97\xa5\xe6\x9c\xac", "Re: 日本"},
      {"raw utf-8 beside a word", "\xe6\x97\xa5 =?ISO-2022-JP?B?GyRCS1wbKEI=?= \xe8\xaa\x9e", "日 本 語"},
      {"raw two-byte utf-8", "Caf\xc3\xa9", "Café"},
      {"raw utf-8 beside undeclared jis", "\x1b$BF|\x1b(B \xe8\xaa\x9e", "日 語"},
      {"raw cp932", "\x8c\x8f\x96\xbc: \x83\x65\x83\x58\x83\x67", "件名: テスト"},
      {"raw cp932 beside undeclared jis", "\x1b$BF|\x1b(B \x8c\xea", "日 語"},
      {"raw euc-jp stays cp932", "\xa4\xa2", "､｢"},
      // One invalid sequence anywhere leaves the whole value in CP932.
      {"utf-8 and one stray byte", "\xe6\x97\xa5 \x83\x65", "譌･ テ"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(DecodeHeader(c.value)), c.expectedUtf8) << c.what;
  // A file name parameter in raw UTF-8 reaches the system code page whole.
  EXPECT_EQ(GetDecodedParam("application/pdf; name=\"\xe8\xb3\x87\xe6\x96\x99.pdf\"", "name"), "\x8e\x91\x97\xbf.pdf");
}

struct CorpusSample {
  std::string bytes;
  std::u16string text;
  bool validUtf8 = false;
};

std::vector<CorpusSample> Corpus(const testing::OracleRun& run) {
  std::vector<CorpusSample> samples;
  for (const std::string& line : SplitLines(run.output)) {
    const std::size_t a = line.find(' '), b = line.rfind(' ');
    samples.push_back({HexToBytes(line.substr(0, a)), Utf8ToWide(HexToBytes(line.substr(a + 1, b - a - 1))),
                       line.substr(b + 1) == "1"});
  }
  return samples;
}

constexpr int kCorpusSize = 20000;

// Japanese text in CP932 is almost never valid UTF-8, so the header guess
// leaves it CP932; what little is (a few half-width katakana or two kanji)
// follows the rule. In a body, only text of half-width katakana alone ever
// passes for EUC-JP here (its pairs happen to include a kana row).
TEST(GuessOracle, Cp932JapaneseStaysCp932) {
  const auto run = RunPythonOracle("guess_oracle.py", {"corpus", "cp932", "18", std::to_string(kCorpusSize)});
  DERUR_REQUIRE_ORACLE(run);
  const std::vector<CorpusSample> samples = Corpus(run);
  ASSERT_EQ(samples.size(), static_cast<std::size_t>(kCorpusSize));
  std::size_t validUtf8 = 0, eucInBody = 0;
  for (const CorpusSample& s : samples) {
    const WStr header = GuessCharset(s.bytes, u"", kHeader);
    if (s.validUtf8) {
      ++validUtf8;
      EXPECT_EQ(header, u"UTF-8") << testing::BytesToHex(s.bytes);
      continue;
    }
    EXPECT_EQ(header, u"Shift_JIS") << testing::BytesToHex(s.bytes);
    EXPECT_EQ(DecodeHeader(s.bytes), s.text) << testing::BytesToHex(s.bytes);
    const WStr body = GuessCharset(s.bytes, u"", kBody);
    if (body == u"EUC-JP") {
      // Only a text of nothing but half-width katakana can pass for EUC-JP.
      ++eucInBody;
      EXPECT_TRUE(std::all_of(s.text.begin(), s.text.end(), [](char16_t c) { return c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F); }))
          << testing::BytesToHex(s.bytes);
    } else {
      EXPECT_EQ(body, u"Shift_JIS") << testing::BytesToHex(s.bytes);
      EXPECT_EQ(DecodeBodyBytes(s.bytes, u"ISO-2022-JP"), s.text) << testing::BytesToHex(s.bytes);
    }
  }
  EXPECT_LE(validUtf8 * 1000, samples.size()) << validUtf8 << " of " << samples.size() << " are valid UTF-8";
  EXPECT_LE(eucInBody * 1000, samples.size()) << eucInBody << " of " << samples.size() << " taken for EUC-JP";
}

// Unlabelled bodies in UTF-8 are always recognised, in EUC-JP nearly
// always: a short text whose pairs CP932 reads as double-byte (わら) stays
// CP932, as before.
TEST(GuessOracle, EucJpAndUtf8BodiesReadRight) {
  struct Corpus_ {
    const char* codec;
    const char16_t* expected;
    std::size_t percent;  // at least this share is guessed
  };
  for (const Corpus_ c : {Corpus_{"euc_jp", u"EUC-JP", 99}, Corpus_{"utf_8", u"UTF-8", 100}}) {
    const auto run = RunPythonOracle("guess_oracle.py", {"corpus", c.codec, "19", "3000"});
    DERUR_REQUIRE_ORACLE(run);
    std::size_t right = 0;
    const std::vector<CorpusSample> samples = Corpus(run);
    for (const CorpusSample& s : samples) {
      if (GuessCharset(s.bytes, u"", kBody) != c.expected) continue;
      ++right;
      EXPECT_EQ(Utf8(DecodeBodyBytes(s.bytes, u"")), Utf8(s.text)) << c.codec << " " << testing::BytesToHex(s.bytes);
    }
    EXPECT_GE(right * 100, samples.size() * c.percent) << c.codec << ": " << right << " of " << samples.size();
  }
}

}  // namespace
}  // namespace derur
