// Finding the characters of the CP932 vendor rows before ISO-2022-JP mail
// goes out.
#include <mime/dependent_char.h>

#include <gtest/gtest.h>

#include <string>

namespace derur {
namespace {

TEST(FindDependentChar, ReturnsTheUtf16IndexOfTheFirstVendorCharacter) {
  struct Case { WStr text; int index; };
  const Case cases[] = {
      {u"", -1},
      {u"plain text", -1},
      {u"漢字かなｶﾅ、。「」", -1},
      {u"①", 0},                      // NEC row 13
      {u"漢字①", 2},                  // a two-byte character counts as one
      {u"a\U0001F600①", 3},           // a surrogate pair counts as two units
      {u"髙", 0},                      // IBM extension
      {u"山﨑", 1},
      {u"ⅰ", 0}, {u"Ⅰ", 0}, {u"№", 0}, {u"㈱", 0}, {u"㍉", 0},
      {u"￤", 0}, {u"＇", 0}, {u"＂", 0},
      {u"\uE000", 0},                  // user-defined rows
      {u"x\uE757", 1},
      // Their twins in row 2 are plain JIS X 0208.
      {u"￢∵≒≡∫√⊥∠∩∪", -1},
      {u"ab①髙", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindDependentChar(c.text, u"ISO-2022-JP", u"ISO-2022-JP"), c.index) << c.index;
  }
}

TEST(FindDependentChar, LooksOnlyWhenACharsetIsIso2022Jp) {
  struct Case { const char16_t* head; const char16_t* body; int index; };
  const Case cases[] = {
      {u"ISO-2022-JP", u"ISO-2022-JP", 1}, {u"iso-2022-jp", u"UTF-8", 1}, {u"UTF-8", u"Iso-2022-Jp", 1},
      {u"Shift_JIS", u"UTF-8", -1},        {u"", u"", -1},                 {u"ISO-2022-JP-2", u"x", -1},
      {u"csISO2022JP", u"", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindDependentChar(u"a①", c.head, c.body), c.index) << c.index;
}

}  // namespace
}  // namespace derur
