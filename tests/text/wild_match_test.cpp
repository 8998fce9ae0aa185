// The matcher against a literal recursive matcher, on random small inputs.
#include <text/text_utils.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace derur {
namespace {

bool IsPair(WView s, std::size_t i) {
  return i + 1 < s.size() && s[i] >= 0xD800 && s[i] <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
}
std::size_t CharLen(std::string_view, std::size_t) { return 1; }
std::size_t CharLen(WView s, std::size_t i) { return IsPair(s, i) ? 2 : 1; }

template <typename Ch>
Ch Fold(Ch c) { return (c >= 'A' && c <= 'Z') ? static_cast<Ch>(c + 32) : c; }

// Step by step the recursive rules: empty pattern; "*" tried at every text
// position up to the end; "?" takes one character; literals up to the next
// wildcard. Exponential on purpose: it is only run on short inputs.
template <typename View>
bool RecursiveMatch(View p, View t) {
  if (p.empty()) return t.empty();
  if (p[0] == '*') {
    if (p.size() == 1) return true;
    for (std::size_t i = 0;; i += CharLen(t, i)) {
      if (RecursiveMatch(p.substr(1), t.substr(i))) return true;
      if (i >= t.size()) return false;
    }
  }
  if (p[0] == '?') {
    if (t.empty()) return false;
    return RecursiveMatch(p.substr(1), t.substr(CharLen(t, 0)));
  }
  std::size_t i = 0;
  for (; i < p.size() && p[i] != '*' && p[i] != '?'; ++i) {
    if (i >= t.size() || Fold(p[i]) != Fold(t[i])) return false;
  }
  if (i == p.size()) return i == t.size();
  return RecursiveMatch(p.substr(i), t.substr(i));
}

template <typename Str>
Str RandomText(std::mt19937& rng, const std::vector<Str>& alphabet, std::size_t maxLen) {
  std::uniform_int_distribution<std::size_t> len(0, maxLen), pick(0, alphabet.size() - 1);
  Str s;
  for (std::size_t n = len(rng); n > 0; --n) s += alphabet[pick(rng)];
  return s;
}

TEST(WildMatchDifferential, NarrowAgreesWithRecursiveRules) {
  std::mt19937 rng(932);
  const std::vector<std::string> patternAlphabet = {"a", "A", "b", "*", "?", "*", "\x82"};
  const std::vector<std::string> textAlphabet = {"a", "b", "B", "\x82"};
  int matches = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string p = RandomText(rng, patternAlphabet, 9), t = RandomText(rng, textAlphabet, 10);
    bool expected = RecursiveMatch<std::string_view>(p, t);
    matches += expected;
    ASSERT_EQ(WildMatch(p, t), expected) << "pattern '" << p << "' text '" << t << "'";
  }
  EXPECT_GT(matches, 5000);  // the inputs exercise both outcomes
}

TEST(WildMatchDifferential, WideAgreesWithRecursiveRules) {
  std::mt19937 rng(2252);
  const std::vector<WStr> patternAlphabet = {u"a", u"A", u"ｱ", u"*", u"?", u"*", u"\U0001F600"};
  const std::vector<WStr> textAlphabet = {u"a", u"B", u"ｱ", u"\U0001F600"};
  int matches = 0;
  for (int round = 0; round < 200000; ++round) {
    WStr p = RandomText(rng, patternAlphabet, 9), t = RandomText(rng, textAlphabet, 10);
    bool expected = RecursiveMatch<WView>(p, t);
    matches += expected;
    ASSERT_EQ(WildMatch(p, t), expected) << "round " << round;
  }
  EXPECT_GT(matches, 5000);
}

// Many stars against a long text that almost matches: the recursive rules
// would take exponential time here.
TEST(WildMatchDifferential, ManyStarsStayFast) {
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  const std::string text(20000, 'a');
  EXPECT_FALSE(WildMatch(pattern + "*b", text));
  EXPECT_TRUE(WildMatch(pattern + "*", text));
  EXPECT_TRUE(WildMatch(WStr(pattern.begin(), pattern.end()), WStr(text.begin(), text.end())));
}

}  // namespace
}  // namespace derur
