#include <text/compact_text.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace derur {
namespace {

// The whole point of the type: a box holds a hundred thousand items of
// about twenty of these.
static_assert(sizeof(CompactOptW) == sizeof(void*));

TEST(CompactOptW, NullAndEmptyStayApart) {
  const CompactOptW null;
  const CompactOptW empty = u"";
  const CompactOptW fromEmptyOpt = OptW(WStr());
  const CompactOptW fromNullOpt = OptW();
  EXPECT_FALSE(null.has_value());
  EXPECT_TRUE(empty.has_value());
  EXPECT_TRUE(fromEmptyOpt.has_value());
  EXPECT_FALSE(fromNullOpt.has_value());
  EXPECT_NE(null, empty);
  EXPECT_EQ(empty, fromEmptyOpt);
  EXPECT_EQ(OptW(null), std::nullopt);
  EXPECT_EQ(OptW(empty), OptW(WStr()));
  EXPECT_TRUE(IsEmpty(null));
  EXPECT_TRUE(IsEmpty(empty));
  EXPECT_FALSE(IsEmpty(CompactOptW(u"x")));
  EXPECT_EQ(null.view(), WView());
  EXPECT_EQ(null.value_or(u"none"), u"none");
  EXPECT_EQ(empty.value_or(u"none"), u"");
}

TEST(CompactOptW, KeepsEveryUnitOfTheText) {
  // NUL units, lone and paired surrogates and long texts come back whole:
  // the length is stored, never found by a terminator.
  const std::vector<WStr> texts = {
      u"a",
      WStr(u"a\0b", 3),
      WStr(1, u'\0'),
      u"山田 太郎 <user@example.co.jp>",
      u"\xD83D\xDE00 \xD800 \xDFFF",
      WStr(70000, u'亜'),
  };
  for (const WStr& text : texts) {
    const CompactOptW held = text;
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, WView(text));
    EXPECT_EQ(held->size(), text.size());
    EXPECT_EQ(OptW(held), OptW(text));
    EXPECT_EQ(held.value_or(u"x"), text);
  }
}

TEST(CompactOptW, CopiesAreDeepAndMovesEmptyTheSource) {
  CompactOptW a = u"first";
  CompactOptW b = a;
  a = u"second";
  EXPECT_EQ(b, u"first");
  EXPECT_EQ(a, u"second");
  EXPECT_NE((*a).data(), (*b).data());

  CompactOptW c = std::move(a);
  EXPECT_EQ(c, u"second");
  EXPECT_FALSE(a.has_value());

  const CompactOptW& same = b;
  b = same;  // self-assignment keeps the value
  EXPECT_EQ(b, u"first");
  b = std::nullopt;
  EXPECT_FALSE(b);
  b = WView(u"view");
  EXPECT_EQ(b, u"view");
  b.reset();
  EXPECT_FALSE(b);
  b = OptW(u"opt");
  EXPECT_EQ(b, u"opt");
  c = b;
  c = u"";
  EXPECT_TRUE(c.has_value());
  EXPECT_EQ(b, u"opt");
}

TEST(CompactOptW, ComparesLikeStdOptional) {
  // Every pair is compared both ways and against every form of the right side;
  // the answer must be what std::optional gives.
  const std::vector<OptW> values = {std::nullopt, WStr(), WStr(u"a"), WStr(u"ab"), WStr(u"b"), WStr(u"a\0", 2)};
  for (const OptW& left : values) {
    const CompactOptW a = left;
    for (const OptW& right : values) {
      const CompactOptW b = right;
      const bool equal = left == right;
      const std::string what = (left ? "set" : "null") + std::string(" / ") + (right ? "set" : "null");
      EXPECT_EQ(a == b, equal) << what;
      EXPECT_EQ(a != b, !equal) << what;
      EXPECT_EQ(a == right, equal) << what;
      EXPECT_EQ(right == a, equal) << what;
      EXPECT_EQ(a != right, !equal) << what;
      if (right) {
        EXPECT_EQ(a == *right, equal) << what;
        EXPECT_EQ(a == WView(*right), equal) << what;
        EXPECT_EQ(*right == a, equal) << what;
      }
    }
    EXPECT_EQ(a == std::nullopt, !left);
    EXPECT_EQ(a == u"a", left == OptW(u"a"));
  }
}

}  // namespace
}  // namespace derur
