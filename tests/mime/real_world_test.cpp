// Mail as Japanese senders really write it: each fixture is named after what
// a careless decoder gets wrong.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <mime/charset_registry.h>
#include <mime/header_codec.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>

namespace derur {
namespace {

// ASSERT needs a void function, so a file that cannot be opened is reported with EXPECT and an
// empty string is returned.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(DERUR_MIME_TEST_DIR) + "/data/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The charset parameter of a Content-Type value, quotes removed.
WStr CharsetOf(const std::string& contentType) {
  const std::size_t p = contentType.find("charset=");
  if (p == std::string::npos) return {};
  std::string value = contentType.substr(p + 8);
  value = value.substr(0, value.find(';'));
  // For "UTF-8" in quotes the closing quote is at 6, so 5 characters are taken from position 1.
  // Without a closing quote, npos - 1 is still a huge count and substr takes the rest.
  if (!value.empty() && value.front() == '"') value = value.substr(1, value.find('"', 1) - 1);
  return SystemCodePage::ToWide(value);
}

std::string BodyAsUtf8(const std::string& message) {
  const std::size_t bodyAt = FindMessageBody(message);
  const std::string body = bodyAt == std::string::npos ? std::string() : message.substr(bodyAt);
  const OptA contentType = GetHeaderValue(message, "Content-Type:");
  OptW wide = CharsetToWide(body, contentType ? CharsetOf(*contentType) : WStr());
  return WideToUtf8(wide ? *wide : SystemCodePage::ToWide(body));
}

struct Fixture {
  const char* file;
  const char* subject;
  const char* body;
};

TEST(RealWorldMail, SubjectsAndBodies) {
  const Fixture fixtures[] = {
      {"mislabelled-iso-2022-jp-row13.eml", "①②Ⅲ ㈱", "①\r\n髙\r\n"},
      {"shift-jis-label-on-cp932.eml", "～①髙﨑№", "～①髙﨑№\r\n"},
      {"split-encoded-word.eml", "日本語 / 日本語", "plain\r\n"},
      {"halfwidth-kana-iso-2022-jp.eml", "ｶﾞｰﾄ", "ｶﾞｰﾄ\r\nｶﾞ!\r\n"},
      {"raw-8bit-cp932-subject.eml", "【重要】会議①の件～ｶﾅ", "本文\r\n"},
      {"no-empty-line-before-body.eml", "no empty line",
       "first body line: looks like a field but has a blank\r\nsecond line\r\n"},
  };
  for (const Fixture& f : fixtures) {
    const std::string message = ReadFixture(f.file);
    const OptW subject = GetDecodedHeader(message, "Subject:", false);
    ASSERT_TRUE(subject) << f.file;
    EXPECT_EQ(WideToUtf8(*subject), f.subject) << f.file;
    EXPECT_EQ(BodyAsUtf8(message), f.body) << f.file;
  }
}

// Readers must accept blanks between a field's name and its colon.
TEST(RealWorldMail, ObsoleteBlankBeforeColon) {
  const std::string message = ReadFixture("obsolete-blank-before-colon.eml");
  EXPECT_EQ(GetHeaderValue(message, "From:"), "Taro <taro@example.jp>");
  EXPECT_EQ(GetHeaderValue(message, "Content-Type:"), "text/plain; charset=UTF-8");
  EXPECT_EQ(GetHeaderValue(message, "Content-Transfer-Encoding:"), "base64");
  const OptW subject = GetDecodedHeader(message, "Subject:", false);
  ASSERT_TRUE(subject);
  EXPECT_EQ(WideToUtf8(*subject), "会議 obsolete");
}

TEST(RealWorldMail, Rfc2231FileNameInSeveralSegments) {
  const std::string message = ReadFixture("rfc2231-japanese-filename-segments.eml");
  const OptA disposition = GetHeaderValue(message, "Content-Disposition:");
  ASSERT_TRUE(disposition);
  // Segments in order, joined before the percent decoding, so a character
  // cut between two of them comes out whole.
  std::string joined;
  // Takes the segments as they stand in the header, without sorting, so the fixture has to list
  // them in index order. Each value runs from the "=" to the next ";" or to the end, and the
  // search resumes at the value, past the name just found.
  for (std::size_t p = 0; (p = disposition->find("filename*", p)) != std::string::npos;) {
    const std::size_t start = disposition->find('=', p) + 1;
    const std::size_t end = disposition->find(';', start);
    joined += disposition->substr(start, end == std::string::npos ? std::string::npos : end - start);
    p = start;
  }
  EXPECT_EQ(WideToUtf8(SystemCodePage::ToWide(DecodeParamValue(joined))), "議事録（第２回）.txt");
}

}  // namespace
}  // namespace derur
