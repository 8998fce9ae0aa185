#include <mime/header_codec.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>

#include "python_oracle.h"

namespace derur {
namespace {

using testing::BytesToHex;
using testing::HexToBytes;
using testing::RunPythonOracle;
using testing::SplitLines;

std::string Narrow(WView wide) { return SystemCodePage::ToNarrow(wide); }
WStr U(std::string_view utf8) { return Utf8ToWide(utf8); }
std::string Utf8(WView wide) { return WideToUtf8(wide); }

std::vector<std::string> Pieces(const std::string& folded) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t p; (p = folded.find("\r\n ", from)) != std::string::npos; from = p + 3) {
    pieces.push_back(folded.substr(from, p - from));
  }
  pieces.push_back(folded.substr(from));
  return pieces;
}

// What our reader shows for a header value as it came.
WStr OurReader(const std::string& value) {
  return GetDecodedHeader("Subject: " + value + "\r\n\r\n", "Subject:", false).value_or(u"(none)");
}

// As every standard reader unfolds: only the CR LF goes.
std::string StandardUnfold(std::string text) {
  for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 2);
  return text;
}

// Every line break is CR LF and a blank: no line of the value starts a field.
bool OnlyFolds(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    if (text[i] == '\r' && (i + 2 >= text.size() || text[i + 1] != '\n' || !IsBlank(text[i + 2]))) return false;
  }
  return true;
}

// The encoded words of a header, each "=?...?=".
std::vector<std::string> EncodedWords(const std::string& text) {
  std::vector<std::string> words;
  for (std::size_t p = 0; (p = text.find("=?", p)) != std::string::npos;) {
    std::size_t q = text.find('?', p + 2);
    q = q == std::string::npos ? q : text.find('?', q + 1);
    std::size_t end = q == std::string::npos ? q : text.find("?=", q + 1);
    if (end == std::string::npos) break;
    words.push_back(text.substr(p, end + 2 - p));
    p = end + 2;
  }
  return words;
}

TEST(EncodeHeader, PlainAsciiStaysAsItIsUpToTheLongPieceCut) {
  EXPECT_EQ(Narrow(EncodeHeader(u"Re: meeting at 10:00", false, u"ISO-2022-JP", kEncodingBase64)),
            "Re: meeting at 10:00");
  const WStr longText(1000, u'a');
  const std::vector<std::string> pieces =
      Pieces(Narrow(EncodeHeader(longText, false, u"ISO-2022-JP", kEncodingBase64)));
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].size(), 800u);
  EXPECT_EQ(pieces[1].size(), 200u);
}

TEST(EncodeHeader, JapaneseSubjectIsCutIntoShortWords) {
  const WStr subject = u"Re: " + U("日本語の件名はここから二十文字ちょうどで終わる");
  const std::string out = Narrow(EncodeHeader(subject, false, u"ISO-2022-JP", kEncodingBase64));
  const std::vector<std::string> pieces = Pieces(out);
  // The line breaks before the blank after "Re:", which stays.
  ASSERT_EQ(pieces.size(), 3u) << out;
  EXPECT_EQ(pieces[0], "Re:");
  for (int i : {1, 2}) {
    EXPECT_TRUE(pieces[i].starts_with("=?ISO-2022-JP?B?") && pieces[i].ends_with("?=")) << pieces[i];
  }
  EXPECT_EQ(OurReader(out), subject);
  EXPECT_EQ(DecodeHeader(StandardUnfold(out)), subject);
}

// Folds go before blanks that are there anyway, so every reader sees the
// text that was written, and no line runs long.
TEST(EncodeHeader, EveryReaderGetsTheTextAndLinesStayShort) {
  struct Case {
    const char* utf8;
    bool address;
  };
  const Case cases[] = {
      {"Re: 会議の件", false},
      {"会議 agenda", false},
      {"Fwd:  会議  の件  ", false},
      {"abc 日本語の件名はここから二十文字ちょうどで終わる xyz", false},
      {"山田 太郎 <taro@example.jp>", true},
      {"a@b.jp, 山田 <c@d.jp>, \"営業 部\" <e@f.jp>", true},
      {"(山田) <g@h.jp>", true},
      {"山田<g@h.jp>", true},
      {"\"山田\" \"太郎\" <g@h.jp>", true},
      {"漢字 \t 件名", false},
      {"a-long-plain-word-that-fills-most-of-the-first-line-of-the-header  \t 日本", false},
      {"a 日 a 日 a 日 a 日 a 日 a 日 a 日 a 日 a 日 a 日 a 日 a 日 a 日 a 日 a 日 a 日 a 日 a 日", false},
      {"Re: [ml:123] 会議の件について、来週の予定 and some English words at the end of it", false},
  };
  for (const Case& c : cases) {
    for (int type : {kEncodingBase64, kEncodingQuotedPrintable}) {
      const std::string out = Narrow(EncodeHeader(U(c.utf8), c.address, u"ISO-2022-JP", type));
      EXPECT_EQ(Utf8(OurReader(out)), c.utf8) << out;
      EXPECT_EQ(Utf8(DecodeHeader(StandardUnfold(out))), c.utf8) << out;
      for (const std::string& line : Pieces(out)) EXPECT_LE(line.size(), 80u) << out;
    }
  }
}

TEST(QuotedParamText, EscapesQuotesAndBackslashesOfTheTextOnly) {
  // "ソ" is 83 5C in CP932: its trail byte is no backslash.
  EXPECT_EQ(QuotedParamText(U("ソ\"a\\b\r\nc")), U("ソ\\\"a\\\\b  c"));
}

// A quoted parameter gets the words on one line, blanks where they were.
TEST(EncodeHeader, OneLineKeepsEveryBlank) {
  for (const char* utf8 : {"テスト資料のまとめ最終版です file_name_that_is_long_enough.txt", "日本語の長いファイル名をここに書いて見ます.txt"}) {
    const std::string out = Narrow(EncodeHeaderOneLine(U(utf8), false, u"ISO-2022-JP", kEncodingBase64));
    EXPECT_EQ(out.find_first_of("\r\n"), std::string::npos) << out;
    EXPECT_EQ(Utf8(DecodeHeader(out)), utf8) << out;
  }
  // A fold that came with the text is undone there too.
  for (int type : {kEncoding7bit, kEncodingBase64}) {
    EXPECT_EQ(Narrow(EncodeHeaderOneLine(u"a\r\n b\r\nc\r\n\t", false, u"ISO-2022-JP", type)), "a b  c\t");
    EXPECT_EQ(Narrow(EncodeHeaderOneLine(u"\r\n <a@b.jp>", true, u"ISO-2022-JP", type)), " <a@b.jp>");
  }
}

// Standard senders fold before a blank; older ones after "Re: ".
TEST(GetDecodedHeader, UnfoldingKeepsTheBlankOfAFold) {
  EXPECT_EQ(OurReader("a long\r\n subject"), u"a long subject");
  EXPECT_EQ(OurReader("Re:\r\n =?ISO-2022-JP?B?GyRCNEE7ehsoQg==?="), U("Re: 漢字"));
  EXPECT_EQ(OurReader("Re: \r\n =?ISO-2022-JP?B?GyRCNEE7ehsoQg==?="), U("Re: 漢字"));
  EXPECT_EQ(OurReader("=?ISO-2022-JP?B?GyRCNEE7ehsoQg==?=\r\n =?ISO-2022-JP?B?GyRCNEE7ehsoQg==?="), U("漢字漢字"));
  // Identities keep their old unfolding: stored positions still match.
  EXPECT_EQ(GetHeaderValue("Message-Id: <a@\r\n b>\r\n\r\n", "Message-Id:"), "<a@b>");
}

// The walk to the cut counts a double-byte character as two positions.
TEST(EncodeHeader, PiecesAreCutAtTheFifteenthPosition) {
  const WStr kanji = U("漢");
  auto times = [](const WStr& unit, std::size_t n) {
    WStr text;
    for (std::size_t i = 0; i < n; ++i) text += unit;
    return text;
  };
  struct Case {
    WStr text;
    std::vector<std::size_t> pieces;
  };
  const Case cases[] = {
      {times(kanji, 14), {14}},
      {times(kanji, 16), {16}},
      {times(kanji, 17), {16, 1}},
      {u"a" + times(kanji, 16), {15, 2}},
      {times(u"a", 14) + U("漢") + times(u"b", 4), {16, 3}},
      {times(kanji, 40), {16, 16, 8}},
      {times(u"a", 800), {800}},
      {times(u"a", 801), {800, 1}},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> lengths;
    for (const std::string& piece : Pieces(Narrow(EncodeHeader(c.text, false, u"UTF-8", kEncodingBase64)))) {
      lengths.push_back(DecodeHeader(piece).size());
    }
    EXPECT_EQ(lengths, c.pieces) << Utf8(c.text);
  }
}

TEST(EncodeHeader, SevenBitWritesRawJisPieces) {
  const std::string out = Narrow(EncodeHeader(U("件名 テスト"), false, u"ISO-2022-JP", kEncoding7bit));
  EXPECT_EQ(out, "\x1b$B7oL>\x1b(B \x1b$B%F%9%H\x1b(B");
}

TEST(EncodeHeader, QuotedPrintableWordsEncodeBlanksAndSpecials) {
  const std::string out = Narrow(EncodeHeader(U("テスト_a?"), false, u"UTF-8", kEncodingQuotedPrintable));
  EXPECT_EQ(out, "=?UTF-8?Q?=E3=83=86=E3=82=B9=E3=83=88=5Fa=3F?=");
}

TEST(EncodeHeader, AddressModeEncodesTheNameAndKeepsTheAddress) {
  const std::string out = Narrow(EncodeHeader(U("山田 太郎 <taro@example.jp>"), true, u"ISO-2022-JP", kEncodingBase64));
  const std::vector<std::string> words = EncodedWords(out);
  ASSERT_EQ(words.size(), 1u) << out;
  EXPECT_EQ(DecodeHeader(words[0]), U("山田 太郎"));
  EXPECT_EQ(out, words[0] + " <taro@example.jp>");
}

TEST(EncodeHeader, QuotedDisplayNameEndsAtItsClosingQuote) {
  const std::string out = Narrow(EncodeHeader(U("\"営業 山田\" <a@b.jp>"), true, u"UTF-8", kEncodingBase64));
  const std::vector<std::string> words = EncodedWords(out);
  ASSERT_EQ(words.size(), 1u) << out;
  EXPECT_EQ(DecodeHeader(words[0]), U("\"営業 山田\""));
  EXPECT_EQ(out, words[0] + " <a@b.jp>");
}

// An address before a comma must never disappear into the next name's word.
TEST(EncodeHeader, AddressBeforeACommaStaysOutsideTheWord) {
  const std::string out = Narrow(EncodeHeader(U("a@b.jp, 山田 <c@d.jp>"), true, u"ISO-2022-JP", kEncodingBase64));
  const std::vector<std::string> words = EncodedWords(out);
  ASSERT_EQ(words.size(), 1u) << out;
  EXPECT_EQ(DecodeHeader(words[0]), U("山田"));
  EXPECT_EQ(out, "a@b.jp, " + words[0] + " <c@d.jp>");
}

TEST(EncodeHeader, CommaInsideAQWordOfAListIsEncoded) {
  // "ガ" is 0x252C in JIS X 0208: its Q word holds a literal ",".
  const WStr list = U("ガ <a@b.jp>, ガ <c@d.jp>");
  const std::string out = Narrow(EncodeHeader(list, true, u"ISO-2022-JP", kEncodingQuotedPrintable));
  const std::vector<std::string> words = EncodedWords(out);
  ASSERT_EQ(words.size(), 2u) << out;
  for (const std::string& word : words) EXPECT_EQ(word.find(','), std::string::npos) << word;
  EXPECT_EQ(OurReader(out), U("ガ <a@b.jp>, ガ <c@d.jp>"));
  // One address: exactly the plain Q form.
  const std::string single = Narrow(EncodeHeader(U("ガ <a@b.jp>"), true, u"ISO-2022-JP", kEncodingQuotedPrintable));
  EXPECT_NE(single.find("%,"), std::string::npos) << single;
}

TEST(EncodeHeader, FoldsOfTheValueAreUndoneAndOtherLineBreaksBecomeSpaces) {
  EXPECT_EQ(Narrow(EncodeHeader(u"a\r\nb\nc\rd", false, u"ISO-2022-JP", kEncodingBase64)), "a  b c d");
  EXPECT_EQ(Narrow(EncodeHeader(u"a\r\n b", false, u"ISO-2022-JP", kEncodingBase64)), "a b");
  // Kept, such a fold met a fold of ours (an empty line), was cut in two by
  // the long-piece cut, or went inside an encoded word.
  struct Case {
    WStr text;
    bool address;
  };
  const Case cases[] = {
      {WStr(70, u'a') + u" \r\n " + U("日本"), false},
      {WStr(799, u'a') + u"\r\n\tb", false},
      {U("山田\r\n 太郎 <a@b.jp>"), true},
      {U("件名\r\n\t続き"), false},
  };
  for (const Case& c : cases) {
    for (int type : {kEncodingBase64, kEncodingQuotedPrintable}) {
      const std::string out = Narrow(EncodeHeader(c.text, c.address, u"UTF-8", type));
      EXPECT_TRUE(OnlyFolds(out)) << out;
      WStr unfolded = c.text;
      unfolded.erase(unfolded.find(u"\r\n"), 2);
      // The long-piece cut brings a blank of its own.
      if (unfolded.size() > 800) unfolded.insert(800, u" ");
      EXPECT_EQ(DecodeHeader(StandardUnfold(out)), unfolded) << out;
    }
  }
}

// A run of blanks longer than a word's cut leaves an encoded word of blanks
// after plain text; a fold in front of it must still bring a blank, or the
// next line would start a field of its own.
TEST(EncodeHeader, FoldBeforeAWordOfBlanksKeepsTheLineContinued) {
  struct Case {
    WStr text;
    bool address;
  };
  const Case cases[] = {
      {WStr(40, u'a') + u" " + WStr(16, u'\t') + U("日"), false},
      {U("山田") + u"(" + WStr(30, u'\t') + U("太郎") + u" <a@b.jp>", true},
  };
  for (const Case& c : cases) {
    for (int type : {kEncodingBase64, kEncodingQuotedPrintable}) {
      const std::string out = Narrow(EncodeHeader(c.text, c.address, u"UTF-8", type));
      EXPECT_TRUE(OnlyFolds(out)) << out;
      EXPECT_EQ(DecodeHeader(StandardUnfold(out)), c.text) << out;
    }
  }
}

// Readers drop whatever blanks stand between two encoded words, so every
// blank there has to be carried inside a word.
TEST(EncodeHeader, BlanksBetweenEncodedWordsAreKept) {
  struct Case {
    const char* utf8;
    bool address;
  };
  const Case cases[] = {
      {"日本 語", false},
      {"日本 \t \t 語", false},
      {"日本  語\t \tです", false},
      {"\"山田\" \t \"太郎\" <a@b.jp>", true},
  };
  std::string python;
  for (const Case& c : cases) {
    for (const char16_t* charset : {u"ISO-2022-JP", u"UTF-8"}) {
      for (int type : {kEncodingBase64, kEncodingQuotedPrintable}) {
        const std::string out = Narrow(EncodeHeader(U(c.utf8), c.address, charset, type));
        EXPECT_EQ(Utf8(OurReader(out)), c.utf8) << out;
        EXPECT_EQ(Utf8(DecodeHeader(StandardUnfold(out))), c.utf8) << out;
        if (!c.address) python += "plain " + BytesToHex(c.utf8) + " " + BytesToHex(out) + "\n";
      }
    }
  }
  const auto check = RunPythonOracle("header_oracle.py", {"check"}, python);
  DERUR_REQUIRE_ORACLE(check);
}

// A value that ends in blanks keeps them on its last line: a line of
// nothing but blanks is not allowed (RFC 5322), and a reader may take it for
// the empty line that ends the header.
TEST(EncodeHeader, TrailingBlanksAreNoLineOfTheirOwn) {
  const WStr text = U("会議の件について、来週の予定") + u" \t";
  const std::string out = Narrow(EncodeHeader(text, false, u"UTF-8", kEncodingBase64));
  EXPECT_TRUE(OnlyFolds(out)) << out;
  EXPECT_TRUE(out.ends_with("?= \t")) << out;
}

TEST(EncodeHeader, NoCutSplitsASurrogatePair) {
  // Fourteen one-byte characters put the walk's cut on the 15th unit, the
  // high half of the emoji.
  const WStr text = WStr(14, u'a') + U("日😀") + WStr(5, u'b');
  const std::string out = Narrow(EncodeHeader(text, false, u"UTF-8", kEncodingBase64));
  EXPECT_EQ(OurReader(out), text);
}

struct DecodeCase {
  const char* name;
  std::string input;
  std::string expectedUtf8;
};

TEST(DecodeHeader, RealWorldTable) {
  const DecodeCase cases[] = {
      {"plain ascii", "Hello world", "Hello world"},
      {"adjacent words join without their blank", "=?UTF-8?B?5pel?=\r\n =?UTF-8?B?5pys?=", "日本"},
      {"word then a plain word keeps the space", "=?UTF-8?B?5pel?= go", "日 go"},
      {"unknown charset falls back to cp932", "=?x-unknown?B?gqA=?=", "あ"},
      {"unclosed word stays as written", "=?UTF-8?B?5pel", "=?UTF-8?B?5pel"},
      {"q underscore is a space, =5F an underscore", "=?UTF-8?Q?a_b=5Fc?=", "a b_c"},
      {"utf-8 character split across two words", "=?UTF-8?B?44E=?= =?UTF-8?B?gg==?=", "あ"},
      {"iso-2022-jp split across two words", "=?ISO-2022-JP?B?GyRCJCIk?= =?ISO-2022-JP?B?JBsoQg==?=", "あい"},
      {"Shift_JIS label on cp932 text", "=?Shift_JIS?B?h0D7/A==?=", "①髙"},
      {"iso-2022-jp with row 13", "=?ISO-2022-JP?B?GyRCLSEtNhsoQg==?=", "①Ⅱ"},
      {"half-width katakana in iso-2022-jp", "=?ISO-2022-JP?B?GyhJNl4bKEI=?=", "ｶﾞ"},
      {"raw 8-bit cp932 subject", "\x8c\x8f\x96\xbc: \x83\x65\x83\x58\x83\x67", "件名: テスト"},
      {"undeclared iso-2022-jp", "\x1b$B$\"$$\x1b(B", "あい"},
      {"charset with a language", "=?UTF-8*ja?B?5pel?=", "日"},
      {"line breaks inside a word are dropped", "=?UTF-8?B?YQ0KYg==?=", "ab"},
      {"different charsets do not join", "=?UTF-8?B?5pel?= =?ISO-8859-1?Q?=E9?=", "日é"},
      {"lower-case encodings", "=?utf-8?b?5pel?==?utf-8?q?=E6=9C=AC?=", "日本"},
      {"unknown encoding leaves the text undecoded", "=?UTF-8?X?abc?=", "abc"},
      {"blanks before the first word stay", "  =?UTF-8?B?5pel?=", "  日"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(Utf8(DecodeHeader(c.input)), c.expectedUtf8) << c.name;
  }
}

TEST(DecodeHeader, ManyUnclosedWordsStayLinear) {
  std::string value;
  for (int i = 0; i < 200000; ++i) value += "=?ab";
  EXPECT_EQ(DecodeHeader(value).size(), value.size());
}

TEST(HeaderValues, FirstAndAllOccurrencesUnfolded) {
  const std::string header =
      "To: a@b.jp,\r\n c@d.jp\r\nSubject: =?UTF-8?B?5pel?=\r\nto: e@f.jp\r\n\r\nTo: body@x.jp\r\n";
  EXPECT_EQ(GetHeaderValue(header, "To:"), OptA("a@b.jp,c@d.jp"));
  EXPECT_EQ(GetHeaderValues(header, "To:"), OptA("a@b.jp,c@d.jp,e@f.jp"));
  EXPECT_EQ(GetHeaderValue(header, "Cc:"), std::nullopt);
  EXPECT_EQ(GetHeaderValues(header, "Cc:"), std::nullopt);
  EXPECT_EQ(GetDecodedHeader(header, "Subject:", false), OptW(U("日")));
  EXPECT_EQ(GetDecodedHeader(header, "Cc:", true), std::nullopt);
}

TEST(FilenameParam, AsciiQuotedJapaneseNumberedSegments) {
  EXPECT_EQ(Narrow(EncodeFilenameParam(u"report.pdf", u"ISO-2022-JP")), "\r\n filename=\"report.pdf\"");
  const std::string out = Narrow(EncodeFilenameParam(U("会議の資料と議事録の一覧表です.txt"), u"ISO-2022-JP"));
  const std::vector<std::string> pieces = Pieces(out.substr(3));
  ASSERT_GE(pieces.size(), 2u) << out;
  EXPECT_TRUE(pieces[0].starts_with("filename*0*=ISO-2022-JP''%1B%24B")) << pieces[0];
  EXPECT_TRUE(pieces[1].starts_with("filename*1*=")) << pieces[1];
  // Joined segments read back whole: what the multipart reader does.
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string v = pieces[i].substr(pieces[i].find('=') + 1);
    if (!v.empty() && v.back() == ';') v.pop_back();
    joined += v;
  }
  EXPECT_EQ(SystemCodePage::ToWide(DecodeParamValue(joined)), U("会議の資料と議事録の一覧表です.txt"));
}

TEST(FilenameParam, AsciiNameCannotEndTheParameterOrTheLine) {
  EXPECT_EQ(Narrow(EncodeFilenameParam(u"a\"b\\c\r\nContent-Type: x.txt", u"ISO-2022-JP")),
            "\r\n filename=\"a\\\"b\\\\c  Content-Type: x.txt\"");
}

TEST(DecodeParamValue, Table) {
  const DecodeCase cases[] = {
      {"charset and language", "UTF-8'ja'%E6%97%A5%E6%9C%AC.txt", "日本.txt"},
      {"no language", "UTF-8''a%20b", "a b"},
      {"plus stays a plus", "UTF-8''a+b", "a+b"},
      {"no charset", "a%2Fb", "a/b"},
      {"quote at the end", "abc'", "abc'"},
      {"unknown charset gives the bytes", "x-none''%82%A0", "あ"},
      {"a short escape stays", "UTF-8''ab%4", "ab%4"},
      {"a bad escape stays, never a NUL", "UTF-8''a%g0b%", "a%g0b%"},
      {"iso-2022-jp segments", "ISO-2022-JP''%1B%24B%24%22%1B%28B", "あ"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(Utf8(SystemCodePage::ToWide(DecodeParamValue(c.input))), c.expectedUtf8) << c.name;
  }
}

TEST(HeaderOracle, PythonEncodedWordsDecodeToTheirText) {
  const auto run = RunPythonOracle("header_oracle.py", {"words", "2026", "3000"});
  DERUR_REQUIRE_ORACLE(run);
  int cases = 0;
  for (const std::string& line : SplitLines(run.output)) {
    const std::size_t space = line.find(' ');
    const std::string text = HexToBytes(line.substr(0, space));
    const std::string encoded = HexToBytes(line.substr(space + 1));
    ASSERT_EQ(Utf8(DecodeHeader(encoded)), text) << encoded;
    ++cases;
  }
  EXPECT_EQ(cases, 3000);
}

// Our encoded headers, read by Python's email parser, give the same text and
// the same addresses.
TEST(HeaderOracle, PythonReadsOurHeadersBack) {
  const auto plain = RunPythonOracle("header_oracle.py", {"plain", "7", "1500"});
  DERUR_REQUIRE_ORACLE(plain);
  const auto lists = RunPythonOracle("header_oracle.py", {"addresses", "8", "1500"});
  DERUR_REQUIRE_ORACLE(lists);
  struct Form {
    const char16_t* charset;
    int type;
    bool address;
  };
  const Form forms[] = {{u"ISO-2022-JP", kEncodingBase64, false}, {u"ISO-2022-JP", kEncodingQuotedPrintable, false},
                        {u"UTF-8", kEncodingBase64, false},       {u"UTF-8", kEncodingQuotedPrintable, false},
                        {u"ISO-2022-JP", kEncodingBase64, true},  {u"ISO-2022-JP", kEncodingQuotedPrintable, true},
                        {u"UTF-8", kEncodingBase64, true},        {u"UTF-8", kEncodingQuotedPrintable, true}};
  std::string input;
  for (const Form& form : forms) {
    for (const std::string& hex : SplitLines(form.address ? lists.output : plain.output)) {
      const WStr text = U(HexToBytes(hex));
      const std::string ours = Narrow(EncodeHeader(text, form.address, form.charset, form.type));
      input += std::string(form.address ? "address " : "plain ") + hex + " " + BytesToHex(ours) + "\n";
    }
  }
  const auto check = RunPythonOracle("header_oracle.py", {"check"}, input);
  EXPECT_TRUE(check.ok) << check.output << check.error;
}

}  // namespace
}  // namespace derur
