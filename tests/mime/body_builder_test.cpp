/*
 * Checks the outgoing MIME bodies, mostly by letting Python's email package read them. Tests build
 * single text parts with EncodeBody or TransferEncodeBody and whole messages with BuildMultipart,
 * frame them as they would follow DATA, and send them to a helper script in one run.
 * ReadOracleOutput turns the script's lines back into messages and parts, in the order sent, and
 * these are compared with the text a reader must see. Exact bytes are compared where Python would
 * hide a difference. A fixed clock keeps the multipart boundary repeatable.
 */
#include <mime/body_builder.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <text/code_page.h>
#include <text/utf8.h>

#include "python_oracle.h"

namespace derur {
namespace {

using testing::BytesToHex;
using testing::HexToBytes;
using testing::RunPythonOracle;
using testing::SplitLines;

WStr U(std::string_view utf8) { return Utf8ToWide(utf8); }

// Stands still unless a test changes it, so two builds of the same list can be expected to give
// the same boundary.
class FixedClock : public Clock {
 public:
  // Public and not const, so that a test can move the time between builds. The first six values
  // are the date and time that the boundary test passes on as "20040506070809".
  LocalTime now{2004, 5, 6, 7, 8, 9, 4, 0};
  std::int64_t unixTime() const override { return 0; }
  LocalTime localTime() const override { return now; }
  int utcOffsetMinutes() const override { return 540; }
  std::int64_t monotonicMs() const override { return 0; }
};

// ---- What Python's email package reads -----------------------------------

struct ParsedPart {
  std::string type, charset, encoding;
  // Optional, because a missing name and an empty one are different results; a part without a name
  // parameter must come back as nullopt.
  OptA fileName, name, text;
  std::string payload;
};

struct ParsedMessage {
  std::string wire;  // "ok" or what an SMTP server would object to
  std::vector<std::string> defects;
  std::vector<ParsedPart> parts;
};

// "-" stands for no value. Otherwise one leading character is skipped and the rest is hex, so an
// empty value is still a word of one character and the fields behind it keep their places when
// read with >>.
OptA Field(const std::string& f) {
  if (f == "-") return std::nullopt;
  return HexToBytes(f.substr(1));
}

// Reads one record per line. A MESSAGE line opens a new entry, and the WIRE, DEFECT and PART lines
// after it belong to that entry, so their order in the output matters.
std::vector<ParsedMessage> ReadOracleOutput(const std::string& output) {
  std::vector<ParsedMessage> messages;
  for (const std::string& line : SplitLines(output)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "MESSAGE") {
      messages.emplace_back();
    } else if (messages.empty()) {
      // Lines before the first MESSAGE have nothing to belong to; going on would call back() on an
      // empty vector.
      continue;
    } else if (word == "WIRE") {
      // Takes the rest of the line, since an objection may be several words long. The leading
      // blanks are skipped first.
      std::getline(in >> std::ws, messages.back().wire);
    } else if (word == "DEFECT") {
      in >> word;
      messages.back().defects.push_back(word);
    } else if (word == "PART") {
      ParsedPart p;
      std::string charset, fileName, name, payload, text;
      in >> p.type >> charset >> p.encoding >> fileName >> name >> payload >> text;
      // A missing charset is read as "", which then fails the comparison with the expected label
      // instead of stopping the test here.
      p.charset = Field(charset).value_or("");
      p.fileName = Field(fileName);
      p.name = Field(name);
      p.payload = Field(payload).value_or("");
      p.text = Field(text);
      messages.back().parts.push_back(std::move(p));
    }
  }
  return messages;
}

// The texts as they follow DATA: header, empty line, body, the CR LF before ".".
testing::OracleRun ParseWithPython(const std::vector<std::string>& dataTexts) {
  // Each text is preceded by its length in bytes and an LF, so the texts may hold line ends or any
  // other bytes without an escape.
  std::string framed;
  for (const std::string& text : dataTexts) framed += std::to_string(text.size()) + "\n" + text;
  return RunPythonOracle("body_builder_oracle.py", {"parse"}, framed);
}

// Puts the headers and the body together as a complete message. The CR LF at the end is the one
// before the closing ".", which a reader counts as part of an unencoded body.
std::string SinglePartText(const EncodedText& encoded) {
  return "MIME-Version: 1.0\r\nContent-Type: " + encoded.header.contentType +
         "\r\nContent-Transfer-Encoding: " + encoded.header.encodingName + "\r\n\r\n" + encoded.body + "\r\n";
}

std::string MultipartText(const Multipart& built) {
  return "MIME-Version: 1.0\r\nContent-Type: " + built.contentType + "\r\n\r\n" + built.message + "\r\n";
}

std::string Lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for negative values, which plain char
  // can give for bytes above 7F.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The index is the encoding type used throughout these tests, so 2 is base64 and 3
// quoted-printable.
const char* const kEncodingNames[] = {"7bit", "8bit", "base64", "quoted-printable"};

// A part's decoded text: the CR LF that precedes the next delimiter (or ".")
// is part of a 7bit, 8bit or quoted-printable payload.
std::string ExpectedPayloadText(const std::string& text, int type) { return type == 2 ? text : text + "\r\n"; }

// Splits at CR LF only, so a stray CR or LF stays visible inside a line. There is one more line
// than there are breaks: a body that ends in CR LF gives a last empty line.
std::vector<std::string> Lines(const std::string& body) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t p; (p = body.find("\r\n", from)) != std::string::npos; from = p + 2) {
    lines.push_back(body.substr(from, p - from));
  }
  lines.push_back(body.substr(from));
  return lines;
}

// ---- Text part headers and bodies ------------------------------------------

TEST(TextPartHeaders, NamesTheCharsetAndTheEncoding) {
  struct Case {
    WStr charset;
    int type;
    std::string contentType, encoding;
  };
  // Types outside 0 to 3 are labelled 7bit, as the rows with 4 and -1 show. In the last row CR and
  // LF each become a blank, hence the two blanks before "Bcc", and the quote gets a backslash.
  const Case cases[] = {
      {u"ISO-2022-JP", 0, "text/plain; charset=\"ISO-2022-JP\"", "7bit"},
      {u"UTF-8", 1, "text/plain; charset=\"UTF-8\"", "8bit"},
      {u"Shift_JIS", 2, "text/plain; charset=\"Shift_JIS\"", "base64"},
      {u"ISO-8859-1", 3, "text/plain; charset=\"ISO-8859-1\"", "quoted-printable"},
      {u"UTF-8", 4, "text/plain; charset=\"UTF-8\"", "7bit"},
      {u"UTF-8", -1, "text/plain; charset=\"UTF-8\"", "7bit"},
      // A charset from a damaged settings file cannot end the line or the quotes.
      {u"a\r\nBcc: x\"y", 0, "text/plain; charset=\"a  Bcc: x\\\"y\"", "7bit"},
  };
  for (const Case& c : cases) {
    const TextPartHeader h = TextPartHeaders(c.charset, c.type);
    EXPECT_EQ(h.contentType, c.contentType);
    EXPECT_EQ(h.encodingName, c.encoding);
  }
}

TEST(EncodeBody, AsciiTextGoesAsUsAsciiSevenBitWhateverTheSettings) {
  struct Case {
    WStr text;
    std::string body;
  };
  const Case cases[] = {
      {u"", ""},
      {u"Hello\r\nWorld", "Hello\r\nWorld"},
      {u"bare\nLF\rCR\r\n", "bare\r\nLF\r\nCR\r\n"},
      {u"..stuffed\r\nkept", "..stuffed\r\nkept"},
  };
  for (const Case& c : cases) {
    // Even an unknown charset must not matter here, because pure ASCII text needs no conversion.
    for (const WStr& charset : {WStr(u"ISO-2022-JP"), WStr(u"UTF-8"), WStr(u"X-Unknown")}) {
      for (int type = 0; type < 4; ++type) {
        WStr error;
        const std::optional<EncodedText> out = EncodeBody(c.text, charset, type, error);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->header.contentType, "text/plain; charset=\"US-ASCII\"");
        EXPECT_EQ(out->header.encodingName, "7bit");
        // Bare CR and bare LF have both become CR LF, but doubled dots stay doubled: the body is
        // handed on in the form it has on the wire.
        EXPECT_EQ(out->body, c.body);
        EXPECT_TRUE(error.empty());
      }
    }
  }
}

TEST(EncodeBody, JapaneseSevenBitIsRawIso2022Jp) {
  WStr error;
  const std::optional<EncodedText> out = EncodeBody(U("日本語\r\nです"), u"ISO-2022-JP", 0, error);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->header.contentType, "text/plain; charset=\"ISO-2022-JP\"");
  EXPECT_EQ(out->header.encodingName, "7bit");
  // The bytes Python's iso2022_jp codec gives for the same text.
  EXPECT_EQ(out->body, "\x1b$BF|K\\8l\x1b(B\r\n\x1b$B$G$9\x1b(B");
}

// The body is followed by CR LF on the wire, where a server may strip the
// blanks that end its last line. Python keeps them, so the bytes are checked.
TEST(EncodeBody, QuotedPrintableEscapesTheBlanksThatEndTheBody) {
  struct Case {
    WStr text;
    std::string body;
  };
  // In the last row "caf=E9 " and the 67 letters take 74 characters. "=20" would make 77, more
  // than the 76 allowed, so a soft break "=" ends the line and the escaped blank stands alone on
  // the next.
  const Case cases[] = {
      {u"caf\u00e9 end \t", "caf=E9 end=20=09"},
      {u"caf\u00e9\r\n  ", "caf=E9\r\n=20=20"},
      {u"caf\u00e9 " + WStr(67, u'x') + u" ", "caf=E9 " + std::string(67, 'x') + "=\r\n=20"},
  };
  for (const Case& c : cases) {
    WStr error;
    const std::optional<EncodedText> out = EncodeBody(c.text, u"ISO-8859-1", 3, error);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->body, c.body);
    for (const std::string& line : Lines(out->body)) EXPECT_LE(line.size(), 76u) << line;
  }
}

TEST(EncodeBody, Base64LinesAreSeventySixCharactersTheLastShorter) {
  WStr text;
  // 500 characters of 3 bytes each are 1500 bytes, or 2000 base64 characters: 26 full lines and a
  // last one of 24.
  for (int i = 0; i < 100; ++i) text += U("あいうえお");
  WStr error;
  const std::optional<EncodedText> out = EncodeBody(text, u"UTF-8", 2, error);
  ASSERT_TRUE(out);
  const std::vector<std::string> lines = Lines(out->body);
  ASSERT_GT(lines.size(), 2u);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76u) << i;
  // An empty last line would mean that the body ends in CR LF; the caller adds that one itself.
  EXPECT_GT(lines.back().size(), 0u);
  EXPECT_LT(lines.back().size(), 76u);
}

struct BodyCase {
  // Appears in messages only, not in a test name, so it may hold blanks and hyphens.
  const char* name;
  WStr charset;
  std::string input;    // UTF-8 of the body as held: transmission form, any line ends
  std::string logical;  // UTF-8 of what the reader must see
};

// Lines that exercise the wire form: stuffed dots (one a lone "." once
// unstuffed), bare CR and LF, trailing blanks, and long lines whose
// quoted-printable soft breaks fall right before a ".".
std::string WireLines() {
  // The result must correspond line by line to LogicalWireLines; a change to one needs the same
  // change in the other.
  return std::string("\n..dot line\r..\r\ntrailing  \r\n") + std::string(75, 'y') + ".\r\n" +
         [] {
           std::string s;
           // 180 characters without a break, with dots in two places out of three, so soft breaks
           // are likely to meet them.
           for (int i = 0; i < 60; ++i) s += "b..";
           return s;
         }() + "\r\nend ";
}
// The same lines as a reader sees them: all line ends are CR LF and one dot is gone from each line
// that began with one. The "b.." run is unchanged, since its dots are not at the start of a line.
std::string LogicalWireLines() {
  return std::string("\r\n.dot line\r\n.\r\ntrailing  \r\n") + std::string(75, 'y') + ".\r\n" +
         [] {
           std::string s;
           for (int i = 0; i < 60; ++i) s += "b..";
           return s;
         }() + "\r\nend ";
}

std::vector<BodyCase> BodyCases() {
  // Long enough in each encoding to need several base64 or quoted-printable lines.
  const std::string japanese = "日本語の本文です。漢字とかなと、カタカナの混じった長い行がここに続きます。句読点も入れておきます。";
  const std::string latin = "Café crème brûlée, déjà vu «über» naïve façade ÿ";
  return {
      {"ISO-2022-JP", u"ISO-2022-JP", japanese + WireLines(), japanese + LogicalWireLines()},
      {"Shift_JIS with CP932 extensions", u"Shift_JIS", japanese + "①髙～ﾃｽﾄ" + WireLines(),
       japanese + "①髙～ﾃｽﾄ" + LogicalWireLines()},
      {"UTF-8 with a surrogate pair", u"UTF-8", japanese + "😀" + latin + WireLines(),
       japanese + "😀" + latin + LogicalWireLines()},
      {"ISO-8859-1", u"ISO-8859-1", latin + WireLines(), latin + LogicalWireLines()},
      // The bytes are CP932 whatever the setting names; the label follows the bytes.
      {"US-ASCII setting on Japanese text", u"US-ASCII", japanese, japanese},
      {"unknown charset on Japanese text", u"X-Unknown", japanese + "\n", japanese + "\r\n"},
  };
}

// Gives the charset name that must stand in the header. The two settings that cannot describe the
// Japanese text fall back to shift_jis; the others keep their own name, compared in lower case.
std::string ExpectedLabel(const BodyCase& c) {
  return c.charset == u"US-ASCII" || c.charset == u"X-Unknown" ? "shift_jis" : Lower(WideToUtf8(c.charset));
}

TEST(EncodeBody, PythonReadsEveryCharsetAndEncoding) {
  const std::vector<BodyCase> cases = BodyCases();
  std::vector<std::string> texts;
  std::vector<std::string> labels;
  for (const BodyCase& c : cases) {
    // Adds four messages per case, one for each type in order. The checks below find the case and
    // the type from the position alone, so this order must not change.
    for (int type = 0; type < 4; ++type) {
      WStr error;
      const std::optional<EncodedText> out = EncodeBody(U(c.input), c.charset, type, error);
      ASSERT_TRUE(out) << c.name;
      EXPECT_EQ(out->header.encodingName, kEncodingNames[type]);
      // The length limit is checked for quoted-printable only; the other forms are left to the
      // wire check.
      if (type == 3) {
        for (const std::string& line : Lines(out->body)) EXPECT_LE(line.size(), 76u) << c.name << ": " << line;
      }
      texts.push_back(SinglePartText(*out));
      labels.push_back(std::string(c.name) + " / " + kEncodingNames[type]);
    }
  }
  // One Python run reads all the messages, which saves starting the interpreter for each of them.
  const testing::OracleRun run = ParseWithPython(texts);
  DERUR_REQUIRE_ORACLE(run);
  const std::vector<ParsedMessage> parsed = ReadOracleOutput(run.output);
  // Must stop the test when it fails, because the loop below uses the same index for the labels
  // and the cases.
  ASSERT_EQ(parsed.size(), texts.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    // Undoes the nested loops above: message 9 is case 2 with type 1, as 9 / 4 is 2 and 9 % 4 is
    // 1.
    const BodyCase& c = cases[i / 4];
    const int type = static_cast<int>(i % 4);
    const ParsedMessage& m = parsed[i];
    EXPECT_EQ(m.wire, "ok") << labels[i];
    // front() is reached only when the check fails, and then the list has at least one defect.
    EXPECT_TRUE(m.defects.empty()) << labels[i] << ": " << m.defects.front();
    ASSERT_EQ(m.parts.size(), 1u) << labels[i];
    EXPECT_EQ(m.parts[0].type, "text/plain") << labels[i];
    EXPECT_EQ(Lower(m.parts[0].charset), ExpectedLabel(c)) << labels[i];
    EXPECT_EQ(m.parts[0].encoding, kEncodingNames[type]) << labels[i];
    // Compares with the logical text, so the server's removal of doubled dots, the transfer
    // encoding and the charset must all have been undone correctly.
    EXPECT_EQ(m.parts[0].text, ExpectedPayloadText(c.logical, type)) << labels[i];
  }
}

// An item composed in its own charset goes out with only the transfer encoding.
TEST(TransferEncodeBody, ItemBodyInItsOwnCharset) {
  // Holds a doubled dot, a bare LF and a line of 80 letters, which is too long for one
  // quoted-printable line. The bytes are already in the charset of the label, so no conversion
  // takes place.
  const std::string body = "..先頭のドット\nこんにちは\r\n" + std::string(80, 'z') + "\r\n";
  const std::string logical = ".先頭のドット\r\nこんにちは\r\n" + std::string(80, 'z') + "\r\n";
  std::vector<std::string> texts;
  for (int type = 0; type < 4; ++type) {
    texts.push_back(SinglePartText({TextPartHeaders(u"UTF-8", type), TransferEncodeBody(body, type)}));
  }
  const testing::OracleRun run = ParseWithPython(texts);
  DERUR_REQUIRE_ORACLE(run);
  const std::vector<ParsedMessage> parsed = ReadOracleOutput(run.output);
  ASSERT_EQ(parsed.size(), 4u);
  for (int type = 0; type < 4; ++type) {
    EXPECT_EQ(parsed[type].wire, "ok") << type;
    ASSERT_EQ(parsed[type].parts.size(), 1u);
    EXPECT_EQ(parsed[type].parts[0].text, ExpectedPayloadText(logical, type)) << type;
  }
}

// ---- Multipart bodies --------------------------------------------------------

struct AttachedFile {
  std::string name;  // UTF-8
  std::string contents;
  std::string type;
};

// 7 has no common factor with 256, so any 256 bytes in a row hold each value once. The 1000 bytes
// of the report thus cover all of them, NUL, CR and LF included.
std::string AllBytes(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * 7 % 256));
  return s;
}

// Gives each test its own folder with real files, since BuildMultipart reads the attachments
// through the file system object it is given.
class BuildMultipartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run side by side out of each other's folder. The
    // slash at the end lets a file name be appended directly.
    folder_ = ::testing::TempDir() + "derur_body_builder_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Write(const AttachedFile& file) {
    const std::string path = folder_ + file.name;
    // The stream is a temporary and closes at the end of this statement, so the contents are
    // written before the path is handed out.
    std::ofstream(path, std::ios::binary) << file.contents;
    return path;
  }
  // Writes the files as a side effect and joins their paths with "|", in the order given. The
  // parts of the message are expected in the same order.
  WStr List(const std::vector<AttachedFile>& files) {
    WStr list;
    for (const AttachedFile& f : files) {
      if (!list.empty()) list += u'|';
      list += U(Write(f));
    }
    return list;
  }
  // For tests that are not about the text part: it is labelled as plain ASCII and passed on
  // without going through EncodeBody.
  Multipart Build(WView list, const AttachmentSettings& settings, std::string_view text = "text\r\n") {
    return BuildMultipart(list, "text/plain; charset=\"US-ASCII\"", "7bit", text, settings, clock_, files_);
  }
  static std::string BoundaryOf(const Multipart& m) {
    const std::size_t q = m.contentType.find('"');
    // Expects the boundary to be the last thing in the header, in quotes. For boundary="abc" the
    // first quote is at 9 and the size is 14, so 14 - 9 - 2 leaves the 3 characters between the
    // quotes.
    return m.contentType.substr(q + 1, m.contentType.size() - q - 2);
  }

  std::string folder_;
  FixedClock clock_;
  PosixFileSystem files_;
};

const AttachedFile kReport{"報告書.pdf", AllBytes(1000), "application/octet-stream"};
// The length is given because the data holds NULs; without it the string would end after four
// bytes.
const AttachedFile kPhoto{"a.jpg", std::string("\xFF\xD8\xFF\xE0\0\0JFIF\0", 11), "image/jpeg"};
// A line that starts with a dot, inside a file: base64 must bring it back with neither a dot added
// nor one removed.
const AttachedFile kNotes{"b.txt", "plain text\r\n.dot\r\n", "application/octet-stream"};
const AttachedFile kNoDot{"noext", std::string(1, '\0'), "application/octet-stream"};
// Without contents there is nothing to encode, but the part must still be there with its name and
// type.
const AttachedFile kEmpty{"empty.gif", "", "image/gif"};
// 57 bytes make exactly one base64 line of 76 characters, so this file ends right at the edge of
// its third line.
const AttachedFile kLongName{"夏休みの旅行で撮った写真をまとめました第二弾です.zip", AllBytes(57 * 3),
                             "application/x-zip-compressed"};
const AttachedFile kSpaced{"本日の会議 資料.doc", "doc", "application/octet-stream"};
// The quotes in the name would end the quoted parameter early if they were not escaped or encoded.
const AttachedFile kQuoted{"say \"hi\" there.gif", "GIF89a", "image/gif"};
// The word cut walk reaches the low half of the seventh emoji.
const AttachedFile kEmoji{"絵文😀😀😀😀😀😀😀😀😀😀.png", "\x89PNG", "image/png"};
const AttachedFile kLatin{"café.bin", AllBytes(3), "application/octet-stream"};
// Plain runs between encoded words, folded into several lines.
const AttachedFile kMixed{"Minutes of the 3rd meeting 第三回定例会議の議事録と配布資料一式 final draft (v2).jpg",
                          AllBytes(10), "image/jpeg"};

TEST_F(BuildMultipartTest, PythonReadsTypesNamesAndContents) {
  struct Case {
    const char* name;
    // The first value picks how names are written, 0 for RFC 2231 parameters and 1 for encoded
    // words. The last one picks B words with 2 and Q words with 3.
    AttachmentSettings settings;
    std::vector<AttachedFile> files;
    WStr textCharset;
    int textType;
  };
  const std::vector<AttachedFile> japanese = {kReport, kPhoto, kNotes, kNoDot, kEmpty, kLongName, kSpaced, kQuoted};
  const Case cases[] = {
      {"RFC 2231, ISO-2022-JP", {0, u"ISO-2022-JP", 2}, japanese, u"ISO-2022-JP", 0},
      {"RFC 2231, Shift_JIS", {0, u"Shift_JIS", 2}, japanese, u"Shift_JIS", 1},
      {"RFC 2231, UTF-8", {0, u"UTF-8", 2}, {kEmoji, kLongName, kLatin, kReport}, u"UTF-8", 2},
      {"B words, ISO-2022-JP", {1, u"ISO-2022-JP", 2}, japanese, u"ISO-2022-JP", 3},
      {"B words, UTF-8", {1, u"UTF-8", 2}, {kEmoji, kLongName, kLatin, kQuoted, kMixed}, u"UTF-8", 1},
      {"Q words, ISO-2022-JP", {1, u"ISO-2022-JP", 3}, japanese, u"ISO-2022-JP", 2},
      {"Q words, UTF-8", {1, u"UTF-8", 3}, {kEmoji, kLongName, kLatin, kMixed}, u"UTF-8", 3},
      {"B words, mixed name", {1, u"ISO-2022-JP", 2}, {kMixed}, u"ISO-2022-JP", 0},
      {"Q words, mixed name", {1, u"ISO-2022-JP", 3}, {kMixed}, u"ISO-2022-JP", 0},
      {"RFC 2231, mixed name", {0, u"ISO-2022-JP", 2}, {kMixed}, u"ISO-2022-JP", 0},
      {"RFC 2231, ISO-8859-1", {0, u"ISO-8859-1", 2}, {kLatin, kPhoto}, u"ISO-8859-1", 3},
      {"B words, ISO-8859-1", {1, u"ISO-8859-1", 2}, {kLatin, kPhoto}, u"ISO-8859-1", 0},
  };
  const std::string textInput = "本文です。\n..ドット\r\n..\r\n添付があります。";
  // What a reader must get from the input above: the bare LF becomes CR LF and the doubled dots
  // become single.
  const std::string textLogical = "本文です。\r\n.ドット\r\n.\r\n添付があります。";
  const std::string latinInput = "Voilà\n..dot\r\n..\r\nfin";
  const std::string latinLogical = "Voilà\r\n.dot\r\n.\r\nfin";

  std::vector<std::string> texts;
  std::vector<std::string> logical;
  for (const Case& c : cases) {
    // The Japanese text cannot be written in ISO-8859-1, so those rows use the French one.
    const bool latin = c.textCharset == u"ISO-8859-1";
    WStr error;
    const std::optional<EncodedText> text =
        EncodeBody(U(latin ? latinInput : textInput), c.textCharset, c.textType, error);
    ASSERT_TRUE(text);
    const Multipart built = BuildMultipart(List(c.files), text->header.contentType, text->header.encodingName,
                                           text->body, c.settings, clock_, files_);
    ASSERT_EQ(built.status, MultipartStatus::Built) << c.name;
    // The boundary stands on a folded line of its own, which begins with a blank as a continued
    // header line must.
    EXPECT_TRUE(built.contentType.starts_with("multipart/mixed;\r\n boundary=\"-----_MULTIPART_")) << c.name;
    texts.push_back(MultipartText(built));
    logical.push_back(latin ? latinLogical : textLogical);
  }

  const testing::OracleRun run = ParseWithPython(texts);
  DERUR_REQUIRE_ORACLE(run);
  const std::vector<ParsedMessage> parsed = ReadOracleOutput(run.output);
  // Must hold before cases[i] is used in the loop.
  ASSERT_EQ(parsed.size(), std::size(cases));
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const Case& c = cases[i];
    const ParsedMessage& m = parsed[i];
    EXPECT_EQ(m.wire, "ok") << c.name;
    EXPECT_TRUE(m.defects.empty()) << c.name << ": " << m.defects.front();
    // The text comes first and takes one part, so file f is found at index f + 1.
    ASSERT_EQ(m.parts.size(), c.files.size() + 1) << c.name;
    EXPECT_EQ(m.parts[0].type, "text/plain") << c.name;
    EXPECT_EQ(Lower(m.parts[0].charset), Lower(WideToUtf8(c.textCharset))) << c.name;
    EXPECT_EQ(m.parts[0].encoding, kEncodingNames[c.textType]) << c.name;
    EXPECT_EQ(m.parts[0].text, ExpectedPayloadText(logical[i], c.textType)) << c.name;
    for (std::size_t f = 0; f < c.files.size(); ++f) {
      const ParsedPart& p = m.parts[f + 1];
      const AttachedFile& file = c.files[f];
      EXPECT_EQ(p.type, file.type) << c.name << ": " << file.name;
      // Files go out in base64 whatever encoding the text part uses.
      EXPECT_EQ(p.encoding, "base64") << c.name << ": " << file.name;
      EXPECT_EQ(p.fileName, file.name) << c.name;
      // The name parameter of Content-Type goes with encoded words only. With RFC 2231 names the
      // file name stands in Content-Disposition alone.
      EXPECT_EQ(p.name, c.settings.encodeType == 1 ? OptA(file.name) : std::nullopt) << c.name;
      // Compared as hex so that a difference in binary data can be read in the failure message.
      EXPECT_EQ(BytesToHex(p.payload), BytesToHex(file.contents)) << c.name << ": " << file.name;
    }
  }
}

TEST_F(BuildMultipartTest, EncodeTypeChoosesTheFileNameForm) {
  const WStr list = List({kReport});
  const std::string rfc2231 = Build(list, {0, u"ISO-2022-JP", 2}).message;
  // The name is split into numbered pieces; the first carries the charset before the two
  // apostrophes and then the escaped ISO-2022-JP bytes, beginning with ESC $ B.
  EXPECT_NE(rfc2231.find("Content-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n "
                         "filename*0*=ISO-2022-JP''%1B%24B"),
            std::string::npos)
      << rfc2231;
  // With the quote included this finds both name="..." and filename="...", so neither quoted form
  // may appear beside the numbered one.
  EXPECT_EQ(rfc2231.find("name=\""), std::string::npos);

  const std::string words = Build(list, {1, u"ISO-2022-JP", 2}).message;
  EXPECT_NE(words.find("Content-Type: application/octet-stream;\r\n name=\"=?ISO-2022-JP?B?"), std::string::npos)
      << words;
  EXPECT_NE(words.find("Content-Disposition: attachment;\r\n filename=\"=?ISO-2022-JP?B?"), std::string::npos)
      << words;
  EXPECT_EQ(words.find("filename*"), std::string::npos);
}

TEST_F(BuildMultipartTest, LayoutOfTheWholeBody) {
  // The text keeps its dot-stuffing; a bare line end becomes CR LF.
  const Multipart m = Build(List({kPhoto}), {0, u"ISO-2022-JP", 2}, "hello\n..dot");
  ASSERT_EQ(m.status, MultipartStatus::Built);
  const std::string b = BoundaryOf(m);
  EXPECT_EQ(m.contentType, "multipart/mixed;\r\n boundary=\"" + b + "\"");
  // Two CR LF stand before each delimiter that follows a part. The second belongs to the
  // delimiter, the first stays with the part, which is why a text read back ends in one more CR
  // LF. A plain ASCII name is written as it is, without RFC 2231.
  EXPECT_EQ(m.message,
            "--" + b + "\r\nContent-Type: text/plain; charset=\"US-ASCII\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
            "hello\r\n..dot\r\n\r\n"
            "--" + b + "\r\nContent-Type: image/jpeg\r\nContent-Disposition: attachment;\r\n filename=\"a.jpg\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n/9j/4AAASkZJRgA=\r\n\r\n"
            "--" + b + "--\r\n");
}

TEST_F(BuildMultipartTest, BoundaryIsTheHmacOfTheListKeyedByTheTime) {
  // The paths hold the process id, so the boundary differs from run to run. That is why it is
  // calculated by Python here and not written down as a constant.
  const WStr list = List({kReport, kPhoto});
  const Multipart first = Build(list, {});
  const std::string boundary = BoundaryOf(first);
  EXPECT_EQ(boundary.size(), 49u);
  // The same list at the same time must give the same boundary, so nothing random may go into it.
  EXPECT_EQ(BoundaryOf(Build(list, {})), boundary);

  const testing::OracleRun run = RunPythonOracle(
      "body_builder_oracle.py", {"boundary", BytesToHex(SystemCodePage::ToNarrow(list)), "20040506070809"});
  DERUR_REQUIRE_ORACLE(run);
  EXPECT_EQ(run.output, boundary + "\n");

  clock_.now.second = 10;
  EXPECT_NE(BoundaryOf(Build(list, {})), boundary);
  // Puts the time back first, so that the difference checked next can come only from the order of
  // the files.
  clock_.now.second = 9;
  EXPECT_NE(BoundaryOf(Build(List({kPhoto, kReport}), {})), boundary);
}

// A forwarded source of one of our own messages may hold the boundary.
TEST_F(BuildMultipartTest, BoundaryFoundInTheTextIsReplaced) {
  const WStr list = List({kPhoto});
  // A first build with harmless text shows which boundary this list and time lead to; the clock
  // stands still, so the second build starts from the same one.
  const std::string taken = BoundaryOf(Build(list, {}));
  // Copies a real delimiter line. If the boundary were kept, a reader would end the text there and
  // find an extra part.
  const std::string text = "quoted source:\r\n--" + taken + "\r\nContent-Type: image/jpeg\r\n";
  const Multipart m = Build(list, {}, text);
  ASSERT_EQ(m.status, MultipartStatus::Built);
  EXPECT_NE(BoundaryOf(m), taken);

  const testing::OracleRun run = ParseWithPython({MultipartText(m)});
  DERUR_REQUIRE_ORACLE(run);
  const std::vector<ParsedMessage> parsed = ReadOracleOutput(run.output);
  ASSERT_EQ(parsed.size(), 1u);
  // Two parts, the text and the photo, show that the quoted delimiter was read as text.
  ASSERT_EQ(parsed[0].parts.size(), 2u);
  EXPECT_EQ(parsed[0].parts[0].text, text + "\r\n");
  EXPECT_EQ(parsed[0].parts[1].payload, kPhoto.contents);
}

TEST_F(BuildMultipartTest, NoAttachmentsAndUnreadableFiles) {
  EXPECT_EQ(Build(u"", {}).status, MultipartStatus::NoAttachments);
  // Two empty elements and no file, which counts the same as an empty list.
  EXPECT_EQ(Build(u"|", {}).status, MultipartStatus::NoAttachments);

  const WStr present = List({kPhoto});
  const WStr missing = U(folder_ + "gone.jpg");
  const WStr folder = U(folder_);
  // One unreadable file fails the whole build, wherever it stands in the list, and a folder counts
  // as unreadable too.
  for (const WStr& list : {missing, present + u"|" + missing, missing + u"|" + present, folder}) {
    const Multipart m = Build(list, {});
    EXPECT_EQ(m.status, MultipartStatus::FileMissing) << WideToUtf8(list);
    // A failed build leaves nothing half done, so the attachments found before the missing one are
    // not sent without it.
    EXPECT_TRUE(m.message.empty());
    EXPECT_TRUE(m.contentType.empty());
  }
  // An empty element between bars is no file, not a missing one.
  EXPECT_EQ(Build(present + u"||" + present, {}).status, MultipartStatus::Built);
}

// ---- The MIME type table -----------------------------------------------------

TEST(MimeTypeTable, TypeByExtension) {
  // What follows the last dot decides, in either case: "a.jpg.exe" is not an image, while ".jpg"
  // is one although nothing stands before the dot. A name without a dot has no extension, even if
  // it reads "jpg".
  const std::pair<WStr, WStr> cases[] = {
      {u"a.jpg", u"image/jpeg"},
      {u"A.JPG", u"image/jpeg"},
      {u"photo.jpeg", u"image/jpeg"},
      {U("写真.Png"), u"image/png"},
      {u"song.Ram", u"audio/x-pn-realaudio"},
      {u"index.HTM", u"text/html"},
      {u"mail.eml", u"message/rfc822"},
      {u"movie.avi", u"video/x-msvideo"},
      {u".jpg", u"image/jpeg"},
      {u"b.txt", u"application/octet-stream"},
      {u"B.TXT", u"application/octet-stream"},
      {u"noext", u"application/octet-stream"},
      {u"jpg", u"application/octet-stream"},
      {u"archive.tar.gz", u"application/octet-stream"},
      {u"a.jpg.exe", u"application/octet-stream"},
      {u"trailing.", u"application/octet-stream"},
      {u"", u"application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(MimeTypeOf(name), type) << WideToUtf8(name);
}

TEST(MimeTypeTable, FirstExtensionOfAType) {
  // The way back is not the mirror of the table above: "text/plain" gives ".txt", though a file
  // named "b.txt" is typed as application/octet-stream. The general type has no extension, and
  // "image/jpe" shows that the start of a type is not enough.
  const std::pair<WStr, OptW> cases[] = {
      {u"image/jpeg", u".jpg"},          {u"IMAGE/JPEG", u".jpg"},
      {u"text/html", u".html"},          {u"text/plain", u".txt"},
      {u"application/postscript", u".eps"}, {u"video/quicktime", u".qt"},
      {u"application/octet-stream", std::nullopt}, {u"image/jpe", std::nullopt},
      {u"", std::nullopt},
  };
  for (const auto& [type, extension] : cases) EXPECT_EQ(ExtensionOf(type), extension) << WideToUtf8(type);
}

}  // namespace
}  // namespace derur
