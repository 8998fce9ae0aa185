#include <mime/mime_parts.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mime/transfer_encoding.h>
#include <text/code_page.h>
#include <text/utf8.h>

#include "python_oracle.h"

namespace derur {
namespace {

using namespace std::string_literals;
using derur::testing::BytesToHex;

struct ParamCase {
  std::string value;
  std::string name;
  // An absent parameter is nullopt, while one that is present without a value, as in "charset=",
  // is an empty string. The two must not be merged.
  OptA expected;
};

TEST(GetParam, NamesValuesAndQuotes) {
  const std::vector<ParamCase> cases = {
      {"text/plain; charset=iso-2022-jp", "charset", "iso-2022-jp"},
      {"text/plain; charset=\"UTF-8\"", "charset", "UTF-8"},
      {"text/plain;CHARSET = utf-8 ", "charset", "utf-8"},
      {"multipart/mixed;\tboundary=\"a;b\"; x=1", "boundary", "a;b"},  // a quoted ";" is no separator
      {"multipart/mixed; x=\"p;boundary=no\"; boundary=yes", "boundary", "yes"},
      {"application/x; name*0=a; name=b.txt", "name", "b.txt"},  // with both forms the plain one wins
      // Every parameter is also read in its RFC 2231 forms.
      {"multipart/mixed; boundary*=us-ascii'en'a%20b%3Bc", "boundary", "a b;c"},
      {"multipart/mixed; boundary*=''plain", "boundary", "plain"},
      {"multipart/mixed;\r\n boundary*0=\"one_\"; boundary*1=two", "boundary", "one_two"},
      {"multipart/mixed; boundary*1*=%41; boundary*0*=us-ascii''x", "boundary", "xA"},
      {"text/plain; charset*=''utf-8", "charset", "utf-8"},
      {"multipart/mixed; boundary*x=y", "boundary", std::nullopt},
      {"application/x; names*=a", "name", std::nullopt},
      {"application/x; names=a", "name", std::nullopt},
      {"text/plain", "charset", std::nullopt},
      {"text/plain; charset=", "charset", ""},
      {"a; name=\"unterminated", "name", "unterminated"},
      {"a; name=\"\x83\x5c.txt\"", "name", "\x83\x5c.txt"},  // a Shift_JIS trail byte 0x5C is no escape
      // A backslash escapes a quote or a backslash, and what follows the value stays readable.
      {"text/plain; name=\"a\\\"b\"; charset=utf-8", "charset", "utf-8"},
      {"text/plain; name=\"a\\\"b\"; charset=utf-8", "name", "a\"b"},
      {"multipart/mixed; name=\"a\\\";b\"; boundary=xyz", "boundary", "xyz"},
      {"a; name=\"a\\\\\"; charset=x", "name", "a\\"},
      {"a; name=\"a\\\\\"; charset=x", "charset", "x"},
      {"a; name=\"C:\\dir\\f.txt\"", "name", "C:\\dir\\f.txt"},  // other backslashes stay
      // ソ ends in 0x5C: that byte is no escape, so the quote after it closes the value.
      {"text/plain; name=\"\x83\x5c\"; charset=utf-8", "charset", "utf-8"},
      {"text/plain; name=\"\x83\x5c\"; charset=utf-8", "name", "\x83\x5c"},
      {"multipart/mixed; name=\"a\x83\x5c\"; boundary=xyz", "boundary", "xyz"},
      {"", "charset", std::nullopt},
  };
  for (const ParamCase& c : cases) EXPECT_EQ(GetParam(c.value, c.name), c.expected) << c.value;
}

TEST(GetDecodedParam, EncodedWordsBecomeSystemCodePage) {
  EXPECT_EQ(GetDecodedParam("image/png; name=\"=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=.png\"", "name"),
            "\x93\xfa\x96\x7b.png");
  EXPECT_EQ(GetDecodedParam("image/png; name=plain.png", "name"), "plain.png");
  EXPECT_EQ(GetDecodedParam("image/png", "name"), std::nullopt);
  // The RFC 2231 form is decoded by its own charset, never as encoded words.
  EXPECT_EQ(GetDecodedParam("image/png; name*=UTF-8''%E6%97%A5%E6%9C%AC.png", "name"), "\x93\xfa\x96\x7b.png");
  EXPECT_EQ(GetDecodedParam("image/png; name*0=\"=?UTF-8?B?5pel?=\"", "name"), "=?UTF-8?B?5pel?=");
}

// GetRfc2231FileName takes the header value alone, so the name field stays empty. Segments are
// placed by index, not by position: filename*1 before filename*0 still gives "ab.txt". 4294967296
// is 2 to the power of 32, so an index that wrapped at 32 bits would read as 0 and be accepted,
// where nullopt is expected.
TEST(GetRfc2231FileName, SegmentsJoinedInIndexOrderAndDecoded) {
  const std::vector<ParamCase> cases = {
      {"attachment; filename*0*=ISO-2022-JP''%1B%24BF%7CK%5C; filename*1*=%1B%28B.txt", "", "\x93\xfa\x96\x7b.txt"},
      {"attachment; filename*=UTF-8''%E6%97%A5%E6%9C%AC.txt", "", "\x93\xfa\x96\x7b.txt"},
      {"attachment; filename*0=\"\x83\x5c\"; filename*1=\"a\\\"b\"; filename*2=c", "", "\x83\x5c" "a\"bc"},
      {"attachment;\r\n filename*1=\"b.txt\"; filename*0=\"a\"", "", "ab.txt"},
      {"attachment; filename*0*=UTF-8''a%25; filename*1=100%.txt", "", "a%100%.txt"},
      {"attachment; filename*0=a; filename*2=c", "", "ac"},  // a missing index is skipped
      {"attachment; filename*99=z", "", "z"},
      {"attachment; filename*100=x; filename*0=a", "", "a"},  // indexes past 99 are ignored
      {"attachment; filename*4294967296=x", "", std::nullopt},
      {"attachment; filename*-1=x", "", std::nullopt},
      {"attachment; filename*x=y", "", std::nullopt},
      {"attachment; filename=a.txt", "", std::nullopt},
      {"attachment", "", std::nullopt},
  };
  for (const ParamCase& c : cases) EXPECT_EQ(GetRfc2231FileName(c.value), c.expected) << c.value;
}

// A miss is reported as the size of the text, not as a special value: "x--b\r\n" has 6 bytes and
// gives 6. The boundary is passed without its leading dashes, and the offset found is that of the
// first dash.
TEST(FindBoundary, LineStartsOnlyAndCaseFolded) {
  struct Case {
    std::string text;
    // The search starts here, but the result still counts from the start of text: from 1 passes
    // over the match at 0 and finds the one at 5.
    std::size_t from;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {"--b\r\n", 0, 0},
      {"x\r\n--B\r\n", 0, 3},
      {"x--b\r\n", 0, 6},      // not at a line start
      {"x\r\n-b\r\n--", 0, 9},  // too short to hold the boundary
      {"--b\r\n--b", 1, 5},
      {"--bx", 0, 0},           // a prefix comparison
      {"", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindBoundary(c.text, "b", c.from), c.expected) << c.text;
}

// The data of each part, and whether it ran to the end of the body.
struct Leaf {
  OptA type;
  std::string data;
  // True when the parser set End, that is when a boundary line closed the part; false when the
  // body ran out first.
  bool ended;
};

// Copies the bytes that PartBytes picks out of body, without undoing their transfer encoding, so
// the results own their data and outlive the parsed parts.
std::vector<Leaf> Leaves(std::string_view contentType, std::string_view body) {
  std::vector<Leaf> out;
  for (const MimePart& p : ParseMultipart(contentType, body))
    out.push_back({p.ContentType, std::string(PartBytes(body, p)), p.End.has_value()});
  return out;
}

void ExpectLeaves(const std::vector<Leaf>& actual, const std::vector<Leaf>& expected, const std::string& what) {
  // ASSERT leaves just this function, which keeps the indexing below in range; the loop in the
  // calling test goes on with its next case.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].type, expected[i].type) << what << " part " << i;
    EXPECT_EQ(actual[i].data, expected[i].data) << what << " part " << i;
    EXPECT_EQ(actual[i].ended, expected[i].ended) << what << " part " << i;
  }
}

TEST(ParseMultipart, ShapesOfBodies) {
  const std::string mixed = "multipart/mixed; boundary=\"b\"";
  struct Case {
    std::string what;
    std::string body;
    std::vector<Leaf> leaves;
  };
  const std::vector<Case> cases = {
      {"two parts, preamble and epilogue",
       "pre\r\n--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b\r\nContent-Type: image/png\r\n\r\ntwo\r\n--b--\r\nepi",
       {{"text/plain", "one", true}, {"image/png", "two", true}}},
      {"nested alternative, leaves in order",
       "--b\r\nContent-Type: multipart/alternative; boundary=in\r\n\r\n--in\r\nContent-Type: text/plain\r\n\r\n"
       "plain\r\n--in\r\nContent-Type: text/html\r\n\r\n<p>\r\n--in--\r\n\r\n--b\r\nContent-Type: image/gif\r\n\r\n"
       "gif\r\n--b--\r\n",
       {{"text/plain", "plain", true}, {"text/html", "<p>", true}, {"image/gif", "gif", true}}},
      {"an inner part without its closing boundary ends at the outer one",
       "--b\r\nContent-Type: multipart/alternative; boundary=in\r\n\r\n--in\r\nContent-Type: text/plain\r\n\r\n"
       "plain\r\n--b\r\nContent-Type: image/gif\r\n\r\ngif\r\n--b--\r\n",
       {{"text/plain", "plain", true}, {"image/gif", "gif", true}}},
      {"no closing boundary: the last part runs to the end",
       "--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b\r\nContent-Type: image/png\r\n\r\niVBOR\r\nw0KG",
       {{"text/plain", "one", true}, {"image/png", "iVBOR\r\nw0KG", false}}},
      {"a boundary at the very end without CR LF",
       "--b\r\nContent-Type: text/plain\r\n\r\nabc\r\n--b",
       {{"text/plain", "abc", true}}},
      {"a closing boundary at the very end without CR LF",
       "--b\r\nContent-Type: text/plain\r\n\r\nabc\r\n--b--",
       {{"text/plain", "abc", true}}},
      {"a part without header lines", "--b\r\n\r\ndata\r\n--b--\r\n", {{std::nullopt, "data", true}}},
      {"an empty part has no data", "--b\r\n\r\n--b--", {{std::nullopt, "", true}}},
      {"an empty part with a header", "--b\r\nContent-Type: text/plain\r\n\r\n--b--", {{"text/plain", "", true}}},
      {"a part whose header was cut off",
       "--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64",
       {{"text/plain", "one", true}, {"image/png", "", false}}},
      {"a part with no empty line: its first line that is no field starts the data",
       "--b\r\nContent-Type: text/plain\r\nfirst line\r\nTo: x\r\n--b\r\nno header at all\r\n--b--",
       {{"text/plain", "first line\r\nTo: x", true}, {std::nullopt, "no header at all", true}}},
      {"blanks before the colon", "--b\r\nContent-Type : text/plain\r\n\r\nx\r\n--b--", {{"text/plain", "x", true}}},
      {"a header-only part between two parts",
       "--b\r\nContent-Type: text/x\r\n--b\r\nContent-Type: text/plain\r\n\r\ntwo\r\n--b--",
       {{"text/x", "", true}, {"text/plain", "two", true}}},
      {"a nested multipart without a boundary adds nothing",
       "--b\r\nContent-Type: multipart/mixed\r\n\r\nx\r\n--b\r\nContent-Type: text/plain\r\n\r\ntwo\r\n--b--",
       {{"text/plain", "two", true}}},
      {"transport padding after a boundary",
       "--b  \r\nContent-Type: text/plain\r\n\r\none\r\n--b-- \r\n",
       {{"text/plain", "one", true}}},
      {"a boundary line without CR LF after it", "--b\nContent-Type: text/plain\n\none\n--b--\n", {}},
      {"no boundary line at all", "just text\r\n", {}},
  };
  for (const Case& c : cases) ExpectLeaves(Leaves(mixed, c.body), c.leaves, c.what);
  EXPECT_TRUE(ParseMultipart("multipart/mixed", "--\r\n\r\nx\r\n--").empty());
  EXPECT_TRUE(ParseMultipart("multipart/mixed; boundary=\"\"", "--\r\n\r\nx\r\n--").empty());
}

// The sources in order are filename*, then filename, then the name parameter of Content-Type. Part
// 0 carries all three, part 1 the last two, part 2 an encoded-word name alone and part 3 none, so
// each part shows what is taken once the source before it is gone.
TEST(ParseMultipart, FileNamesInTheirOrderOfPreference) {
  const std::string body =
      "--b\r\nContent-Type: application/octet-stream; name=\"type.bin\"\r\n"
      "Content-Disposition: attachment; filename=\"plain.bin\"; filename*=UTF-8''%E6%97%A5.bin\r\n\r\nx\r\n"
      "--b\r\nContent-Type: application/octet-stream; name=\"type.bin\"\r\n"
      "Content-Disposition: attachment; filename=\"plain.bin\"\r\n\r\nx\r\n"
      "--b\r\nContent-Type: application/octet-stream; name=\"=?UTF-8?B?5pel?=.bin\"\r\n\r\nx\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\nx\r\n--b--\r\n";
  const std::vector<MimePart> parts = ParseMultipart("multipart/mixed; boundary=b", body);
  // Stops here on a wrong count, before the indexing below could read past the vector.
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].FileName, "\x93\xfa.bin");
  EXPECT_EQ(parts[1].FileName, "plain.bin");
  EXPECT_EQ(parts[2].FileName, "\x93\xfa.bin");
  EXPECT_EQ(parts[3].FileName, std::nullopt);
  EXPECT_EQ(parts[3].Encoding, "base64");
}

// Controls are dropped after decoding, so %0D%0A and the NUL inside the base64 "YQBi" disappear
// just as a raw tab does.
TEST(ParseMultipart, FileNamesHoldNoControlCharacters) {
  struct Case {
    std::string header;
    OptA name;
  };
  // In CP932 the kana byte B1 is a character by itself, not a lead byte, so the "a" after it has
  // to survive. The expected literal is split after \xb1 because a hex escape would otherwise take
  // that "a" as one more digit.
  const std::vector<Case> cases = {
      {"Content-Disposition: attachment; filename*=UTF-8''a%0D%0Ab%00c.txt", "abc.txt"},
      {"Content-Type: application/octet-stream; name=\"=?UTF-8?B?YQBi?=.txt\"", "ab.txt"},
      {"Content-Disposition: attachment; filename=\"a\tb\x7f\x1b[2J.txt\"", "ab[2J.txt"},
      // A name of controls alone is none, and the next source of a name is tried.
      {"Content-Type: application/x; name=n.bin\r\nContent-Disposition: attachment; filename*=UTF-8''%00%07", "n.bin"},
      {"Content-Disposition: attachment; filename*=UTF-8''%00", std::nullopt},
      // Double-byte names keep their trail bytes; a lead byte cut off by a NUL goes with it.
      {"Content-Disposition: attachment; filename=\"\x83\x5c\x83\x74\x83\x67.txt\"", "\x83\x5c\x83\x74\x83\x67.txt"},
      {"Content-Disposition: attachment; filename*=UTF-8''%EF%BD%B1a.txt", "\xb1" "a.txt"},
      {"Content-Disposition: attachment; filename*0=\"\x83\x00\x83\x5c.txt\""s, "\x83\x5c.txt"},
  };
  for (const Case& c : cases) {
    // The header may hold a NUL, which std::string concatenation keeps. The last case depends on
    // this and on the s suffix of its literal.
    const std::string body = "--b\r\n" + c.header + "\r\n\r\nx\r\n--b--\r\n";
    const std::vector<MimePart> parts = ParseMultipart("multipart/mixed; boundary=b", body);
    ASSERT_EQ(parts.size(), 1u) << c.header;
    EXPECT_EQ(parts[0].FileName, c.name) << c.header;
  }
}

TEST(ParseMultipart, HostileNestingStaysBounded) {
  // Every level reuses the outer boundary: each nested part is one leaf, and
  // the count stops at the cap.
  std::string bomb;
  // Each round adds 50 bytes, 10 MB in all. Since the outer boundary is reused, every "--b" line
  // closes the part before it and no part can hold another.
  for (int i = 0; i < 200000; ++i) bomb += "--b\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
  const std::vector<MimePart> sameBoundary = ParseMultipart("multipart/mixed; boundary=b", bomb);
  EXPECT_EQ(sameBoundary.size(), kMaxMimeParts);
  EXPECT_EQ(sameBoundary.front().ContentType, "multipart/mixed; boundary=b");

  // Fresh boundaries at every level: the levels below the cap stay whole.
  std::string deep;
  // The underscore ends each boundary. Boundaries are compared as prefixes, so without it "--b1"
  // would also match the line "--b10".
  for (int i = 0; i < 20000; ++i)
    deep += "--b" + std::to_string(i) + "_\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i + 1) + "_\r\n\r\n";
  const std::vector<MimePart> nested = ParseMultipart("multipart/mixed; boundary=b0_", deep);
  ASSERT_EQ(nested.size(), 1u);
  // The part found at level i announces the boundary of level i + 1, so the header of the single
  // leaf tells how deep the parser went: the part that announces boundary number
  // kMaxMultipartDepth is handed back unsplit.
  EXPECT_EQ(nested[0].ContentType, "multipart/mixed; boundary=b" + std::to_string(kMaxMultipartDepth) + "_");

  std::string many;
  // Siblings count toward the same cap as nested parts: 5000 parts without headers are cut to
  // kMaxMimeParts.
  for (int i = 0; i < 5000; ++i) many += "--b\r\n\r\nx\r\n";
  EXPECT_EQ(ParseMultipart("multipart/mixed; boundary=b", many).size(), kMaxMimeParts);
}

// A known charset parameter decides. With none, or an unknown one, ESC $ B starts two-byte JIS
// text, and 93 FA outside such a sequence is read as CP932. The last case shows that the label
// matters: E9 is a lead byte in CP932 but "é" in ISO-8859-1.
TEST(BodyCharsetToWide, ByCharsetElseIso2022JpOverCp932) {
  struct Case {
    std::string bytes;
    std::string contentType;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"\xe6\x97\xa5", "text/plain; charset=utf-8", u"日"},
      {"\x93\xfa", "text/plain; charset=\"Shift_JIS\"", u"日"},
      {"\x1b$BF|\x1b(B", "text/plain", u"日"},               // no charset: ISO-2022-JP escapes
      {"\x1b$BF|\x1b(B", "text/plain; charset=x-unknown", u"日"},
      {"\x93\xfa", "", u"日"},                               // raw Shift_JIS comes through
      {"caf\xe9", "text/plain; charset=iso-8859-1", u"café"},
  };
  for (const Case& c : cases) EXPECT_EQ(BodyCharsetToWide(c.bytes, c.contentType), c.expected) << c.contentType;
}

// Random trees of parts, parsed by us and by Python's email package.
struct Generator {
  // The C++ standard fixes the sequence of mt19937, and the draws use "%" rather than a
  // distribution, whose results may differ between libraries, so a seed repeats its messages.
  // Adding or moving a draw changes the messages after it.
  std::mt19937 rng;
  // Runs on through all messages of one generator, so no boundary is used twice, neither in a
  // nested part nor in a later message.
  int counter = 0;

  // Joins one to five lines and adds no line break at the end. When the empty line is drawn last,
  // the text itself ends in CR LF, which must be told apart from the CR LF that belongs to the
  // next boundary. "=3D" shows up a decoder that runs without a quoted-printable header.
  std::string Payload() {
    static const char* const lines[] = {".", ".x", "..", "plain line", "日本語のテキスト", "", "=3D", "from here"};
    std::string out;
    const int n = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) {
      if (i) out += "\r\n";
      out += lines[rng() % 8];
    }
    return out;
  }

  std::string Leaf() {
    static const char* const names[] = {"", "a.txt", "日本語.txt", "資料①.pdf"};
    const std::string name = names[rng() % 4];
    const bool text = rng() % 2 == 0;
    std::string head = text ? "Content-Type: text/plain; charset=utf-8\r\n" : "Content-Type: application/octet-stream\r\n";
    if (!name.empty()) {
      // Writes the name as an RFC 2231 value, as an encoded word on a folded line, or plainly, so
      // that each way of reading a file name meets the oracle.
      switch (rng() % 3) {
        case 0: {
          const std::string utf8 = name;
          head += "Content-Disposition: attachment; filename*=UTF-8''" + PercentEncode(utf8) + "\r\n";
          break;
        }
        case 1:
          head += "Content-Disposition: attachment;\r\n filename=\"=?UTF-8?B?" + Base64Encode(name) + "?=\"\r\n";
          break;
        // The ASCII name alone is written as it stands. A Japanese name drawn here gets no
        // Content-Disposition at all, so header lines stay ASCII and the part has no name.
        default:
          if (name == "a.txt") head += "Content-Disposition: attachment; filename=\"a.txt\"\r\n";
          break;
      }
    }
    std::string data = Payload();
    switch (rng() % 3) {
      case 0:
        head += "Content-Transfer-Encoding: base64\r\n";
        data = Base64Encode(data);
        break;
      case 1:
        head += "Content-Transfer-Encoding: quoted-printable\r\n";
        // Body mode would double a dot that lands after a soft break, and nothing here takes the
        // second dot away again.
        data = QpEncode(data, 76, false);
        break;
      default:
        break;
    }
    return head + "\r\n" + data;
  }

  // Returns the body and hands the matching Content-Type value back through type. The caller needs
  // both, since that value is what names the boundary.
  std::string Multipart(int depth, std::string& type) {
    const std::string boundary = "=_b" + std::to_string(counter++) + "_";
    // The boundary contains "=", which MIME allows in a parameter value only inside quotes.
    type = "multipart/mixed; boundary=\"" + boundary + "\"";
    std::string body = "preamble\r\n";
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < n; ++i) {
      body += "--" + boundary + "\r\n";
      // The top call has depth 0, so multiparts nest at most four deep and those at depth 3 hold
      // leaves alone.
      if (depth < 3 && rng() % 4 == 0) {
        std::string inner;
        std::string innerBody = Multipart(depth + 1, inner);
        body += "Content-Type: " + inner + "\r\n\r\n" + innerBody + "\r\n";
      } else {
        body += Leaf() + "\r\n";
      }
    }
    body += "--" + boundary + "--\r\n";
    return body;
  }
};

// Compares with the exact lower-case names that Generator::Leaf writes. Data with another
// encoding, or with none, is copied as it stands.
std::string Decoded(std::string_view data, const OptA& encoding) {
  if (encoding && *encoding == "base64") return Base64Decode(data);
  if (encoding && *encoding == "quoted-printable") return QpDecode(data);
  return std::string(data);
}

TEST(ParseMultipart, LeavesMatchPythonsEmailPackage) {
  Generator gen{std::mt19937(11)};
  std::vector<std::string> messages, ours;
  std::string input;
  for (int i = 0; i < 300; ++i) {
    std::string type;
    const std::string body = gen.Multipart(0, type);
    // Python is given the whole message with its header, while ParseMultipart gets the type and
    // the body apart.
    messages.push_back("Content-Type: " + type + "\r\n\r\n" + body);
    // Messages are full of line breaks; in hex each one takes a single line of the input.
    input += BytesToHex(messages.back()) + "\n";
    std::string line;
    for (const MimePart& p : ParseMultipart(type, body)) {
      if (!line.empty()) line += ' ';
      // Cuts the parameters off: "text/plain; charset=utf-8" becomes "text/plain". Without a ";"
      // find gives npos and substr keeps the whole value.
      std::string kind = p.ContentType ? p.ContentType->substr(0, p.ContentType->find(';')) : "text/plain";
      const std::string name = p.FileName ? WideToUtf8(SystemCodePage::ToWide(*p.FileName)) : "";
      // Name and data are in hex, so neither the "|" between fields nor the blank between parts
      // can occur inside them.
      line += kind + "|" + BytesToHex(name) + "|" + BytesToHex(Decoded(PartBytes(body, p), p.Encoding));
    }
    ours.push_back(line);
  }
  const auto run = derur::testing::RunPythonOracle("mime_parts_oracle.py", {}, input);
  DERUR_REQUIRE_ORACLE(run);
  const std::vector<std::string> expected = derur::testing::SplitLines(run.output);
  // A missing or extra output line would pair messages with the wrong results, so the counts are
  // compared before the lines.
  ASSERT_EQ(expected.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << messages[i];
}

}  // namespace
}  // namespace derur
