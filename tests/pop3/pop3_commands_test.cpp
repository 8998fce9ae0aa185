#include <pop3/pop3_commands.h>

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <vector>

namespace derur {
namespace {

TEST(Pop3Commands, CapaAnnouncesPipeliningAndUtf8OnlyInAPositiveReply) {
  struct Case {
    std::vector<std::string> lines;
    bool pipelining, utf8;
    std::size_t completeAt;  // index of the line that completes the reply
  };
  const Case cases[] = {
      {{"+OK Capability list follows", "TOP", "UIDL", "PIPELINING", "."}, true, false, 4},
      {{"+OK", "pipelining", "utf8", "."}, true, true, 3},
      {{"+OK", "UTF8 USER", "."}, false, true, 2},
      {{"+OK", "PIPELININGX", "X-PIPELINING", "UTF8X", "."}, false, false, 4},
      {{"-ERR unknown command"}, false, false, 0},
      // A stray end line before the status is ignored, as in the other replies.
      {{".", "+OK", "PIPELINING now", "."}, true, false, 3},
  };
  for (const Case& c : cases) {
    CapaReply reply;
    std::size_t done = c.lines.size();
    for (std::size_t i = 0; i < c.lines.size() && done == c.lines.size(); ++i)
      if (reply.Feed(c.lines[i])) done = i;
    EXPECT_EQ(done, c.completeAt) << c.lines[0];
    EXPECT_EQ(reply.pipelining(), c.pipelining) << c.lines[0];
    EXPECT_EQ(reply.utf8(), c.utf8) << c.lines[0];
    EXPECT_FALSE(reply.tooLong());
  }
}

// The status line and the end line count: a reply of exactly 1,000 lines or
// 64 KiB is whole; the line that passes a cap ends it as too long.
TEST(Pop3Commands, CapaRepliesEndAtTheirCaps) {
  constexpr std::size_t kHalf = (CapaReply::kMaxBytes - 5 - 3 - 4) / 2;  // two lines fill 64 KiB
  struct Case {
    const char* name;
    std::size_t lines;  // capability lines between status and end
    std::size_t width;  // bytes of each, without CR LF
    bool tooLong;
    std::size_t endsAt;  // index of the line that ends the reply
  } cases[] = {
      {"1,000 lines", 998, 4, false, 999},
      {"1,001 lines", 999, 4, true, 1000},
      {"endless lines", 5000, 4, true, 1000},
      {"64 KiB", 2, kHalf, false, 3},
      {"a byte more", 2, kHalf + 1, true, 3},
      {"one long line", 1, CapaReply::kMaxBytes, true, 1},
  };
  for (const Case& c : cases) {
    CapaReply reply;
    std::vector<std::string> lines{"+OK"};
    for (std::size_t i = 0; i < c.lines; ++i) lines.push_back(std::string(c.width, 'x'));
    lines.push_back(".");
    std::size_t done = lines.size();
    for (std::size_t i = 0; i < lines.size() && done == lines.size(); ++i)
      if (reply.Feed(lines[i])) done = i;
    EXPECT_EQ(reply.tooLong(), c.tooLong) << c.name;
    EXPECT_EQ(done, c.endsAt) << c.name;
  }
}

TEST(Pop3Commands, ThirdWordAndClaimedNumbers) {
  EXPECT_EQ(ThirdWord("+OK 3 abc def"), "abc def");
  EXPECT_EQ(ThirdWord("+OK  3\t\tabc"), "abc");
  EXPECT_EQ(ThirdWord("+OK 3"), "");
  EXPECT_EQ(ClaimedNumber("99999999999999999999"), INT_MAX);
  EXPECT_EQ(ClaimedNumber("-99999999999999999999"), INT_MIN);
  EXPECT_EQ(ClaimedNumber("120 octets"), 120);
}

TEST(Pop3Commands, AUniqueIdLosesTheBlanksAfterIt) {
  EXPECT_EQ(UniqueId("abc \t"), OptW(u"abc"));
  EXPECT_EQ(UniqueId("  "), std::nullopt);
}

TEST(Pop3Commands, AMessagePastTheLimitIsRefused) {
  ReceiveBuffer buffer(10);
  buffer.Start(1000000000);  // a claimed size reserves no more than the cap
  EXPECT_LE(buffer.text().size(), 0u);
  // With CR LF the two lines take 6 and 4 bytes and fill the limit of 10 exactly. Even an empty
  // line needs 2 more, so the next Append throws.
  buffer.Append("1234");
  buffer.Append("12");
  EXPECT_EQ(buffer.text(), "1234\r\n12\r\n");
  EXPECT_THROW(buffer.Append(""), std::bad_alloc);
}

}  // namespace
}  // namespace derur
