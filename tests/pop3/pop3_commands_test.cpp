/*
 * Checks the small helpers of the POP3 client without a link or a mailbox: a CAPA reply goes in
 * line by line until the parser reports its end, the text helpers run on single strings, and a
 * receive buffer is filled to its limit.
 */
#include <pop3/pop3_commands.h>

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <vector>

namespace derur {
namespace {

TEST(Pop3Commands, CapaAnnouncesPipeliningOnlyInAPositiveReply) {
  struct Case {
    std::vector<std::string> lines;
    bool pipelining;
    std::size_t completeAt;  // index of the line that completes the reply
  };
  const Case cases[] = {
      {{"+OK Capability list follows", "TOP", "UIDL", "PIPELINING", "."}, true, 4},
      {{"+OK", "pipelining", "."}, true, 2},
      {{"+OK", "PIPELININGX", "X-PIPELINING", "."}, false, 3},
      {{"-ERR unknown command"}, false, 0},
      // A stray end line before the status is ignored, as in the other replies.
      {{".", "+OK", "PIPELINING now", "."}, true, 3},
  };
  for (const Case& c : cases) {
    CapaReply reply;
    // The size of the list stands for "never completed"; feeding stops at the first line that
    // completes the reply, so both an early and a late end miss completeAt.
    std::size_t done = c.lines.size();
    for (std::size_t i = 0; i < c.lines.size() && done == c.lines.size(); ++i)
      if (reply.Feed(c.lines[i])) done = i;
    EXPECT_EQ(done, c.completeAt) << c.lines[0];
    EXPECT_EQ(reply.pipelining(), c.pipelining) << c.lines[0];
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
