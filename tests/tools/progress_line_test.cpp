// The tool's progress line: drawn over in place under the status lines on
// a terminal, wiped before other text and at the end, absent elsewhere.
#include <tools/tool_services.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace derur {
namespace {

// What body wrote to stderr.
std::string Stderr(const std::function<void()>& body) {
  std::fflush(stderr);
  FILE* file = std::tmpfile();
  int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(file), STDERR_FILENO);
  body();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string out;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) out.push_back(static_cast<char>(c));
  std::fclose(file);
  return out;
}

TransferProgress P(int done, std::int64_t bytes) { return TransferProgress{done, 2, bytes, 0, u"alice"}; }

// One session as the driver reports it; what is written does not depend on
// when the batches go out.
void Session(bool terminal) {
  StderrStatus status(terminal);
  StderrMessages boxes(status);
  status.showProgress(P(0, 0));
  status.setStatus(1, u"[alice] TOP 1 5");
  status.showProgress(P(1, 0));
  status.showProgress(P(1, 500));
  status.Flush();
  boxes.show(MessageRequest{u"ｴﾗｰ - alice", u"boom", MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok});
  status.Flush();
  status.endProgress();
  status.setStatus(1, u"[alice] QUIT");
}

TEST(ProgressLine, OnATerminalAndElsewhere) {
  const std::string wipe = "\r\033[K";
  EXPECT_EQ(Stderr([] { Session(true); }),
            wipe + "[alice] 0 / 2 通" + wipe + "[alice] TOP 1 5\n" + wipe + "[alice] 1 / 2 通" + wipe +
                "[alice] 1 / 2 通 (500 ﾊﾞｲﾄ)" + wipe + "ｴﾗｰ - alice: boom\n" + wipe + "[alice] 1 / 2 通 (500 ﾊﾞｲﾄ)" +
                wipe + "[alice] QUIT\n");
  EXPECT_EQ(Stderr([] { Session(false); }), "[alice] TOP 1 5\nｴﾗｰ - alice: boom\n[alice] QUIT\n");
}

TEST(ProgressLine, CutToTheTerminalsWidth) {
  struct Case {
    WStr text;
    int columns;
    std::string shown;
  } cases[] = {
      {u"[alice] 1 / 2 通 (500 ﾊﾞｲﾄ)", 80, "[alice] 1 / 2 通 (500 ﾊﾞｲﾄ)"},
      // The last column stays free; a wide character that does not fit goes whole.
      {u"[alice] 1 / 2 通 (500 ﾊﾞｲﾄ)", 17, "[alice] 1 / 2 通"},
      {u"[alice] 1 / 2 通 (500 ﾊﾞｲﾄ)", 16, "[alice] 1 / 2 "},
      // Half-width katakana take one column each.
      {u"ﾊﾞｲﾄ", 5, "ﾊﾞｲﾄ"},
      {u"ﾊﾞｲﾄ", 4, "ﾊﾞｲ"},
      // A pair of surrogates is one wide character, never split.
      {u"a\U0001F600b", 3, "a"},
      {u"a\U0001F600b", 4, "a\xF0\x9F\x98\x80"},
      {u"abc", 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FitToColumns(c.text, c.columns), c.shown) << c.columns;
}

}  // namespace
}  // namespace derur
