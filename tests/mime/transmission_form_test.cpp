/*
 * Checks the conversion of message text to its transmission form, where lines end in CR LF and a
 * dot at the start of a line is doubled, and the step that takes one such dot off again. Tables of
 * input and expected output pin the edge cases for byte and UTF-16 strings. A test on generated
 * text then ties the two functions together by converting, undoing and converting again.
 */
#include <mime/transmission_form.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace derur {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(ToTransmissionForm, LineEndsAndLineStartDots) {
  const std::vector<Case> cases = {
      {"", ""},
      {".", ".."},
      {"a\r\n.\r\nb", "a\r\n..\r\nb"},
      {".x\r\n..y\r\n", "..x\r\n...y\r\n"},
      {"a.b\r\n x.", "a.b\r\n x."},         // only a line's first character counts
      {"a\nb\rc\r\n\n", "a\r\nb\r\nc\r\n\r\n"},  // bare LF and bare CR become CR LF
      {"a\n.\r.", "a\r\n..\r\n.."},
      {"\r\r\n", "\r\n\r\n"},
      {"From me\r\nfrom you", "From me\r\nfrom you"},  // received text is never guarded
  };
  for (const Case& c : cases) EXPECT_EQ(ToTransmissionForm(c.input), c.expected) << c.input;
}

TEST(ToTransmissionForm, GuardsFromLinesOfComposedText) {
  const std::vector<Case> cases = {
      {"Fromage", ">Fromage"},
      {"from here\r\nfrom here", ">from here\r\n>from here"},
      {"a\nFROM", "a\r\n>FROM"},
      {"fro\r\nafrom", "fro\r\nafrom"},
      {".from", "..from"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToTransmissionForm(c.input, true), c.expected) << c.input;
    // Widening character by character is exact because every input in the table is ASCII, so the
    // UTF-16 overload has to give the same result as the byte one.
    std::u16string wide(c.input.begin(), c.input.end());
    std::u16string expected(c.expected.begin(), c.expected.end());
    EXPECT_EQ(ToTransmissionForm(wide, true), expected) << c.input;
  }
  EXPECT_EQ(ToTransmissionForm(u"日本\n.語", false), u"日本\r\n..語");
}

TEST(RemoveLeadingDots, DropsOneDotPerLine) {
  const std::vector<Case> cases = {
      {"", ""},
      {".", ""},
      {"..", "."},
      {"..signature\r\n...\r\nx.y", ".signature\r\n..\r\nx.y"},
      {".a\n.b", "a\nb"},  // after a bare LF too
      {"a\r.b", "a\r.b"},  // a bare CR does not start a line here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoveLeadingDots(c.input), c.expected) << c.input;
    std::u16string wide(c.input.begin(), c.input.end());
    std::u16string expected(c.expected.begin(), c.expected.end());
    EXPECT_EQ(RemoveLeadingDots(wide), expected) << c.input;
  }
}

// Any text with CR LF line ends comes back whole, and its transmission form
// never holds a lone "." line.
TEST(TransmissionForm, RoundTripOnGeneratedText) {
  std::mt19937 gen(7);
  // The dot is listed twice to make it more frequent; with CR and LF also in the list, dots at
  // line starts come up often.
  const char pieces[] = {'.', '.', 'a', 'F', '\r', '\n', ' '};
  for (int round = 0; round < 2000; ++round) {
    std::string raw;
    const int length = static_cast<int>(gen() % 40);
    for (int k = 0; k < length; ++k) raw.push_back(pieces[gen() % sizeof pieces]);
    const std::string text = ToTransmissionForm(raw);
    const std::string normalised = RemoveLeadingDots(text);
    // The undone text can't be compared with raw, whose bare CR and LF were rewritten. For raw
    // "a\n." the form is "a\r\n..", undoing gives "a\r\n.", and converting that must give
    // "a\r\n.." again.
    EXPECT_EQ(ToTransmissionForm(normalised), text) << raw;
    EXPECT_NE(text, ".");
    EXPECT_FALSE(text.starts_with(".\r\n")) << raw;
    EXPECT_EQ(text.find("\r\n.\r\n"), std::string::npos) << raw;
    EXPECT_FALSE(text.ends_with("\r\n.")) << raw;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        // For a CR at the very end this reads the string's terminating null, which is allowed and
        // fails the comparison.
        EXPECT_EQ(text[i + 1], '\n') << raw;
      }
      if (text[i] == '\n') {
        EXPECT_EQ(text[i - 1], '\r') << raw;
      }
    }
  }
}

}  // namespace
}  // namespace derur
