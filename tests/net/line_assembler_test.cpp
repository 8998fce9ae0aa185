/*
 * Checks that a byte stream cut at arbitrary points is put back together into lines that end only
 * at CR LF. The tests feed chunks to an assembler and collect what its callback receives, while
 * bytes without a line end are carried over to the next feed. The callback's return value decides
 * whether delivery goes on. Stopping early, asking whether more bytes follow the current line, and
 * the cap on line length are tested through the same feed call.
 */
#include <net/line_assembler.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace derur {
namespace {

// Returns the lines of all chunks in one list. When afterFeed is given, it receives the running
// total after each chunk, not the number of lines that chunk completed.
std::vector<std::string> FeedAll(LineAssembler& lines, const std::vector<std::string>& chunks,
                                 std::vector<std::size_t>* afterFeed = nullptr) {
  std::vector<std::string> got;
  for (const std::string& chunk : chunks) {
    lines.Feed(chunk, [&](std::string_view line) {
      got.emplace_back(line);
      return true;
    });
    if (afterFeed) afterFeed->push_back(got.size());
  }
  return got;
}

struct ChunkCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

TEST(LineAssembler, LinesDoNotDependOnHowTheStreamWasCut) {
  std::string big(10000, 'x');
  const ChunkCase cases[] = {
      {"one line in three reads", {"+O", "K ready\r", "\n"}, {"+OK ready"}},
      {"three lines in one read", {"a\r\n\r\nccc\r\n"}, {"a", "", "ccc"}},
      {"lone LF and CR stay in the line", {"a\nb\rc\r\n"}, {"a\nb\rc"}},
      {"CR LF split across reads", {"x\r", "\ny\r", "\n"}, {"x", "y"}},
      {"CR then CR LF", {"x\r", "\r\n"}, {"x\r"}},
      {"a line longer than a read", {big.substr(0, 4096), big.substr(4096, 4096), big.substr(8192) + "\r\nz\r\n"},
       {big, "z"}},
      {"unfinished tail is held", {"done\r\nhalf"}, {"done"}},
  };
  for (const ChunkCase& c : cases) {
    // Each case needs its own assembler, because the one with the unfinished tail leaves "half"
    // behind, which would run into the next case's first line.
    LineAssembler lines;
    EXPECT_EQ(FeedAll(lines, c.chunks), c.lines) << c.name;
  }
}

TEST(LineAssembler, ALineArrivesOnlyWithItsLineEnd) {
  LineAssembler lines;
  std::vector<std::size_t> counts;
  FeedAll(lines, {"+O", "K ready\r", "\n"}, &counts);
  EXPECT_EQ(counts, (std::vector<std::size_t>{0, 0, 1}));
  EXPECT_EQ(lines.carried(), 0u);
}

TEST(LineAssembler, StopDropsTheRestOfTheRead) {
  for (bool carried : {false, true}) {
    LineAssembler lines;
    std::vector<std::string> got;
    auto stopAtFirst = [&](std::string_view line) {
      got.emplace_back(line);
      return false;
    };
    // The carried "on" joins the "e" of the next feed into "one". The stop then has to forget the
    // carried bytes as well as the two lines left in the read.
    if (carried) lines.Feed("on", stopAtFirst);
    EXPECT_EQ(lines.Feed("e\r\ntwo\r\nthree\r\n", stopAtFirst), LineAssembler::Result::Stopped);
    EXPECT_EQ(got, (std::vector<std::string>{carried ? "one" : "e"}));
    EXPECT_EQ(lines.carried(), 0u);
    // A new stream after the stop starts clean.
    got.clear();
    lines.Feed("next\r\n", [&](std::string_view line) {
      got.emplace_back(line);
      return true;
    });
    EXPECT_EQ(got, (std::vector<std::string>{"next"}));
  }
}

TEST(LineAssembler, TellsWhetherBytesFollowTheLineBeingDelivered) {
  LineAssembler lines;
  std::vector<bool> after;
  auto record = [&](std::string_view) {
    after.push_back(lines.HasBytesAfterCurrentLine());
    return true;
  };
  lines.Feed("+OK begin\r\n", record);
  lines.Feed("+OK begin\r\nplain", record);
  lines.Feed("\r\n", record);
  // The first feed ends with its line, the second has "plain" behind it, and the third completes
  // "plain" with nothing after it.
  EXPECT_EQ(after, (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(lines.HasBytesAfterCurrentLine());
  lines.Feed("half", record);
  // Outside a delivery the answer covers the carried bytes, here the unfinished "half".
  EXPECT_TRUE(lines.HasBytesAfterCurrentLine());
}

TEST(LineAssembler, ALineOverTheCapIsRefusedAndForgotten) {
  LineAssembler lines;
  std::string chunk(1 << 20, 'a');
  LineAssembler::Result result = LineAssembler::Result::Ok;
  std::size_t fed = 0;
  // The second condition ends the loop even if the cap is never enforced, so a failure shows in
  // the checks below instead of as endless feeding.
  while (result == LineAssembler::Result::Ok && fed <= LineAssembler::kMaxLine + chunk.size()) {
    result = lines.Feed(chunk, [](std::string_view) { return true; });
    fed += chunk.size();
  }
  EXPECT_EQ(result, LineAssembler::Result::TooLong);
  EXPECT_GT(fed, LineAssembler::kMaxLine);
  EXPECT_EQ(lines.carried(), 0u);
}

}  // namespace
}  // namespace derur
