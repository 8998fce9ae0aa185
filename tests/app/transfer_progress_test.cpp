// What the progress bar and the tool's line say, and which reports reach them.
#include <app/transfer_progress.h>

#include <gtest/gtest.h>

#include <text/code_page.h>

namespace derur {
namespace {

TransferProgress P(int done, int total, std::int64_t bytes = 0, std::int64_t totalBytes = 0, WStr account = u"") {
  return TransferProgress{done, total, bytes, totalBytes, std::move(account)};
}

TEST(TransferProgress, TextAndShareOfTheBar) {
  struct Case {
    TransferProgress p;
    WStr text, withAccount;
    int permille;
  } cases[] = {
      {P(0, 3), u"0 / 3 通", u"0 / 3 通", 0},
      {P(1, 3, 500, 0, u"alice"), u"1 / 3 通 (500 ﾊﾞｲﾄ)", u"[alice] 1 / 3 通 (500 ﾊﾞｲﾄ)", 333},
      {P(1, 2, 2048, 4096, u"ﾒｲﾝ"), u"1 / 2 通 (2 KB / 4 KB)", u"[ﾒｲﾝ] 1 / 2 通 (2 KB / 4 KB)", 500},
      {P(0, 2, 1023, 1048576), u"0 / 2 通 (1,023 ﾊﾞｲﾄ / 1,024 KB)", u"0 / 2 通 (1,023 ﾊﾞｲﾄ / 1,024 KB)", 0},
      // Line ends and dot-stuffing: more bytes than the sizes leave the bar short of full...
      {P(1, 2, 5000, 4096), u"1 / 2 通 (4 KB / 4 KB)", u"1 / 2 通 (4 KB / 4 KB)", 999},
      // ...until the last message is done.
      {P(2, 2, 4000, 4096), u"2 / 2 通 (3 KB / 4 KB)", u"2 / 2 通 (3 KB / 4 KB)", 1000},
      {P(3, 2000, 1264197632), u"3 / 2000 通 (1,234,568 KB)", u"3 / 2000 通 (1,234,568 KB)", 1},
      {P(0, 0), u"0 / 0 通", u"0 / 0 通", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SystemCodePage::ToNarrow(c.text));
    EXPECT_EQ(TransferText(c.p, false), c.text);
    EXPECT_EQ(TransferText(c.p, true), c.withAccount);
    EXPECT_EQ(TransferPermille(c.p), c.permille);
  }
}

// A report every line must not mean a drawing every line.
TEST(TransferProgress, TheGatePassesWhatChangesTheBar) {
  const std::int64_t step = TransferGate::kByteStep;
  struct Step {
    TransferProgress p;
    bool passes;
  } steps[] = {
      {P(0, 3), true},                          // the first report
      {P(0, 3), false},                         // the same again
      {P(0, 3, 100), false},                    // a few bytes, total unknown
      {P(0, 3, step - 1), false},
      {P(0, 3, step), true},                    // another step of bytes
      {P(1, 3, step + 10), true},               // a message done
      {P(1, 3, step + 20, 1000 * step), true},  // the byte total became known
      {P(1, 3, step + 30, 1000 * step), false},
      {P(1, 3, 2 * step, 1000 * step), true},   // a thousandth further
      {P(1, 4, 2 * step, 1000 * step), true},   // another total
      {P(0, 4), true},                          // counted anew
  };
  TransferGate gate;
  for (std::size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(gate.Pass(steps[i].p), steps[i].passes) << i;
  gate.Reset();
  EXPECT_TRUE(gate.Pass(P(0, 4))) << "after a reset the next session's first report passes";
}

}  // namespace
}  // namespace derur
