#include <mime/cp932_forms.h>

#include <gtest/gtest.h>

#include <mime/charset_registry.h>
#include <text/code_page.h>

namespace derur {
namespace {

// The JIS X 0208 codes are those Python's iso2022_jp codec gives the JIS
// forms; U+2014 is the EM DASH that EUC-JP-MS writes for 0x213D.
TEST(Cp932Forms, JisFormsGoOutAsTheirJisCodesNotAsQuestionMarks) {
  struct Case {
    char16_t jis;
    const char* iso2022jp;
    const char* shiftJis;
  };
  const Case cases[] = {
      {u'\u301C', "\x1b$B!A\x1b(B", "\x81\x60"}, {u'\u2016', "\x1b$B!B\x1b(B", "\x81\x61"},
      {u'\u2212', "\x1b$B!]\x1b(B", "\x81\x7c"}, {u'\u00A2', "\x1b$B!q\x1b(B", "\x81\x91"},
      {u'\u00A3', "\x1b$B!r\x1b(B", "\x81\x92"}, {u'\u00AC', "\x1b$B\"L\x1b(B", "\x81\xca"},
      {u'\u2014', "\x1b$B!=\x1b(B", "\x81\x5c"},
  };
  for (const Case& c : cases) {
    const WStr text(1, c.jis);
    EXPECT_EQ(WideToCharset(text, u"ISO-2022-JP"), OptA(c.iso2022jp)) << std::hex << unsigned(c.jis);
    EXPECT_EQ(WideToCharset(text, u"Shift_JIS"), OptA(c.shiftJis)) << std::hex << unsigned(c.jis);
  }
}

TEST(Cp932Forms, EverythingElseIsUntouched) {
  const WStr text = u"abc\u00A1\u00A5\uFF5E\u3000\u5F0F\U0001F600";
  EXPECT_EQ(ToCp932Forms(text), text);
  EXPECT_EQ(ToCp932Forms(u"\u301C\u301C"), u"\uFF5E\uFF5E");
}

// The one-pass encoder against replacing first and encoding after, for every
// BMP unit alone and for all of them in one text (where the surrogate block
// holds one pair, at the seam between the halves).
TEST(Cp932Forms, OnePassEncodesAsReplacingThenEncoding) {
  WStr all;
  for (unsigned u = 0; u < 0x10000; ++u) {
    const WStr one(1, static_cast<char16_t>(u));
    ASSERT_EQ(ToNarrowCp932Forms(one), SystemCodePage::ToNarrow(ToCp932Forms(one))) << std::hex << u;
    all += one;
  }
  all += u"\U0001F600\u301C";
  EXPECT_EQ(ToNarrowCp932Forms(all), SystemCodePage::ToNarrow(ToCp932Forms(all)));
}

}  // namespace
}  // namespace derur
