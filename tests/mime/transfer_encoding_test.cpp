// Base64, quoted-printable and percent form: the rules as tables, then
// generated inputs against Python's binascii.
#include <mime/transfer_encoding.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "python_oracle.h"

namespace derur {
namespace {

using testing::BytesToHex;
using testing::HexToBytes;
using testing::RunPythonOracle;
using testing::SplitLines;

using namespace std::string_literals;

struct Case {
  std::string input;
  std::string expected;
};

// Source of random test input. The sequence behind a seed is fixed by the C++ standard, so each
// test names its own seed and its draws do not depend on the other tests.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}
  // Gives 0 to n - 1; n must not be 0, since it is the divisor.
  std::size_t Below(std::size_t n) { return rng_() % n; }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  char Byte() { return static_cast<char>(rng_() & 0xFF); }
  // The pool must not be empty. It may view a temporary string, as in From("..."s), because that
  // string lives until the calling statement ends.
  char From(std::string_view pool) { return pool[Below(pool.size())]; }
  // The length itself is drawn, from 0 up to and including maxLength, so empty input occurs as
  // well.
  std::string Bytes(std::size_t maxLength) {
    std::string out(Below(maxLength + 1), '\0');
    for (char& c : out) c = Byte();
    return out;
  }

 private:
  std::mt19937 rng_;
};

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The bytes FB EF split into the 6-bit values 62, 62 and 60, the last one filled up with zero
// bits, which gives "++8" and one pad character. This case and the last one reach the end of the
// alphabet.
TEST(Base64Encode, GroupsAndPadding) {
  const std::vector<Case> cases = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {"\0A"s, "AEE="},
      {"\xfb\xef", "++8="},
      {"\xff\xff\xff", "////"},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64Encode(c.input), c.expected) << BytesToHex(c.input);
}

// The plain encoder above turns "\0A" into "AEE=", while this variant ends at the NUL: "ab\0c" is
// encoded as "ab" alone.
TEST(Base64Encode, StringModeStopsAtTheFirstNul) {
  EXPECT_EQ(Base64EncodeUntilNul("\0A"s), "");
  EXPECT_EQ(Base64EncodeUntilNul("ab\0c"s), "YWI=");
  EXPECT_EQ(Base64EncodeUntilNul("abc"), "YWJj");
}

TEST(Base64EncodeText, EncodesTheSystemCodePageForm) {
  EXPECT_EQ(Base64EncodeText(u""), u"");
  EXPECT_EQ(Base64EncodeText(u"abc"), u"YWJj");
  EXPECT_EQ(Base64EncodeText(u"日本語"), u"k/qWe4zq");  // CP932 93 FA 96 7B 8C EA
  EXPECT_EQ(Base64EncodeText(u"\u00e9"), u"Pw==");      // unmappable: "?"
}

// Without padding, whole bytes are still taken from the bits at hand: "YWI" has 18 bits and gives
// two bytes, "YQ" has 12 and gives one, "Y" has 6 and gives none. The first "=" ends the data,
// even when more groups follow.
TEST(Base64Decode, SkipsBlanksAndStopsAtPadding) {
  const std::vector<Case> cases = {
      {"", ""},
      {"YWJj", "abc"},
      {"YW\r\nJj", "abc"},
      {" Y\tW J\nj \r\n", "abc"},
      {"YQ==YQ==", "a"},
      {"YWJj=ZGVm", "abc"},
      {"=YWJj", ""},
      {"YWI=", "ab"},
      {"YWI", "ab"},
      {"YQ", "a"},
      {"Y", ""},
      {"YWJjZ", "abc"},
      {"AEE=", "\0A"s},
      {"Y*W.J~j\x80", "abc"},  // outside the alphabet: skipped like blanks
  };
  for (const Case& c : cases) EXPECT_EQ(Base64Decode(c.input), c.expected) << c.input;
}

// "_" stays as it is: it stands for a blank in encoded words, not in quoted-printable bodies. The
// literals with a NUL are split before "0", which would otherwise be read as part of the escape.
TEST(QpDecode, EscapesAndSoftBreaks) {
  const std::vector<Case> cases = {
      {"", ""},
      {"a=3Db=\r\nc", "a=bc"},
      {"=4a", "J"},
      {"=4A", "J"},
      {"a_b", "a_b"},
      {"ab=\ncd", "abcd"},
      {"a\r\nb\n", "a\r\nb\n"},
      {"=00x", "\0x"s},
      {"=zz", "=zz"},  // not an escape: copied as it stands
      {"a=\rb", "ab"},  // "=" and a bare CR: a soft break too
      {"ab=", "ab"},     // a soft break whose line end was cut off
      {"ab=4", "ab=4"},
      {"ab=\r", "ab"},
      {"ab=4x", "ab=4x"},
      {"= \r\nx", "= \r\nx"},
      {"=\x00" "0"s, "=\0" "0"s},  // "=" before a NUL byte is no escape either
  };
  for (const Case& c : cases) EXPECT_EQ(QpDecode(c.input), c.expected) << BytesToHex(c.input);
}

struct QpCase {
  std::string input;
  // Longest output line, counting the "=" of a soft break but not the CR LF; 0 turns soft breaks
  // off.
  int lineLimit;
  // In body mode blanks stay readable unless they end a line, and a dot after a soft break is
  // doubled. Otherwise blanks, "?" and "_" are escaped.
  bool bodyMode;
  std::string expected;
};

std::string Xs(std::size_t n) { return std::string(n, 'x'); }

// In body mode the whole run of blanks before a line end is escaped, not just the last one, while
// the line break itself passes through: "a  \r\nb" becomes "a=20=20\r\nb". Blanks inside a line
// are left alone.
TEST(QpEncode, LiteralsEscapesAndBlanks) {
  const std::vector<QpCase> cases = {
      {"", 76, true, ""},
      {"a b?c_d=e", 0, false, "a=20b=3Fc=5Fd=3De"},
      {"a b\tc", 76, true, "a b\tc"},
      {"a  \r\nb", 76, true, "a=20=20\r\nb"},
      {"a \t\nb", 76, true, "a=20=09\nb"},
      // The line break that follows a body makes its last blanks end a line.
      {"a  b \t", 76, true, "a  b=20=09"},
      {" ", 76, true, "=20"},
      {"\x80\xff\x00\x7f\x1b"s, 0, false, "=80=FF=00=7F=1B"},
      {"~!\"#", 0, false, "~!\"#"},
      {Xs(200), 0, false, Xs(200)},
  };
  for (const QpCase& c : cases) {
    EXPECT_EQ(QpEncode(c.input, c.lineLimit, c.bodyMode), c.expected) << BytesToHex(c.input);
  }
}

// With a limit of 76 a line takes 75 characters and the "=" of the break. An escape stays when it
// ends at 74 or before: 71 + 3 = 74 fits, while 72 + 3 = 75 moves it to the next line. A line
// break in the input starts the count again.
TEST(QpEncode, SoftBreaks) {
  const std::vector<QpCase> cases = {
      {Xs(200), 76, true, Xs(75) + "=\r\n" + Xs(75) + "=\r\n" + Xs(50)},
      // The break follows the 75th character even when nothing comes after.
      {Xs(150), 76, true, Xs(75) + "=\r\n" + Xs(75) + "=\r\n"},
      // An escape that would pass 75 moves to the next line whole.
      {Xs(71) + "=", 76, true, Xs(71) + "=3D"},
      {Xs(72) + "=", 76, true, Xs(72) + "=\r\n=3D"},
      {Xs(71) + "=y", 76, true, Xs(71) + "=3Dy=\r\n"},
      // CR counts but never breaks: CR LF stays together.
      {Xs(74) + "\r\ny", 76, true, Xs(74) + "\r\ny"},
      {Xs(10) + "\n" + Xs(74) + "y", 76, true, Xs(10) + "\n" + Xs(74) + "y=\r\n"},
      // A final blank escaped near the limit moves to a line of its own.
      {Xs(72) + " ", 76, true, Xs(72) + "=\r\n=20"},
      {Xs(71) + " ", 76, true, Xs(71) + "=20"},
      {Xs(7), 5, false, "xxxx=\r\nxxx"},
  };
  for (const QpCase& c : cases) {
    EXPECT_EQ(QpEncode(c.input, c.lineLimit, c.bodyMode), c.expected) << c.input;
  }
}

// An SMTP receiver removes one dot from a line that starts with one. A soft break can put a dot at
// the start of a line where the input had none, so the encoder has to double it. In the last case
// ".." and 73 characters fill the 75, which leaves 7 of the 80 for the last line.
TEST(QpEncode, BodyModeStuffsTheDotThatStartsABrokenLine) {
  EXPECT_EQ(QpEncode(Xs(75) + ".y", 76, true), Xs(75) + "=\r\n..y");
  EXPECT_EQ(QpEncode(Xs(75) + ".y", 76, false), Xs(75) + "=\r\n.y");
  // The stuffed dot counts: the new line breaks one character earlier.
  EXPECT_EQ(QpEncode(Xs(75) + "." + Xs(80), 76, true), Xs(75) + "=\r\n.." + Xs(73) + "=\r\n" + Xs(7));
}

// Escapes use upper-case digits, and even "-", "_", "." and "~", which URLs may carry as they are,
// get escaped.
TEST(PercentEncode, KeepsOnlyLettersAndDigits) {
  const std::vector<Case> cases = {
      {"", ""},
      {" ", "%20"},
      {"aZ09", "aZ09"},
      {"a-b_c.d~", "a%2Db%5Fc%2Ed%7E"},
      {"\0\xff"s, "%00%FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentEncode(c.input), c.expected) << BytesToHex(c.input);
}

// After a bad escape reading goes on right behind the "%": in "%%41" the first "%" is copied and
// "%41" still becomes "A", and in "%+41" the "+" still becomes a blank.
TEST(PercentDecode, EscapesPlusAndBadEscapes) {
  const std::vector<Case> cases = {
      {"", ""},
      {"a+b%2Fc", "a b/c"},
      {"%e3%81%82", "\xe3\x81\x82"},
      {"100%25", "100%"},
      {"%00", "\0"s},
      // Not an escape: the "%" is copied and what follows is read on.
      {"ab%4", "ab%4"},
      {"ab%", "ab%"},
      {"100%", "100%"},
      {"%zz", "%zz"},
      {"%g0", "%g0"},
      {"%0g", "%0g"},
      {"%%41", "%A"},
      {"%+41", "% 41"},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentDecode(c.input), c.expected) << c.input;
}

// The function does not check its input: letters past F go on counting, so "g" is 16 and "Z" is
// 35, and other characters give 0 just like the digit "0". A caller has to test for a hex digit
// first.
TEST(HexDigitValue, DigitsAndLettersOfBothCases) {
  const std::vector<std::pair<char, int>> cases = {
      {'0', 0},  {'9', 9},  {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15}, {'g', 16}, {'Z', 35}, {'z', 35},
      {'/', 0},  {':', 0},  {'@', 0},  {'[', 0},  {'`', 0},  {'{', 0},  {' ', 0},  {'\0', 0}, {'\xC1', 0},
  };
  for (const auto& [c, value] : cases) EXPECT_EQ(HexDigitValue(c), value) << static_cast<int>(c);
}

// Writes one line per item, and an empty item still gets its line, so output line i belongs to
// input i.
std::string HexLines(const std::vector<std::string>& items, const char* prefix = "") {
  std::string text;
  for (const std::string& item : items) text += prefix + BytesToHex(item) + "\n";
  return text;
}

TEST(Base64Oracle, EncodeMatchesBinascii) {
  Generator gen(1);
  std::vector<std::string> inputs;
  // The first 100 inputs have at most 8 bytes, so empty input and each kind of padding come up
  // early and a mismatch is short to read.
  for (int i = 0; i < 4000; ++i) inputs.push_back(gen.Bytes(i < 100 ? 8 : 200));
  const auto run = RunPythonOracle("transfer_oracle.py", {"b2a_base64"}, HexLines(inputs));
  DERUR_REQUIRE_ORACLE(run);
  const std::vector<std::string> expected = SplitLines(run.output);
  ASSERT_EQ(expected.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    ASSERT_EQ(Base64Encode(inputs[i]), expected[i]) << BytesToHex(inputs[i]);
  }
}

// Valid base64 written as mail carries it: blanks and line breaks anywhere,
// final groups with one or two pad characters.
std::string GeneratedBase64(Generator& gen) {
  std::string text;
  const std::size_t groups = gen.Below(60);
  for (std::size_t g = 0; g < groups; ++g) {
    for (int k = 0; k < 4; ++k) text.push_back(gen.From(kAlphabet));
  }
  // A draw of 0 adds no final group, so the text ends without padding.
  switch (gen.Below(3)) {
    case 1:
      // Elements in braces are evaluated from left to right, so the draws keep their order.
      text += std::string{gen.From(kAlphabet), gen.From(kAlphabet)} + "==";
      break;
    case 2:
      text += std::string{gen.From(kAlphabet), gen.From(kAlphabet), gen.From(kAlphabet)} + "=";
      break;
  }
  static const std::vector<std::string> blanks = {" ", "\t", "\r\n", "\n", "  "};
  for (std::size_t n = gen.Below(8); n > 0; --n) {
    // The + 1 allows a blank after the last character and keeps Below away from 0 when text is
    // empty.
    text.insert(gen.Below(text.size() + 1), blanks[gen.Below(blanks.size())]);
  }
  return text;
}

TEST(Base64Oracle, DecodeMatchesBinascii) {
  Generator gen(2);
  std::vector<std::string> inputs;
  for (int i = 0; i < 4000; ++i) inputs.push_back(GeneratedBase64(gen));
  const auto run = RunPythonOracle("transfer_oracle.py", {"a2b_base64"}, HexLines(inputs));
  DERUR_REQUIRE_ORACLE(run);
  const std::vector<std::string> expected = SplitLines(run.output);
  ASSERT_EQ(expected.size(), inputs.size());
  // The decoded bytes are compared in hex, as they may hold line breaks and NULs that would upset
  // a line-based output.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    ASSERT_EQ(BytesToHex(Base64Decode(inputs[i])), expected[i]) << inputs[i];
  }
}

// Well-formed quoted-printable: literal runs, escapes in either case, soft
// breaks of both kinds and hard line breaks.
std::string GeneratedQp(Generator& gen) {
  // "=" is left out, so each one in the text comes from the escape or soft-break cases below and
  // none is malformed by chance.
  static constexpr std::string_view kLiterals =
      "!\"#$%&'()*+,-./0123456789:;<>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
  static constexpr std::string_view kHex = "0123456789ABCDEFabcdef";
  std::string text;
  for (std::size_t n = gen.Below(80); n > 0; --n) {
    switch (gen.Below(8)) {
      case 0:
        text += std::string{'=', gen.From(kHex), gen.From(kHex)};
        break;
      case 1:
        text += gen.OneIn(2) ? "=\r\n" : "=\n";
        break;
      case 2:
        text += gen.OneIn(2) ? "\r\n" : "\n";
        break;
      case 3:
        // A blank is always followed by a letter, so no line ends in one and the rules for
        // trailing blanks do not come into play.
        text += gen.OneIn(2) ? " x" : "\ty";
        break;
      default:
        for (std::size_t k = gen.Below(12) + 1; k > 0; --k) text.push_back(gen.From(kLiterals));
    }
  }
  return text;
}

TEST(QpOracle, DecodeMatchesBinasciiOnWellFormedText) {
  Generator gen(3);
  std::vector<std::string> inputs;
  for (int i = 0; i < 4000; ++i) inputs.push_back(GeneratedQp(gen));
  // "p " marks lines that are not dot-stuffed, in contrast to the "s " lines of the encoder test
  // below.
  const auto run = RunPythonOracle("transfer_oracle.py", {"a2b_qp"}, HexLines(inputs, "p "));
  DERUR_REQUIRE_ORACLE(run);
  const std::vector<std::string> expected = SplitLines(run.output);
  ASSERT_EQ(expected.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    ASSERT_EQ(BytesToHex(QpDecode(inputs[i])), expected[i]) << inputs[i];
  }
}

// Body-like bytes: words, blanks (also before line ends), dots at line
// starts, characters that need escapes, 8-bit text. CR only comes before LF,
// as in outgoing bodies.
std::string GeneratedQpInput(Generator& gen) {
  std::string text;
  for (std::size_t n = gen.Below(60); n > 0; --n) {
    switch (gen.Below(10)) {
      case 0:
        text += gen.OneIn(2) ? "\r\n" : "\n";
        break;
      case 1:
        text += gen.OneIn(2) ? " " : "\t";
        break;
      case 2:
        text += ".";
        break;
      case 3:
        // The s suffix keeps the NUL at the end of the pool; a plain literal would end before it.
        text.push_back(gen.From("=?_\x7f\x00"s));
        break;
      case 4:
        // Setting the top bit gives a byte from 0x80 to 0xFF whatever was drawn.
        text.push_back(static_cast<char>(0x80 | gen.Byte()));
        break;
      default:
        for (std::size_t k = gen.Below(30) + 1; k > 0; --k) text.push_back(gen.From("abcxyzABC019-,:"));
    }
  }
  return text;
}

// The wire form of a body: a line that starts with "." gets a second one.
std::string DotStuffed(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Looks for LF alone, so lines after a bare LF count as well: "a\n.b" becomes "a\n..b".
    if (text[i] == '.' && (i == 0 || text[i - 1] == '\n')) out.push_back('.');
    out.push_back(text[i]);
  }
  return out;
}

// Lower-case digits are refused because quoted-printable output has to use capitals, though
// QpDecode reads both.
bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// What every output must look like, whatever the input.
void ExpectWellFormedQp(const std::string& out, int lineLimit, bool bodyMode) {
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == '\n') {
      // Takes off the CR if there is one, so "ab\r\n" has length 2; the test against lineStart
      // keeps an empty line from looking at the line before it. The "=" of a soft break stays in
      // the count.
      const std::size_t length = i - lineStart - (i > lineStart && out[i - 1] == '\r');
      ASSERT_TRUE(lineLimit <= 0 || length <= static_cast<std::size_t>(lineLimit)) << out;
      lineStart = i + 1;
      continue;
    }
    const bool blank = c == ' ' || c == '\t';
    ASSERT_TRUE((c >= 0x21 && c <= 0x7E) || blank || c == '\r') << BytesToHex(out) << " at " << i;
    ASSERT_TRUE(c != '\r' || (i + 1 < out.size() && out[i + 1] == '\n')) << BytesToHex(out);
    if (blank) {
      ASSERT_TRUE(bodyMode) << out;
      // A body is followed by CR LF: no blank may end it either.
      ASSERT_TRUE(i + 1 < out.size() && out[i + 1] != '\r' && out[i + 1] != '\n') << BytesToHex(out);
    }
    ASSERT_TRUE(bodyMode || (c != '?' && c != '_')) << out;
    if (c == '=') {
      // Passes over the "=" alone. The CR and LF after it go through the next rounds, where the
      // line length is checked.
      if (out.compare(i, 3, "=\r\n") == 0) continue;
      ASSERT_TRUE(i + 2 < out.size() && IsUpperHex(out[i + 1]) && IsUpperHex(out[i + 2])) << out;
      const int value = HexDigitValue(out[i + 1]) * 16 + HexDigitValue(out[i + 2]);
      // A byte that may stand as it is never comes escaped.
      ASSERT_FALSE(value >= 0x21 && value <= 0x7E && value != '=' && value != '?' && value != '_') << out;
      // Steps over the two digits, so that they are not checked again as characters of their own.
      i += 2;
    }
  }
  // The last line has no LF to trigger the check in the loop, so it is measured here.
  ASSERT_TRUE(lineLimit <= 0 || out.size() - lineStart <= static_cast<std::size_t>(lineLimit)) << out;
}

TEST(QpOracle, EncodedTextDecodesBackAndKeepsTheLineRules) {
  struct Mode {
    int lineLimit;
    bool bodyMode;
  };
  // The limit of 12 forces breaks every few characters, which brings dots, blanks and escapes next
  // to them far more often than 76 does.
  const std::vector<Mode> modes = {{76, true}, {0, false}, {76, false}, {12, true}, {0, true}};
  Generator gen(4);
  std::vector<std::string> originals;
  std::vector<Mode> used;
  std::string request;
  for (int i = 0; i < 5000; ++i) {
    const Mode mode = modes[i % modes.size()];
    const std::string original = GeneratedQpInput(gen);
    // The encoder doubles just the dots that its own soft breaks put at a line start. Those at the
    // line starts of the input must be doubled beforehand, or the oracle would strip a dot that
    // belongs to the text.
    const std::string input = mode.bodyMode ? DotStuffed(original) : original;
    const std::string out = QpEncode(input, mode.lineLimit, mode.bodyMode);
    ExpectWellFormedQp(out, mode.lineLimit, mode.bodyMode);
    // The ASSERTs in ExpectWellFormedQp leave only that function, so the test has to ask for their
    // failure to stop and print the input.
    if (::testing::Test::HasFatalFailure()) {
      FAIL() << "input " << BytesToHex(input) << " limit " << mode.lineLimit << " body " << mode.bodyMode;
    }
    // Body output travels dot-stuffed, so the oracle reads it as a server would.
    request += (mode.bodyMode ? "s " : "p ") + BytesToHex(out) + "\n";
    // Keeps the text from before dot-stuffing, since the oracle removes the extra dots as it
    // decodes.
    originals.push_back(original);
    used.push_back(mode);
  }
  const auto run = RunPythonOracle("transfer_oracle.py", {"a2b_qp"}, request);
  DERUR_REQUIRE_ORACLE(run);
  const std::vector<std::string> decoded = SplitLines(run.output);
  ASSERT_EQ(decoded.size(), originals.size());
  for (std::size_t i = 0; i < originals.size(); ++i) {
    ASSERT_EQ(decoded[i], BytesToHex(originals[i]))
        << "limit " << used[i].lineLimit << " body " << used[i].bodyMode << " input " << BytesToHex(originals[i]);
  }
}

// Escapes good and bad, "%" at the end, "+", 8-bit bytes.
TEST(PercentOracle, DecodeMatchesUrllib) {
  Generator gen(6);
  std::vector<std::string> inputs;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // "%" stands three times among the 16 characters so that escapes are common, and "g", "G" and
    // "z" turn part of them into bad ones. The s suffix makes a std::string that lives through the
    // call.
    for (std::size_t n = gen.Below(24); n > 0; --n) text.push_back(gen.From("%%%+09afAFgGz \x80\xff"s));
    inputs.push_back(text);
  }
  const auto run = RunPythonOracle("transfer_oracle.py", {"unquote_plus"}, HexLines(inputs));
  DERUR_REQUIRE_ORACLE(run);
  const std::vector<std::string> expected = SplitLines(run.output);
  ASSERT_EQ(expected.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    ASSERT_EQ(BytesToHex(PercentDecode(inputs[i])), expected[i]) << inputs[i];
  }
}

TEST(PercentRoundTrip, DecodeUndoesEncode) {
  Generator gen(5);
  for (int i = 0; i < 5000; ++i) {
    const std::string input = gen.Bytes(64);
    const std::string encoded = PercentEncode(input);
    // A blank written as "+" would decode back to a blank, so the round trip below would not
    // notice it; it is ruled out separately.
    ASSERT_EQ(encoded.find('+'), std::string::npos);
    ASSERT_EQ(PercentDecode(encoded), input) << BytesToHex(input);
  }
}

}  // namespace
}  // namespace derur
